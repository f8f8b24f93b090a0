// Undo and redo through the command loop: what one change is, what u and U
// give back, the histories of two buffers, the messages, the changed-buffer
// flag and the memory bound.
#include <ostream>
#include <random>

#include "buffer_fixture.h"

namespace {

// What undo and redo must give back: the frames, the point and the mark.
struct State {
    Frames frames;
    long point, mark;
    bool operator==(const State& o) const { return frames == o.frames && point == o.point && mark == o.mark; }
    bool operator!=(const State& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const State& s)
{
    os << "point " << s.point << " mark " << s.mark << " frames";
    for (uint8_t f : s.frames)
        os << ' ' << std::hex << static_cast<int>(f) << std::dec;
    return os;
}

std::string ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const uint8_t LEFT = 0x4B, DOWN = 0x50, INS = 0x52, DEL = 0x53;

class Undo : public LoopFixture {
protected:
    // A clean editor with the frames in slot 0 (and slot 1 when given).
    void start(const Frames& f, const Frames* second = nullptr)
    {
        resetEditor();
        conInstall(&con);
        if (second)
            useFrames(1, *second);
        useFrames(0, f);
        if (second)
            oldBufIndex = 1;  // slot 0 active, slot 1 the other one
        startScreen();
        dirty = DIRTY_ALL;
    }
    State state() const { return {frames(), off(point), off(mark)}; }
    // Row 25 without its trailing blanks.
    std::string message() const
    {
        std::string r = con.rowText(25);
        return r.substr(0, r.find_last_not_of(' ') + 1);
    }
    long toUndo() const { return undoInfo(bufIndex).toUndo; }
    long toRedo() const { return undoInfo(bufIndex).toRedo; }
};

// Three records: a b EL | c d e EL | f g
const Frames tape = {0x01, 0x02, 0x80, 0x13, 0x04, 0x15, 0x80, 0x16, 0x07};

TEST_F(Undo, EachKindOfChangeIsOneChangeUndoneAndRedoneWithPointAndMark)
{
    struct {
        const char* what;
        std::string setup;   // moves, marks and registers: no change
        std::string change;  // one command that alters frames
    } cases[] = {
        {"d, the mark moving back", "6m2j", "3d"},
        {"d before the point", "6m5j", "-2d"},
        {"k to the mark, which it clears", "1j7m", "k"},
        {"k over two records", "1j", "2k"},
        {"Del", "4j", ext(DEL)},
        {"g inserting, the mark set", "x35j", "g3"},
        {"g overlaying past the end", "x37j", "0g3"},
        {"typing, with a step back and Backspace", "3j", "i12" + ext(LEFT) + "3\b45\x1b"},
        {"typing in two places", "1j", "i1" + ext(DOWN) + ext(DOWN) + "2\x1b"},
        {"typing over and past the end", "7j", "o345\x1b"},
        {"replacing, Backspace stepping back", "2j", "o12\b\b3\x1b"},
        {"typing from Ins, switching to replace", "2m4j", ext(INS) + "9" + ext(INS) + "88\x1b"},
        {"Del inside a typing run", "1j", "i" + ext(DEL) + ext(DEL) + "5\x1b"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(tape);
        run(c.setup);
        ASSERT_EQ(toUndo(), 0);
        State before = state();
        run(c.change);
        State after = state();
        ASSERT_NE(after.frames, before.frames);
        EXPECT_EQ(toUndo(), 1);
        run("u");
        EXPECT_EQ(state(), before);
        EXPECT_EQ(message(), "Undone: 0 more to undo");
        run("U");
        EXPECT_EQ(state(), after);
        EXPECT_EQ(message(), "Redone");
        run("u");
        EXPECT_EQ(state(), before);
        EXPECT_EQ(slotView(0).end, end);
    }
}

TEST_F(Undo, WhatOnlyMovesMarksSearchesOrLoadsIsNoChange)
{
    start(tape);
    run("3c2rlzj5jm-ma" + ext(DOWN) + ext(0x51) + "x2b0f1f0w");
    run("s13\r");  // a search (format 1: the frames of "13")
    run("i\x1b");  // a typing run that types nothing
    run("5j0d");   // deletes nothing
    EXPECT_EQ(toUndo(), 0);
    run("u");
    EXPECT_EQ(message(), "Nothing to undo");
    run("U");
    EXPECT_EQ(message(), "Nothing to redo");
    EXPECT_EQ(frames(), tape);
    EXPECT_FALSE(bufChanged(0));
}

TEST_F(Undo, CountsAndMessages)
{
    start(tape);
    run("d");
    run("d");
    run("d");
    const Frames afterThree(tape.begin() + 3, tape.end());
    run("2u");
    EXPECT_EQ(message(), "Undone: 1 more to undo");
    EXPECT_EQ(frames(), Frames(tape.begin() + 1, tape.end()));
    run("5u");  // as many as there are
    EXPECT_EQ(message(), "Undone: 0 more to undo");
    EXPECT_EQ(frames(), tape);
    run("u");
    EXPECT_EQ(message(), "Nothing to undo");
    run("-2u");  // backwards: redo
    EXPECT_EQ(message(), "Redone");
    EXPECT_EQ(toRedo(), 1);
    run("9U");
    EXPECT_EQ(frames(), afterThree);
    run("U");
    EXPECT_EQ(message(), "Nothing to redo");
    run("-U");  // backwards: undo one
    EXPECT_EQ(message(), "Undone: 2 more to undo");
    run("0u");  // nothing
    EXPECT_EQ(toUndo(), 2);
}

TEST_F(Undo, AHistoryThatNoLongerFitsTheFramesIsGivenUpUntouched)
{
    // Two splices in one change: the second is taken back first, then the
    // first no longer matches, and the second must be laid again.
    start(tape);
    run("i5" + ext(DOWN) + "6\x1b");
    run("2j");
    Frames edited = frames();
    buffer[0] ^= 0x40;  // a frame of the first splice changed behind the history's back
    edited[0] ^= 0x40;
    run("u");
    EXPECT_EQ(message(), "Undo history lost");
    EXPECT_EQ(frames(), edited);
    EXPECT_EQ(off(point), 2);
    EXPECT_EQ(toUndo(), 0);
    EXPECT_TRUE(bufChanged(0));
}

TEST_F(Undo, ANewChangeDropsTheRedoListAndAMoveDoesNot)
{
    start(tape);
    run("d");
    run("d");
    run("u");
    run("3c2r");  // moving keeps what can be redone
    EXPECT_EQ(toRedo(), 1);
    run("z" + ext(DEL));  // nothing to delete at the end: still no change
    EXPECT_EQ(toRedo(), 1);
    run("j2d");
    EXPECT_EQ(toRedo(), 0);
    run("U");
    EXPECT_EQ(message(), "Nothing to redo");
    run("2u");
    EXPECT_EQ(frames(), tape);
}

TEST_F(Undo, EachBufferKeepsItsOwnHistoryAcrossSwitches)
{
    const Frames other = {0x20, 0x01, 0x80, 0x02};
    start(tape, &other);
    run("2j3d");  // buffer 0
    run("1b");
    run("3j" + ext(DEL));  // buffer 1
    run("i9\x1b");
    run("0b");
    run("u");
    EXPECT_EQ(frames(), tape);
    EXPECT_EQ(off(point), 2);
    EXPECT_EQ(message(), "Undone: 0 more to undo");
    run("u");
    EXPECT_EQ(message(), "Nothing to undo");
    run("1b");
    EXPECT_EQ(toUndo(), 2);
    run("2u");
    EXPECT_EQ(frames(), other);
    EXPECT_EQ(off(point), 3);
    run("0bU");  // redo in buffer 0 is still there
    EXPECT_EQ(frames(), Frames({0x01, 0x02, 0x15, 0x80, 0x16, 0x07}));
}

// Records in the window: the cursor row counts the EL frames from the top.
long elFrom(Pos from, Pos to)
{
    long n = 0;
    for (Pos p = from; p < to; ++p)
        n += *p == EL_FRAME;
    return n;
}

TEST_F(Undo, TheWindowShowsThePointAfterUndoAndRedo)
{
    Frames big;
    for (int r = 0; r < 300; ++r) {
        big.insert(big.end(), 20, 0x01);
        big.push_back(EL_FRAME);
    }
    start(big);
    run("5c3d");  // at the start
    run("z");
    run("u");
    EXPECT_EQ(off(point), 5);
    run("v");  // drawn afresh: the window and the status row agree
    EXPECT_EQ(firstCharWin, buffer);
    EXPECT_EQ(pointY, 1);
    run("z-10d");  // at the end, seen from the start
    run("j");
    run("u");
    EXPECT_EQ(off(point), static_cast<long>(big.size()));
    EXPECT_EQ(elFrom(firstCharWin, point), pointY - 1);
    EXPECT_LE(pointY, 24);
    run("jU");
    EXPECT_EQ(off(point), static_cast<long>(big.size()) - 10);
    EXPECT_EQ(elFrom(firstCharWin, point), pointY - 1);
    EXPECT_EQ(con.rowText(pointY).substr(0, 10), std::string(10, '1'));
}

TEST_F(Undo, TheChangedFlagFollowsTheHistory)
{
    start(tape);
    EXPECT_FALSE(bufChanged(0));
    run("d");
    EXPECT_TRUE(bufChanged(0));
    run("u");
    EXPECT_FALSE(bufChanged(0));  // back to the frames loaded
    run("U");
    EXPECT_TRUE(bufChanged(0));
    noteSaved(0);
    EXPECT_FALSE(bufChanged(0));
    run("u");
    EXPECT_TRUE(bufChanged(0));  // the frames loaded are not those saved
    run("U");
    EXPECT_FALSE(bufChanged(0));
    run("d");
    noteSaved(0);  // saved after a change
    run("u");
    EXPECT_TRUE(bufChanged(0));
    run("U");
    EXPECT_FALSE(bufChanged(0));
    // Saved in a state that a new change then leaves for good.
    run("u");
    noteSaved(0);
    run("d");
    run("u");
    EXPECT_FALSE(bufChanged(0));
    run("2u");
    EXPECT_TRUE(bufChanged(0));
}

// Random runs of editing keys on random tapes in two buffers, u and U among
// them. A model keeps each buffer's changes as the states before and after;
// every u and U must land exactly on them, and at the end undoing everything
// gives each tape back byte for byte and redoing everything its last edit.
TEST_F(Undo, RandomEditsUndoneAndRedoneExactly)
{
    struct Model {
        std::vector<std::pair<State, State>> changes;
        size_t done = 0;
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const uint8_t alphabet[] = {0x01, 0x02, 0x13, 0x20, 0x80, 0x80, 0x7F, 0x45};
        Frames orig[2];
        for (Frames& f : orig)
            for (int i = pick(200); i > 0; --i)
                f.push_back(alphabet[pick(8)]);
        start(orig[0], &orig[1]);
        Model model[2];
        const char typed[] = "0123456789;@#~-O";
        auto typing = [&] {
            std::string k;
            for (int i = 1 + pick(6); i > 0; --i) {
                int r = pick(10);
                if (r == 0)
                    k += ext(LEFT);
                else if (r == 1)
                    k += ext(DEL);
                else if (r == 2)
                    k += "\b";
                else if (r == 3)
                    k += ext(INS);
                else if (r == 4)
                    k += ext(DOWN);
                else
                    k += typed[pick(16)];
            }
            return k + "\x1b";
        };
        for (int step = 0; step < 120; ++step) {
            std::string n = std::to_string(pick(12));
            std::string k;
            switch (pick(16)) {
            case 0: k = n + "d"; break;
            case 1: k = "-" + n + "d"; break;
            case 2: k = pick(2) ? "k" : n + "k"; break;
            case 3: k = ext(DEL); break;
            case 4: k = n + "x" + std::to_string(pick(3)); break;
            case 5: k = "g" + std::to_string(pick(3)); break;
            case 6: k = "0g" + std::to_string(pick(3)); break;
            case 7: k = "i" + typing(); break;
            case 8: k = "o" + typing(); break;
            case 9: k = ext(INS) + typing(); break;
            case 10: k = n + "c"; break;
            case 11: k = std::to_string(pick(250)) + "j"; break;
            case 12: k = pick(2) ? "m" : (pick(2) ? "-m" : "a"); break;
            case 13: k = std::to_string(pick(2)) + "b"; break;
            case 14: k = pick(3) ? "u" : n + "u"; break;
            case 15: k = pick(3) ? "U" : n + "U"; break;
            }
            int slot = bufIndex;
            Model& m = model[slot];
            State before = state();
            long undoBefore = toUndo();
            ASSERT_EQ(undoBefore, static_cast<long>(m.done));
            run(k);
            ASSERT_EQ(bufIndex, k.back() == 'b' ? k[0] - '0' : slot) << k;
            if (k.back() == 'b')
                continue;
            State after = state();
            if (k.back() == 'u' || k.back() == 'U') {
                if (toUndo() < undoBefore) {
                    ASSERT_EQ(after, m.changes[static_cast<size_t>(toUndo())].first) << k;
                } else if (toUndo() > undoBefore) {
                    ASSERT_EQ(after, m.changes[static_cast<size_t>(toUndo()) - 1].second) << k;
                }
                m.done = static_cast<size_t>(toUndo());
                continue;
            }
            if (toUndo() == undoBefore) {
                ASSERT_EQ(after.frames, before.frames) << "an edit the history missed: " << k;
                continue;
            }
            ASSERT_EQ(toUndo(), undoBefore + 1) << k;
            ASSERT_EQ(toRedo(), 0) << k;
            m.changes.resize(m.done);
            m.changes.push_back({before, after});
            m.done = m.changes.size();
        }
        for (int slot = 0; slot < 2; ++slot) {
            run(std::to_string(slot) + "b");
            const Model& m = model[slot];
            for (size_t i = m.done; i > 0; --i) {
                run("u");
                ASSERT_EQ(state(), m.changes[i - 1].first);
            }
            run("u");
            EXPECT_EQ(message(), "Nothing to undo");
            EXPECT_EQ(frames(), orig[slot]);
            EXPECT_FALSE(bufChanged(slot));
            for (size_t i = 0; i < m.changes.size(); ++i) {
                run("U");
                ASSERT_EQ(state(), m.changes[i].second);
            }
            run("U");
            EXPECT_EQ(message(), "Nothing to redo");
        }
    }
}

TEST_F(Undo, AThousandSmallChangesAreKept)
{
    Frames f(1500, 0x13);
    start(f);
    for (int i = 0; i < 1500; ++i)
        run(i % 2 ? "d" : ext(DEL));
    EXPECT_EQ(end, buffer);
    EXPECT_EQ(toUndo(), 1500);
    EXPECT_EQ(undoInfo(0).dropped, 0);
    run("1500u");
    EXPECT_EQ(frames(), f);
}

TEST_F(Undo, BeyondTheBoundTheOldestChangesGo)
{
    // Two registers of 30000 frames, laid in turn over the start of the tape:
    // each change holds 60000 frames, so some 140 fit.
    Frames f(MAX_TAPE_FRAMES, 0x01);
    std::fill(f.begin() + 30000, f.begin() + 60000, 0x02);
    start(f);
    run("30000m");
    run("x1");
    run("60000m30000j");
    run("x2");
    run("-m");
    const int overlays = 200;
    std::vector<Frames> states = {f};
    for (int i = 0; i < overlays; ++i) {
        run(std::string("j0g") + (i % 2 ? "1" : "2"));
        states.push_back(frames());
        ASSERT_LE(undoInfo(0).bytes, HISTORY_BYTES);
    }
    UndoInfo u = undoInfo(0);
    EXPECT_GT(u.dropped, 0);
    EXPECT_EQ(u.dropped + u.toUndo, overlays);
    run(std::to_string(u.toUndo) + "u");
    EXPECT_EQ(frames(), states[static_cast<size_t>(u.dropped)]);
    run("u");
    EXPECT_EQ(message(), "Nothing to undo");
    EXPECT_TRUE(bufChanged(0));  // the frames loaded cannot be reached
    run(std::to_string(u.toUndo) + "U");
    EXPECT_EQ(frames(), states.back());
}

TEST_F(Undo, ARunThatJumpsAboutStaysSmall)
{
    // One change of thousands of one-frame overwrites in two places apart
    // folds into the stretch between them instead of growing without end.
    Frames f(20000, 0x01);
    start(f);
    wrapMode = 1;
    beginChange();
    const uint8_t xy[2] = {0x07, 0x08};
    for (long k = 0; k < 3000; ++k) {
        scrollCheck(buffer + 2 * k);
        ASSERT_TRUE(overwriteFrames(xy, 2));
        scrollCheck(buffer + 10000 + k);  // two frames give way to one
        delchar(2);
        insertFrames(xy + k % 2, 1);
    }
    endChange();
    Frames edited = frames();
    EXPECT_EQ(toUndo(), 1);
    EXPECT_LT(undoInfo(0).bytes, 100000u);  // 6000 splices kept apart take over 300 kB
    run("u");
    EXPECT_EQ(frames(), f);
    EXPECT_EQ(off(point), 0);
    run("U");
    EXPECT_EQ(frames(), edited);
}

}  // namespace

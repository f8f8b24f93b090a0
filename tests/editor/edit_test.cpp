// Inserting, overwriting and deleting frames, and the capacity limit.
#include "buffer_fixture.h"

namespace {

class Edit : public BufferFixture {};

// All frames differ and none is an EL frame, so a lost or misplaced frame shows in the comparison.
const Frames five = {0x01, 0x02, 0x13, 0x04, 0x15};

// Two frames go in at offset 2, so a mark at 2 or later moves by two (4 to 6) and one at 1 stays.
// A mark at the point moves along with the frame it was on.
TEST_F(Edit, InsertMovesAMarkAtOrAfterThePoint)
{
    struct {
        long mark, markAfter;
    } cases[] = {{-1, -1}, {1, 1}, {2, 4}, {4, 6}, {5, 7}};
    for (auto c : cases) {
        SCOPED_TRACE("mark at " + std::to_string(c.mark));
        useFrames(0, five, 2);
        mark = at(c.mark);
        format = 0;
        char text[16] = "aa bb";
        // The result counts the characters of text used, five here, not the two frames they make.
        EXPECT_EQ(insert(text), 5);
        EXPECT_EQ(frames(), (Frames{0x01, 0x02, 0xAA, 0xBB, 0x13, 0x04, 0x15}));
        EXPECT_EQ(off(point), 4);
        EXPECT_EQ(off(mark), c.markAfter);
        // The slot's own record of the end must follow the working pointer, or a later switch
        // would work with the old length.
        EXPECT_EQ(slotView(0).end, end);
        EXPECT_TRUE(dirty & DIRTY_ALL);
    }
}

// Empty text gives 0 and text that cannot be converted gives -1. Both leave frames, point and mark
// alone but still ask for a full redraw; useFrames cleared dirty, so the flag comes from this
// call.
TEST_F(Edit, NothingChangesWhenTheTextGivesNoFrames)
{
    struct {
        int fmt;
        const char* text;
        int result;
    } cases[] = {{0, "", 0}, {2, " ", -1}, {1, "x", -1}};
    for (auto c : cases) {
        for (int flavour = 0; flavour < 2; ++flavour) {
            SCOPED_TRACE(std::string(c.text) + (flavour ? " insert" : " replace"));
            useFrames(0, five, 2);
            mark = at(3);
            format = static_cast<int8_t>(c.fmt);
            char text[16];
            std::strcpy(text, c.text);
            EXPECT_EQ(flavour ? insert(text) : replace(text), c.result);
            EXPECT_EQ(frames(), five);
            EXPECT_EQ(off(point), 2);
            EXPECT_EQ(off(mark), 3);
            EXPECT_TRUE(dirty & DIRTY_ALL);
        }
    }
}

// Nothing is shifted, so the mark keeps its offset even when its frame is overwritten. From point
// 3 the first two frames replace offsets 3 and 4 and the third is appended, which makes six.
TEST_F(Edit, ReplaceOverwritesAndAppendsPastTheEnd)
{
    struct {
        long point;
        Frames after;
    } cases[] = {
        {1, {0x01, 0xAA, 0xBB, 0xCC, 0x15}},
        {3, {0x01, 0x02, 0x13, 0xAA, 0xBB, 0xCC}},
        {5, {0x01, 0x02, 0x13, 0x04, 0x15, 0xAA, 0xBB, 0xCC}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("point at " + std::to_string(c.point));
        useFrames(0, five, c.point);
        mark = at(2);
        format = 0;
        char text[16] = "aabbcc";
        EXPECT_EQ(replace(text), 6);
        EXPECT_EQ(frames(), c.after);
        EXPECT_EQ(off(point), c.point + 3);
        EXPECT_EQ(off(mark), 2);
        EXPECT_EQ(slotView(0).end, end);
    }
}

// A negative count deletes the frames before the point, so -2 at 3 acts like 2 at 1. A mark from
// the start of the run up to the frame just after it is cleared, and a later one moves back by the
// run: 4 becomes 2. INT32_MIN has no positive counterpart in 32 bits, so the count needs limiting
// before its sign is changed.
TEST_F(Edit, DelcharLimitsTheCountAndKeepsTheMarkRight)
{
    // clang-format off
    struct {
        long point, mark;
        int32_t size;
        Frames after;
        long pointAfter, markAfter;
    } cases[] = {
        {1, 3, 2, {0x01, 0x04, 0x15}, 1, -1},        // mark directly after the run: cleared
        {1, 4, 2, {0x01, 0x04, 0x15}, 1, 2},         // further on: moves back
        {1, 1, 2, {0x01, 0x04, 0x15}, 1, -1},        // at the point: cleared
        {2, 2, 1, {0x01, 0x02, 0x04, 0x15}, 2, -1},  // on the deleted frame: cleared
        {2, 0, 2, {0x01, 0x02, 0x15}, 2, 0},         // before the point: untouched
        {2, -1, 100, {0x01, 0x02}, 2, -1},           // more than there is: to the end
        {3, -1, -2, {0x01, 0x04, 0x15}, 1, -1},      // backwards
        {3, 3, -2, {0x01, 0x04, 0x15}, 1, -1},       // backwards, mark at the old point
        {3, 4, -2, {0x01, 0x04, 0x15}, 1, 2},
        {2, -1, -100, {0x13, 0x04, 0x15}, 0, -1},    // more than lies before: to the start
        {5, -1, 1, {0x01, 0x02, 0x13, 0x04, 0x15}, 5, -1},
        {0, 5, INT32_MIN, {0x01, 0x02, 0x13, 0x04, 0x15}, 0, 5},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE("point " + std::to_string(c.point) + " mark " + std::to_string(c.mark) + " size " +
                     std::to_string(c.size));
        useFrames(0, five, c.point);
        mark = at(c.mark);
        delchar(c.size);
        EXPECT_EQ(frames(), c.after);
        EXPECT_EQ(off(point), c.pointAfter);
        EXPECT_EQ(off(mark), c.markAfter);
        EXPECT_EQ(slotView(0).end, end);
        EXPECT_TRUE(dirty & DIRTY_ALL);
    }
}

// Without a mark the range runs from the point to a record start: the next for 1, its own for 0,
// the previous for -1. From 4, -1 deletes offsets 0 to 3. With a mark it runs between mark and
// point in either order, so 1 and 4 lose offsets 1 to 3 both ways, and the point ends at the lower
// one.
TEST_F(Edit, DelrecDeletesRecordsOrToTheMarkAndClearsIt)
{
    // a b EL c d EL e f
    const Frames recs = {0x01, 0x02, 0x80, 0x13, 0x04, 0x80, 0x15, 0x16};
    // clang-format off
    struct {
        long point, mark;
        int16_t num;
        Frames after;
        long pointAfter;
    } cases[] = {
        {4, -1, 1, {0x01, 0x02, 0x80, 0x13, 0x15, 0x16}, 4},  // through the EL frame
        {4, -1, 0, {0x01, 0x02, 0x80, 0x04, 0x80, 0x15, 0x16}, 3},
        {3, -1, 0, recs, 3},                                  // at a record start: nothing
        {4, -1, -1, {0x04, 0x80, 0x15, 0x16}, 0},
        {6, -1, 1, {0x01, 0x02, 0x80, 0x13, 0x04, 0x80}, 6},  // last record has no EL
        {1, 4, 5, {0x01, 0x04, 0x80, 0x15, 0x16}, 1},         // mark wins over the count
        {4, 1, 1, {0x01, 0x04, 0x80, 0x15, 0x16}, 1},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE("point " + std::to_string(c.point) + " num " + std::to_string(c.num));
        useFrames(0, recs, c.point);
        mark = at(c.mark);
        delrec(c.num);
        EXPECT_EQ(frames(), c.after);
        EXPECT_EQ(off(point), c.pointAfter);
        EXPECT_EQ(mark, nullptr);
    }
}

// A buffer one frame short of the limit takes one frame more, and refuses
// anything larger whole.
TEST_F(Edit, GrowingPastTheLimitIsRefusedWhole)
{
    // With one place free, inserting two frames would go one over. Replacing at MAX_TAPE_FRAMES -
    // 2 overwrites the last frame and appends the rest, so two frames just fit and three do not.
    // At offset 0 three frames only overwrite.
    Frames full(MAX_TAPE_FRAMES - 1, 0x01);
    format = 0;
    struct {
        bool ins;
        long point;
        const char* text;
        bool ok;
    } cases[] = {
        {true, 10, "aa", true},
        {true, 10, "aa bb", false},
        {false, MAX_TAPE_FRAMES - 2, "aa bb", true},
        {false, MAX_TAPE_FRAMES - 2, "aa bb cc", false},
        {false, 0, "aa bb cc", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.ins ? "insert " : "replace ") + c.text);
        // A new console for each case, so row 25 can hold only this case's message.
        MemConsole fresh;
        conInstall(&fresh);
        useFrames(0, full, c.point);
        mark = at(5);
        emsg = 0;
        wX = 1;
        char text[16];
        std::strcpy(text, c.text);
        int16_t r = c.ins ? insert(text) : replace(text);
        // Has to come before fresh goes out of scope, and before the continue below, or the editor
        // would keep a pointer to a destroyed console.
        conInstall(&mem);
        if (c.ok) {
            EXPECT_GT(r, 0);
            EXPECT_EQ(emsg, 0);
            continue;
        }
        EXPECT_EQ(r, -1);
        // Refused whole means that even the frame that could have been overwritten keeps its old
        // value.
        EXPECT_EQ(frames(), full);
        EXPECT_EQ(off(point), c.point);
        EXPECT_EQ(off(mark), 5);
        EXPECT_EQ(emsg, 1);
        EXPECT_EQ(fresh.rowText(25).substr(0, 12), "Buffer full ");
    }
}

}  // namespace

// The editor in a terminal, seen through a terminal emulator.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "ptyterm.h"
#include "scratch.h"

namespace {

// Three records: 1 2(flagged) 3 EL, 0(flagged) 0 EL, 4 5 without an EL frame.
const unsigned char tape[] = {0x01, 0x52, 0x13, 0x80, 0x40, 0x20, 0x80, 0x04, 0x15};

// One editor run on a fresh copy of the tape in a pseudo-terminal. Start it, wait for ready(),
// then send keys and poll for what the screen should become, since output arrives some time after
// a key.
struct Vesk {
    ScratchDir dir;  // declared first: the program ends before its files go
    PtyTerm t;
    explicit Vesk(const std::vector<std::string>& env = {}, int rows = 25, int cols = 80) : t(rows, cols)
    {
        // The length is passed because the array has no terminating zero.
        dir.put("t.PT", std::string(reinterpret_cast<const char*>(tape), sizeof tape));
        // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor; tests find out through ready() whether they can go on.
        EXPECT_TRUE(t.start({VESK, "t.PT"}, "xterm-256color", env, dir.dir));
    }
    // The title up to "?=help" fills 22 columns, so the status begins at column 23 with three
    // columns for the mark flag. Row 25 is fixed here, whatever rows the constructor was given.
    std::string status() const { return t.rowText(25).substr(22); }
    // Compares only the beginning, so a caller may leave out the later fields, but s must include
    // the three flag columns: blanks or " M ".
    bool statusIs(const std::string& s)
    {
        return t.waitFor([&] { return status().compare(0, s.size(), s) == 0; }, 3000);
    }
    // The cursor is awaited as well as the status, because the status text can arrive before the
    // cursor is put back on the tape.
    bool ready()
    {
        return statusIs("   1(2) 0(9) 0<1(4)>0") && t.waitFor([&] { return t.cursorRow() == 1 && t.cursorCol() == 1; });
    }
};

TEST(VeskE2e, FirstScreenAndBottomRow)
{
    Vesk v;
    ASSERT_TRUE(v.ready()) << v.t.screenText();
    EXPECT_TRUE(v.t.altScreen());
    // The low four bits give the digit and 0x80 shows as a semicolon: 01 52 13 80 becomes "123;".
    EXPECT_EQ(v.t.rowText(1), "123;" + std::string(76, ' '));
    EXPECT_EQ(v.t.rowText(2), "00;" + std::string(77, ' '));
    EXPECT_EQ(v.t.rowText(3), "45" + std::string(78, ' '));
    EXPECT_EQ(v.t.rowText(4), std::string(80, ' '));
    // 22 columns of title, 21 of status and 37 blanks make up the 80.
    EXPECT_EQ(v.t.rowText(25), "1620 Vesk V1.17 ?=help   1(2) 0(9) 0<1(4)>0" + std::string(37, ' '));
    EXPECT_EQ(v.t.cursorRow(), 1);
    EXPECT_EQ(v.t.cursorCol(), 1);
    // Flagged digits in the flag colour (dark blue), the others in grey on black.
    for (TermCell c : {v.t.cell(1, 2), v.t.cell(2, 1)}) {
        // These two cells come from 0x52 and 0x40, the frames with bit 0x40 set.
        EXPECT_EQ(c.fg, 4);
        EXPECT_EQ(c.bg, 0);
    }
    for (int col : {1, 3, 4}) {
        TermCell c = v.t.cell(1, col);
        EXPECT_EQ(c.fg, 7) << col;
        EXPECT_EQ(c.bg, 0) << col;
    }
}

TEST(VeskE2e, CursorKeysMoveThePoint)
{
    // clang-format off
    struct Step {
        const char* name;
        // Arrows are sent in both forms terminals use, ESC [ and ESC O.
        const char* bytes;
        // Each step starts where the one before it ended, so the order matters. Record 2 begins at
        // frame 4, counted from 0, so Down from column 2 lands on frame 5. PgDn goes to frame 9,
        // one past the last, and PgUp from column 2 keeps that column.
        const char* status;
        int row, col;
    } steps[] = {
        {"Right", "\033[C", "   1(2) 1(9) 0<2(4)>0", 1, 2},
        {"Down", "\033[B", "   2(2) 5(9) 0<2(3)>0", 2, 2},
        {"End", "\033[F", "   2(2) 6(9) 0<3(3)>0", 2, 3},
        {"Home", "\033[H", "   2(2) 4(9) 0<1(3)>0", 2, 1},
        {"Up", "\033OA", "   1(2) 0(9) 0<1(4)>0", 1, 1},
        {"PgDn", "\033[6~", "   3(2) 9(9) 0<3(2)>0", 3, 3},
        {"Left", "\033OD", "   3(2) 8(9) 0<2(2)>0", 3, 2},
        {"PgUp", "\033[5~", "   1(2) 1(9) 0<2(4)>0", 1, 2},
    };
    // clang-format on
    Vesk v;
    ASSERT_TRUE(v.ready()) << v.t.screenText();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        v.t.send(s.bytes);
        EXPECT_TRUE(v.statusIs(s.status)) << v.t.rowText(25);
        EXPECT_TRUE(v.t.waitFor([&] { return v.t.cursorRow() == s.row && v.t.cursorCol() == s.col; }, 2000))
            << v.t.cursorRow() << "," << v.t.cursorCol();
    }
}

TEST(VeskE2e, FunctionKeyAndEscape)
{
    Vesk v;
    ASSERT_TRUE(v.ready());
    // F1 has no command: a tone, and its scan code (";") on the message line.
    v.t.send("\033OP");
    EXPECT_TRUE(v.t.waitFor([&] { return v.t.rowText(25).compare(0, 1, ";") == 0; }, 3000)) << v.t.rowText(25);
    EXPECT_TRUE(v.t.waitFor([&] { return v.t.bells() == 1; }, 2000));
    // Escape clears the argument at once.
    v.t.send("12");
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.rowText(25).compare(0, 2, "12") == 0; }, 3000));
    // The clock starts only once "12" is on the screen, so drawing the argument is not counted.
    double t0 = nowMs();
    v.t.send("\033");
    EXPECT_TRUE(v.t.waitFor([&] { return v.t.rowText(25).compare(0, 2, "  ") == 0; }, 3000)) << v.t.rowText(25);
    // ESC also begins the function key sequences; the limit catches an editor that waits too long
    // for the rest of one.
    EXPECT_LT(nowMs() - t0, 250);
}

// A terminal's late reply to a colour query, and a device-control string,
// arriving amid commands: each is one beep, and neither edits the tape nor
// moves the point or the mark.
TEST(VeskE2e, StringsTheTerminalSendsAreDroppedWhole)
{
    Vesk v;
    ASSERT_TRUE(v.ready());
    // Moves the point from frame 0 to frame 5, away from the start, so that a stray move either
    // way would show.
    v.t.send("5c");
    ASSERT_TRUE(v.statusIs("   2(2) 5(9)")) << v.t.rowText(25);
    v.t.send("m");
    // The m in column 1 shows that the key was taken before the strings follow.
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.rowText(25)[0] == 'm'; })) << v.t.rowText(25);
    const std::string screen = v.t.rowText(1) + v.t.rowText(2) + v.t.rowText(3);
    // This string ends with BEL and the next with ESC and a backslash, the two usual endings. The
    // bell count is cumulative, hence 1 and then 2.
    v.t.send("\033]11;rgb:1d1d/dddd/0000\a");
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.bells() == 1; }, 3000));
    v.t.send("\033P1$r0m\033\\");
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.bells() == 2; }, 3000));
    // Without an argument c moves one frame, 5 to 6. A digit left over from the strings would
    // carry it further.
    v.t.send("c");
    ASSERT_TRUE(v.statusIs(" M 2(2) 6(9)")) << v.t.rowText(25);
    v.t.send("a");  // point and mark exchanged: the mark is where it was set
    ASSERT_TRUE(v.statusIs(" M 2(2) 5(9)")) << v.t.rowText(25);
    EXPECT_EQ(v.t.rowText(1) + v.t.rowText(2) + v.t.rowText(3), screen);
    // Still 2: none of the later keys beeped, as they might with remains of a string before them.
    EXPECT_EQ(v.t.bells(), 2);
    v.t.send("q");
    ASSERT_TRUE(v.t.waitForText("Save Changes?")) << v.t.screenText();
    v.t.send("n");
    EXPECT_EQ(v.t.waitExit(), 0);
    EXPECT_EQ(v.dir.get("t.PT"), std::string(reinterpret_cast<const char*>(tape), sizeof tape));
    // No second file may be left beside the tape either.
    EXPECT_EQ(v.dir.fileCount(), 1);
}

TEST(VeskE2e, MarkFlagInReverseVideo)
{
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "NO_COLOR");
        Vesk v(colour ? std::vector<std::string>{} : std::vector<std::string>{"NO_COLOR=1"});
        ASSERT_TRUE(v.ready());
        // The mark is set and the point moved one frame on, after which the flag shows in columns
        // 23 to 25.
        v.t.send("m\033[C");
        ASSERT_TRUE(v.statusIs(" M 1(2) 1(9)")) << v.t.rowText(25);
        for (int col = 23; col <= 25; ++col) {
            TermCell c = v.t.cell(25, col);
            // In colour the swap is seen as black on grey; under NO_COLOR it must be the reverse
            // attribute itself.
            if (colour) {
                EXPECT_EQ(c.fg, 0);
                EXPECT_EQ(c.bg, 7);
            } else {
                EXPECT_TRUE(c.reverse);
            }
        }
        // The first status digit, just past the flag, must not inherit its look.
        TermCell after = v.t.cell(25, 26);
        EXPECT_FALSE(after.reverse);
        EXPECT_EQ(after.bg, colour ? 0 : -1);
    }
}

TEST(VeskE2e, HelpViewerRunsOnTheNormalScreenAndTheEditorTakesItBack)
{
    for (int rc : {0, 1}) {
        SCOPED_TRACE(rc);
        ScratchDir bin;
        // The script needs only shell built-ins, as PATH holds nothing but this directory. Its
        // read keeps the viewer open until Enter is sent, so the normal screen can be examined.
        bin.put("list", "#!/bin/sh\necho \"VIEWER $#:$1\"\nread x\nexit " + std::to_string(rc) + "\n", 0755);
        Vesk v({"PATH=" + bin.dir});
        ASSERT_TRUE(v.ready());
        v.t.send("?");
        ASSERT_TRUE(v.t.waitForText("VIEWER 1:/")) << v.t.screenText();
        EXPECT_TRUE(v.t.waitForText("/vesk.hlp"));
        EXPECT_FALSE(v.t.altScreen());
        v.t.send("\r");
        ASSERT_TRUE(v.t.waitFor([&] { return v.t.altScreen(); }));
        EXPECT_TRUE(v.t.waitFor([&] { return v.t.rowText(1).compare(0, 4, "123;") == 0; }));
        // A viewer that fails leaves an error message from column 1 of the bottom row, in place of
        // the title.
        if (rc == 0)
            EXPECT_TRUE(v.statusIs("   1(2) 0(9) 0<1(4)>0")) << v.t.rowText(25);
        else
            EXPECT_TRUE(v.t.waitFor([&] { return v.t.rowText(25).find("Error spawning 'list' with arg '/") == 0; }))
                << v.t.rowText(25);
        v.t.send("qn");
        EXPECT_EQ(v.t.waitExit(), 0);
    }
}

TEST(VeskE2e, ShrunkWindowShowsANoticeThenTheSameScreen)
{
    Vesk v;
    ASSERT_TRUE(v.ready());
    v.t.send("\033[B\033[C");
    ASSERT_TRUE(v.statusIs("   2(2) 5(9) 0<2(3)>0"));
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.cursorRow() == 2 && v.t.cursorCol() == 2; }));
    // Taken only after both status and cursor have settled, or a half-drawn screen would be the
    // one compared with later.
    std::string before = v.t.screenText();
    v.t.resize(20, 70);
    // The notice gives columns first, while resize() takes rows first.
    ASSERT_TRUE(v.t.waitForText("70 x 20")) << v.t.screenText();
    v.t.resize(25, 80);
    ASSERT_TRUE(v.t.waitFor([&] { return v.t.screenText() == before; })) << v.t.screenText();
    EXPECT_TRUE(v.t.waitFor([&] { return v.t.cursorRow() == 2 && v.t.cursorCol() == 2; }));
    // screenText() is compared as text, so one flagged digit is checked for its colour.
    EXPECT_EQ(v.t.cell(1, 2).fg, 4);
}

TEST(VeskE2e, SmallTerminalRefused)
{
    // One row short of the 25 needed. The editor exits by itself, so ready() is not called.
    Vesk v({}, 24, 80);
    EXPECT_EQ(v.t.waitExit(), 1);
    EXPECT_TRUE(v.t.waitForText("80 x 24")) << v.t.screenText();
    EXPECT_TRUE(v.t.waitForText("Enlarge the window"));
    EXPECT_FALSE(v.t.altScreen());
}

TEST(VeskE2e, QuitWithoutSavingRestoresTheTerminal)
{
    Vesk v;
    ASSERT_TRUE(v.ready());
    // Shows that the editor did change the terminal's mode, without which the check after the exit
    // would prove nothing.
    EXPECT_FALSE(v.t.canonicalEcho());
    v.t.send("q");
    ASSERT_TRUE(v.t.waitForText("Save Changes?")) << v.t.screenText();
    v.t.send("n");
    EXPECT_EQ(v.t.waitExit(), 0);
    EXPECT_FALSE(v.t.altScreen());
    EXPECT_TRUE(v.t.canonicalEcho());
    // The question stays on the normal screen, and the shell's prompt
    // begins a line of its own after it.
    v.t.pump(100, 50);
    EXPECT_TRUE(v.t.waitForText("Save Changes?")) << v.t.screenText();
    EXPECT_EQ(v.t.cursorCol(), 1);
}

TEST(VeskE2e, SignalToEndRestoresTheTerminal)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Vesk v;
        ASSERT_TRUE(v.ready());
        v.t.signal(sig);
        EXPECT_GE(v.t.waitExit(), 0);  // ended by itself, not killed by the signal
        // Shells report death by a signal as 128 plus its number, 143 for SIGTERM, so such a
        // status is ruled out too.
        EXPECT_LT(v.t.waitExit(), 128);
        EXPECT_FALSE(v.t.altScreen());
        EXPECT_TRUE(v.t.canonicalEcho());
    }
}

}  // namespace

// Whole key sequences through the command loop on the memory console.
#include "editor_fixture.h"
#include "path.h"

namespace {

// One buffer of ten 20-frame records serves each case here unless a test loads its own. Point,
// mark, format and layout carry over from one run to the next, so a table row must reset what it
// depends on or rely on the row before it.
class Loop : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        setBuffer(records(10, 20));  // 200 frames, EL frames at 19, 39, ...
        start();
    }
    // -1 means no mark, since 0 is a valid mark offset.
    long markOff() const { return mark ? mark - buffer : -1; }
};

// Offset 50 lies in the record at 40 to 59, so l goes to 60, 0l to 40 and -l to 20. For c, 65535
// becomes -1 (50 to 49), 99999 becomes -31073 and stops at 0, and 70000 becomes 4464 and stops at
// 200. For j, -1 is 65535 and stops at 200, while 65636 wraps to 100.
TEST_F(Loop, ArgumentFormsOfTheMoves)
{
    // clang-format off
    struct { const char* keys; long point; } cases[] = {
        {"50j12c", 62}, {"50j-12c", 38}, {"50j12-c", 38}, {"50j123\bc", 62}, {"50j5\bc", 51},
        {"50jc", 51}, {"50j-c", 49}, {"50jr", 49}, {"50j-r", 51}, {"50j3r", 47}, {"50j0c", 50},
        {"50j12\x1b" "c", 51},                    // Escape drops the argument
        {"50j65535c", 49}, {"50j99999c", 0}, {"50j70000c", 200},  // c takes the low 16 bits, signed
        {"50j-5000c", 0},
        {"50jj", 0}, {"100j", 100}, {"500j", 200}, {"z", 200}, {"50j-j", 0},
        {"-1j", 200}, {"65536j", 0}, {"65636j", 100},  // j takes them unsigned
        {"50jl", 60}, {"50j0l", 40}, {"50j-l", 20}, {"50j2-l", 0}, {"50j3l", 100}, {"50j99l", 200},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The bare j takes the point to 0, so no row starts from where the last one ended.
        run(std::string("j") + c.keys);
        EXPECT_EQ(offset(), c.point) << c.keys;
        EXPECT_EQ(emsg, 0) << c.keys;
    }
}

TEST_F(Loop, MarkAndExchange)
{
    // clang-format off
    struct { const char* keys; long point, mark; } cases[] = {
        {"50jm", 50, 50}, {"50jm-m", 50, -1}, {"50jm-1m", 50, -1}, {"5000m", 0, 200},
        {"70m", 0, 70}, {"50jm0ja", 50, 0}, {"-ma", 0, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Clears the mark and returns the point to 0, because both outlive a run. In "50jm0ja" the
        // mark is set at 50, the point goes to 0, and a swaps the two. An argument to m places the
        // mark without moving the point, and 5000 is cut to the end, 200.
        run("-mj");
        run(c.keys);
        EXPECT_EQ(offset(), c.point) << c.keys;
        EXPECT_EQ(markOff(), c.mark) << c.keys;
    }
    run("-m50ja");  // no mark: nothing happens, nothing is said
    EXPECT_EQ(offset(), 50);
    EXPECT_EQ(emsg, 0);
}

// The rows depend on their order: a refused number must leave format 2 from the row before. 260
// has 4 in its low byte, so it is refused only if the range is checked before the value is
// narrowed.
TEST_F(Loop, FormatAndLayoutSwitches)
{
    // clang-format off
    struct { const char* keys; int format, wrap; bool error; } cases[] = {
        {"0f", 0, 0, false}, {"f", 1, 0, false}, {"4f", 4, 0, false}, {"5f", 5, 0, false},
        {"2f", 2, 0, false}, {"6f", 2, 0, true}, {"-1f", 2, 0, true}, {"260f", 2, 0, true},
        {"w", 2, 1, false}, {"0w", 2, 0, false}, {"-w", 2, 1, false},  // any argument but 0 wraps
    };
    // clang-format on
    for (const auto& c : cases) {
        run(c.keys);
        EXPECT_EQ(format, c.format) << c.keys;
        EXPECT_EQ(wrapMode, c.wrap) << c.keys;
        EXPECT_EQ(emsg, c.error ? 1 : 0) << c.keys;
    }
}

TEST_F(Loop, FormatChangeRedrawsFromTheBufferStart)
{
    run("45j0f");
    EXPECT_EQ(mc.text(1).substr(0, 6), "01 01 ");
    // Offset 45 is the sixth frame of the record that starts at 40. At three columns a frame it
    // begins in column 3 * 5 + 1 = 16.
    EXPECT_EQ(pointX, 3 * 6 - 2);  // frame 6 of the third record
    EXPECT_EQ(pointY, 3);
    EXPECT_EQ(windowUnsleft(), 0);
}

TEST_F(Loop, UnknownKeys)
{
    // "Q" and "Z" are unknown although q and z are commands, so the case of a command letter
    // matters.
    for (const char* k : {"Q", "\r", "\x01", "Z"}) {
        run(k);
        EXPECT_EQ(mc.text(25), "Unknown command (? for help)") << int(k[0]);
    }
}

TEST_F(Loop, RegisterDigitWait)
{
    // Counted before the two cancelled commands, so the single extra tone also proves that Escape
    // and backspace leave the wait silently.
    int tones = mc.tones;
    run("x\x1b");
    run("3g\b");
    run("xq");
    EXPECT_EQ(mc.tones, tones + 1);  // q is no register
    run("\x1b");
    for (const QRegister& r : q)
        EXPECT_EQ(r.p, nullptr);
    EXPECT_EQ(emsg, 0);
    // The 3 typed before the cancelled g must not be left as an argument for the next command.
    EXPECT_EQ(ennset, 0);
}

// Offset 50 is column 10 of its record, and Up and Down keep that column: 50 to 70 or 30. Nine
// records up stops in the first record, at 10, and Down from 195 in the last record goes to the
// buffer end.
TEST_F(Loop, ExtendedKeysInTheRecordLayout)
{
    // clang-format off
    struct { const char* before; uint8_t scan; long point; } cases[] = {
        {"50j", 0x47, 40},  // Home
        {"50j", 0x4F, 59},  // End: onto the EL frame
        {"50j", 0x4D, 51}, {"50j5", 0x4D, 55}, {"50j", 0x4B, 49}, {"50j3", 0x4B, 47},
        {"50j", 0x50, 70}, {"50j2", 0x50, 90}, {"50j", 0x48, 30}, {"50j9", 0x48, 10},
        {"195j", 0x50, 200},
    };
    // clang-format on
    for (const auto& c : cases) {
        runExtended(c.scan, std::string("j") + c.before);
        EXPECT_EQ(offset(), c.point) << c.before << " scan " << int(c.scan);
        EXPECT_EQ(ennset, 0);  // an extended key clears the argument
    }
}

// The point at 40 is column 30 of the record starting at 10. Up adds that column to the start of
// the record above, 0, without cutting it to that record's ten frames, so it gives 30.
TEST_F(Loop, UpLandsByColumnNotByRecord)
{
    std::vector<uint8_t> f = records(1, 10);
    std::vector<uint8_t> more = records(1, 50);
    f.insert(f.end(), more.begin(), more.end());
    setBuffer(f);
    start();
    runExtended(0x48, "40j");
    EXPECT_EQ(offset(), 30);  // 20 frames into the record the move began in
}

// An unfinished last record ends on its last frame, 12, not on the buffer end, 13. In an empty
// buffer End must stay at 0 and not step back before the start.
TEST_F(Loop, EndWithoutAnEndOfLineFrame)
{
    std::vector<uint8_t> f = records(2, 5);
    f.insert(f.end(), {0x01, 0x02, 0x13});
    setBuffer(f);
    start();
    runExtended(0x4F, "11j");
    EXPECT_EQ(offset(), 12);
    setBuffer({});
    start();
    runExtended(0x4F);
    EXPECT_EQ(offset(), 0);
}

// Home and End work on screen rows here, not on the 300-frame record. A row holds 80 frames in a
// one-column format, so 85 lies in 80 to 159; in hexadecimal it holds 20, so 25 lies in 20 to 39.
TEST_F(Loop, HomeAndEndInTheWrapLayout)
{
    setBuffer(records(1, 300));
    start();
    run("w");
    runExtended(0x47, "85j");
    EXPECT_EQ(offset(), 80);
    runExtended(0x4F, "85j");
    EXPECT_EQ(offset(), 159);
    run("0f");
    runExtended(0x47, "25j");
    EXPECT_EQ(offset(), 20);
    runExtended(0x4F, "25j");
    EXPECT_EQ(offset(), 39);
}

// A page is 24 records, one a row. PgDn starts the window at record 24 (counted from 0) and puts
// the point on the last row, record 24 + 23 = 47. PgUp puts it on the first row.
TEST_F(Loop, PagesMoveTheWindowByAPage)
{
    setBuffer(records(100, 5));
    start();
    runExtended(0x51);  // PgDn
    EXPECT_EQ(offset(), 47 * 5);
    EXPECT_EQ(firstCharWin - buffer, 24 * 5);
    EXPECT_EQ(pointY, 24);
    runExtended(0x51, "2");  // two pages
    EXPECT_EQ(firstCharWin - buffer, 72 * 5);
    EXPECT_EQ(pointY, 24);
    runExtended(0x49);  // PgUp
    EXPECT_EQ(firstCharWin - buffer, 48 * 5);
    EXPECT_EQ(pointY, 1);
    run("2f");
    runExtended(0x51);
    // A record takes ten rows in the channel picture, so row 16 is the sprocket row of the second
    // block and the window starts one record earlier.
    EXPECT_EQ(pointY, 16);
    EXPECT_EQ(firstCharWin, rec(point, -1));
}

TEST_F(Loop, OtherExtendedKeys)
{
    run("");
    runExtended(0x3B);  // F1
    EXPECT_EQ(mc.tones, 1);
    // The message shows the scan code as a character: 0x3B is ";".
    EXPECT_EQ(mc.text(25).substr(0, 1), ";");
    // Written straight to the console, so only a real redraw of the window can remove it.
    mc.gotoXY(1, 1);
    mc.putText("garbage");
    runExtended(0x4C);  // keypad centre redraws the window
    EXPECT_EQ(mc.text(1), std::string(19, '1') + ";");
    imode = 1;
    EXPECT_EQ(kpAction(0x52, 1), 1);
    EXPECT_EQ(imode, 0);
    EXPECT_EQ(kpAction(0x52, 1), 1);
    EXPECT_EQ(imode, 1);
}

TEST_F(Loop, QuitDialogue)
{
    // Must come before startScreen, so that the colour is there to be noted and given back on
    // quitting.
    mc.setAttr(0x1E);  // as if started on another colour
    startScreen();
    run("q\x1b");
    EXPECT_FALSE(mc.isSuspended());
    EXPECT_EQ(mc.text(1), std::string(19, '1') + ";");  // window back
    int tones = mc.tones;
    run("qz");
    EXPECT_EQ(mc.tones, tones + 1);
    // Escape leaves the question that z did not answer; then a fresh q is answered with a capital
    // N.
    run("\x1bqN");
    EXPECT_TRUE(progDone);
    EXPECT_EQ(progStatus, 0);
    EXPECT_EQ(mc.attr(), 0x1E);
    EXPECT_EQ(mc.text(1), "");
    EXPECT_EQ(mc.cell(1, 1).attr, 0x1E);
}

class TwoBuffers : public EditorTest {
protected:
    void load(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        setBuffer(a, 0);
        setBuffer(b, 1);
        start();
    }
};

TEST_F(TwoBuffers, SwitchingAndComparingWithTheOtherSlot)
{
    load({0x01, 0x02, 0x13, 0x04}, {0x01, 0x02, 0x19, 0x04});
    // Right after load, slot 1 is both the active and the previous slot, so b stays there and =
    // finds nothing else to compare.
    run("b");
    EXPECT_EQ(bufIndex, 1);
    run("=");
    EXPECT_EQ(mc.text(25), "Comparing buffer to itself!");
    run("0b");
    EXPECT_EQ(bufIndex, 0);
    EXPECT_EQ(oldBufIndex, 1);
    EXPECT_EQ(mc.text(25), "Buffer 0 ()");
    run("=");
    EXPECT_EQ(mc.text(25), "Difference found");
    EXPECT_EQ(offset(), 2);
    // The comparison moves the point of the inactive slot too, so both stop at the differing
    // frame.
    EXPECT_EQ(bufArray[1].bufPoint - bufArray[1].bufPtr, 2);
    run("b");
    EXPECT_EQ(bufIndex, 1);
    EXPECT_EQ(oldBufIndex, 0);
    EXPECT_EQ(offset(), 2);
    run("-1b");
    EXPECT_EQ(bufIndex, 0);
    EXPECT_EQ(offset(), 2);  // each slot keeps its point
}

TEST_F(TwoBuffers, SwitchShowsControlCharactersOfTheNameVisibly)
{
    load({0x01}, {0x01});
    // The literal is split because a hex escape takes every hex digit after it: "\x07b" would be
    // read as the one character 0x7B.
    std::strcpy(bufArray[0].bufPath,
                "a\x1b[2J\x07"
                "b.PT");
    run("0b");
    EXPECT_EQ(mc.text(25), "Buffer 0 (a\\x1b[2J\\x07b.PT)");
}

TEST_F(TwoBuffers, EqualToTheEndMovesNothing)
{
    load({0x01, 0x02}, {0x01, 0x02});
    run("0b=");
    EXPECT_EQ(mc.text(25), "Past end of a buffer");
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(bufArray[1].bufPoint, bufArray[1].bufPtr);
}

// One buffer running out while the other goes on counts as a difference; only when both end
// together is the message "Past end of a buffer". Slot 0's point is then at its end.
TEST_F(TwoBuffers, ShorterBufferEndsInADifference)
{
    load({0x01, 0x02}, {0x01, 0x02, 0x13});
    run("=");  // active slot 1 compares with itself
    run("0b=");
    EXPECT_EQ(mc.text(25), "Difference found");
    EXPECT_EQ(offset(), 2);
    EXPECT_EQ(bufArray[1].bufPoint - bufArray[1].bufPtr, 2);
}

TEST_F(TwoBuffers, RecordCountFollowsASwitchUnderItsMessage)
{
    load(records(2, 5), records(4, 5));
    run("z");
    EXPECT_EQ(status(), "   5(4) 20(20) 0<1(0)>0");
    run("0b");
    EXPECT_EQ(mc.text(25), "Buffer 0 ()");
    // The switch message covers the status line, so v is needed to see that the counts now belong
    // to slot 0: 2 records and 10 frames, not 4 and 20.
    run("v");
    EXPECT_EQ(status(), "   1(2) 0(10) 0<1(5)>0");
}

// A refused number keeps the slot, and the name of the active buffer follows the error on the same
// row without a space. Slot 1 is a valid number that is not open, while 2 is out of range.
TEST_F(TwoBuffers, OneBufferRefusesOtherSlots)
{
    setBuffer(records(2, 5), 0);
    start();
    // clang-format off
    struct { const char* keys; const char* row; } cases[] = {
        {"1b", "No such bufferBuffer 0 ()"},
        {"2b", "Buffer number out of rangeBuffer 0 ()"},
        {"-1b", "Buffer 0 ()"},
        {"-b", "Buffer 0 ()"},
        {"b", "Buffer 0 ()"},
    };
    // clang-format on
    for (const auto& c : cases) {
        run(c.keys);
        EXPECT_EQ(mc.text(25), c.row) << c.keys;
        EXPECT_EQ(bufIndex, 0) << c.keys;
    }
}

class Help : public Loop {
protected:
    ViewerDir path;
    void SetUp() override
    {
        Loop::SetUp();
        unsetenv("PAGER");  // the user's PAGER would run before "list"
        std::strcpy(helpFile, "/opt/tapes/vesk.hlp");
    }
};

TEST_F(Help, ViewerShowsTheHelpFileAndTheWindowComesBack)
{
    path.viewer(0);
    run("");
    mc.gotoXY(1, 1);
    mc.putText("garbage");
    run("?");
    EXPECT_EQ(emsg, 0);
    EXPECT_FALSE(mc.isSuspended());
    EXPECT_EQ(mc.text(1), std::string(19, '1') + ";");
    EXPECT_EQ(path.seen(), "/opt/tapes/vesk.hlp");
}

TEST_F(Help, FailingViewerIsReported)
{
    path.viewer(1);
    run("h");
    EXPECT_EQ(mc.text(25), "Error spawning 'list' with arg '/opt/tapes/vesk.hlp'");
}

// Without a help file the viewer is not started: the message names the file
// and where it was looked for (as much as row 25 holds).
TEST_F(Help, MissingHelpFileIsNamedWithThePlacesSearched)
{
    path.viewer(0);
    helpFile[0] = '\0';
    run("?");
    EXPECT_EQ(path.seen(), "");
    std::string want =
        "Help file vesk.hlp not found in " + dirOf(selfPath("")) + " or " + dirOf(selfPath("")) + "../share/vesk/";
    // Both places named within the row: a long one shortened in its middle,
    // its end kept.
    std::string row = mc.text(25);
    // The length depends on where the test program lies, so both outcomes are allowed for.
    if (want.size() <= 80) {
        EXPECT_EQ(row, want);
    } else {
        EXPECT_EQ(row.size(), 80u) << row;
        EXPECT_EQ(row.rfind("Help file vesk.hlp not found in ", 0), 0u) << row;
        EXPECT_NE(row.find("/ or /"), std::string::npos) << row;
        // 15 is the length of "/../share/vesk/".
        EXPECT_EQ(row.substr(row.size() - 15), "/../share/vesk/") << row;
    }
    EXPECT_EQ(emsg, 1);
}

}  // namespace

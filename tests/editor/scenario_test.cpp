// Key sequences through the command loop into the typing mode, search and
// the Q-register commands, on the memory console.
#include "buffer_fixture.h"

namespace {

class Scenario : public LoopFixture {
protected:
    void start(const Frames& f, int fmt = 1)
    {
        useFrames(0, f, 0);
        format = static_cast<int8_t>(fmt);
        startScreen();
        dirty = DIRTY_ALL;
    }
    void ext(uint8_t scan) { con.pushExtended(scan); }
    std::string row(int y) const { return con.rowText(y); }
};

TEST_F(Scenario, TypedHexWordsAreInsertedAndEscapeReturns)
{
    start({0x01, 0x02});
    run("0fi8f10 ");
    EXPECT_EQ(row(25).substr(0, 10), "Inserting ");
    EXPECT_EQ(row(1).substr(0, 12), "8F 10 01 02 ");
    EXPECT_EQ(off(point), 2);
    run("i33\x1b"
        "c");  // a pending word is dropped by Escape
    EXPECT_EQ(frames(), (Frames{0x8F, 0x10, 0x01, 0x02}));
    EXPECT_EQ(off(point), 3);
    EXPECT_EQ(row(25).substr(0, 2), "c ");
    EXPECT_EQ(row(25).substr(22, 12), "   1(0) 3(4)");
}

TEST_F(Scenario, BackspaceInTheTypingMode)
{
    start({0x01, 0x02});
    run("i12\b3\x1b");  // inserted 1 and 2, Backspace took the 2 back
    EXPECT_EQ(frames(), (Frames{0x01, 0x13, 0x01, 0x02}));
    run("o\b\b\b4\x1b");  // replacing: Backspace only steps back
    EXPECT_EQ(frames(), (Frames{0x04, 0x13, 0x01, 0x02}));
    EXPECT_EQ(off(point), 1);
    EXPECT_EQ(con.tones, 0);
}

TEST_F(Scenario, InsEntersTheTypingModeAndSwitchesItsFlavour)
{
    start({0x01, 0x02, 0x13});
    ext(0x52);  // Ins in the command loop: inserting
    con.pushKeys("5");
    ext(0x52);  // Ins in the typing mode: replacing
    run("6\x1b");
    EXPECT_EQ(con.seen[1], "Inserting ");
    EXPECT_EQ(con.seen[3], "Replacing ");
    EXPECT_EQ(frames(), (Frames{0x15, 0x16, 0x02, 0x13}));
    EXPECT_EQ(imode, 0);
    EXPECT_EQ(row(25).substr(0, 22), std::string(22, ' '));
    EXPECT_EQ(row(25).substr(22, 12), "   1(0) 2(4)");
}

TEST_F(Scenario, AnErrorStaysOnRow25UntilTheNextCommandKey)
{
    start({0x01});
    run("ia5\x1b");
    EXPECT_EQ(row(25).substr(0, 37), "Bad digit, need [-][O#0-9] or [ ~@;] ");
    EXPECT_EQ(frames(), (Frames{0x15, 0x01}));
    EXPECT_EQ(con.tones, 1);
    run("v");
    EXPECT_EQ(row(25).substr(0, 2), "v ");
    EXPECT_EQ(row(25).substr(22, 12), "   1(0) 1(2)");
}

TEST_F(Scenario, RegisterCommandsWaitForTheirDigit)
{
    // a b EL c d EL
    start({0x01, 0x02, 0x80, 0x13, 0x04, 0x80});
    run("xa\x1b");  // a beep, then Escape abandons it
    EXPECT_EQ(q[0].p, nullptr);
    EXPECT_EQ(con.tones, 1);
    run("x\b");
    run("x3");  // one record: a b EL
    ASSERT_NE(q[3].p, nullptr);
    EXPECT_EQ(q[3].size, 3);
    run("zg3");
    EXPECT_EQ(frames(), (Frames{0x01, 0x02, 0x80, 0x13, 0x04, 0x80, 0x01, 0x02, 0x80}));
    run("2g3");  // an argument other than 0 inserts once
    EXPECT_EQ(end - buffer, 12);
    run("3j0g3");  // 0 overlays
    EXPECT_EQ(frames(), (Frames{0x01, 0x02, 0x80, 0x01, 0x02, 0x80, 0x01, 0x02, 0x80, 0x01, 0x02, 0x80}));
    EXPECT_EQ(off(point), 6);
    run("g5");
    EXPECT_EQ(row(25).substr(0, 16), "Empty Q-register");
}

TEST_F(Scenario, SearchAndDeleteCommands)
{
    start({0x11, 0xAB, 0xCD, 0x22, 0xAB, 0xCD, 0x33}, 0);
    run("sab cd\r");
    EXPECT_EQ(off(point), 3);
    run("s\r");
    EXPECT_EQ(off(point), 6);
    run("-s\r");
    EXPECT_EQ(off(point), 3);
    run("2d");
    EXPECT_EQ(frames(), (Frames{0x11, 0xAB, 0xCD, 0xCD, 0x33}));
    run("-d");
    EXPECT_EQ(frames(), (Frames{0x11, 0xAB, 0xCD, 0x33}));
    ext(0x53);  // Del
    run("");
    EXPECT_EQ(frames(), (Frames{0x11, 0xAB, 0x33}));
    run("jmzk");  // with a mark, k deletes to it
    EXPECT_EQ(frames(), Frames{});
    EXPECT_EQ(mark, nullptr);
}

TEST_F(Scenario, AnExtendedKeyAnswersNothingWhenQuitting)
{
    start({0x01});
    con.pushKeys("q");
    ext(0x4E);  // keypad plus: its scan code is an "N"
    testing::internal::CaptureStdout();
    run("\x1b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save Changes?");
    EXPECT_EQ(con.tones, 1);
    EXPECT_FALSE(con.isSuspended());  // Escape went back to the editor
}

}  // namespace

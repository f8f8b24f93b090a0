// The message line and its error state.
#include "editor_fixture.h"

namespace {

// Checks what row 25 shows as keys, messages and errors compete for it. Each test starts from
// three drawn records of ten frames, so offsets and status figures are known. An error sets emsg,
// which keeps later messages and redraws off the row until a command key clears it.
class Message : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        setBuffer(records(3, 10));
        start();
        prscreen();
    }
};

TEST_F(Message, ArgumentAndCommandKeyLeadTheRow)
{
    run("12c");
    EXPECT_EQ(mc.text(25).substr(0, 3), "12c");
    EXPECT_EQ(offset(), 12);
    run("v");  // the next key empties the argument
    EXPECT_EQ(enn, 1);
    EXPECT_EQ(ennset, 0);
    EXPECT_EQ(mc.text(25).substr(0, 3), "v  ");
}

TEST_F(Message, ErrorsFollowEachOtherAndHoldTheRow)
{
    eprintf("First");
    eprintf("Second");
    EXPECT_EQ(mc.text(25), "FirstSecond");
    // 5 + 6 characters fill columns 1 to 11, so the next one would go to column 12.
    EXPECT_EQ(wX, 12);
    EXPECT_EQ(mc.cursorX(), pointX);
    EXPECT_EQ(mc.cursorY(), pointY);
    // Neither message changes nor redraws touch the row now.
    mputch('x');
    mprintf("prompt");
    clrmsg();
    // Asks for a full redraw, which would repaint row 25 if the error did not hold it.
    dirty = DIRTY_ALL;
    prscreen();
    EXPECT_EQ(mc.text(25), "FirstSecond");
    // The next command key gives the row back.
    run("v");
    EXPECT_EQ(emsg, 0);
    EXPECT_EQ(status(), "   1(3) 0(30) 0<1(10)>0");
    EXPECT_EQ(mc.text(25).substr(0, 1), "v");
}

TEST_F(Message, ClrnDrawsNothingAndBeepOnlySounds)
{
    run("42");
    EXPECT_EQ(mc.text(25).substr(0, 2), "42");
    clrn();
    EXPECT_EQ(mc.text(25).substr(0, 2), "42");
    std::string before = mc.row(25);
    int tones = mc.tones;
    beep();
    EXPECT_EQ(mc.tones, tones + 1);
    EXPECT_EQ(mc.row(25), before);
}

TEST_F(Message, MessageTextNeverPasses79Characters)
{
    mprintf(std::string(100, 'a').c_str());
    EXPECT_EQ(std::strlen(msgbuf), 79u);
    mputch('b');
    EXPECT_EQ(std::string(msgbuf), std::string(79, 'a'));
    clrmsg();
    // 78 characters leave room for one more: b becomes the 79th and c is dropped.
    mprintf(std::string(78, 'a').c_str());
    mputch('b');
    mputch('c');
    EXPECT_EQ(std::string(msgbuf), std::string(78, 'a') + "b");
}

TEST_F(Message, TextsAreWrittenAsTheyStand)
{
    eprintf("100% %s done");
    EXPECT_EQ(mc.text(25), "100% %s done");
}

}  // namespace

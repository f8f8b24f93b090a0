// The typing mode: keys become frames in the notation of the display format.
#include "buffer_fixture.h"

namespace {

// Drives insRepMode() with a scripted set of keys and checks which frames reach the buffer, where
// the point ends and what row 25 shows. imode picks the flavour before entry: 1 inserts at the
// point, 0 replaces the frames there.
class Typing : public BufferFixture {
protected:
    // Run the typing mode over the keys (which must end it with Escape).
    void type(const std::string& keys, int flavour = 1)
    {
        mem.pushKeys(keys);
        imode = static_cast<int16_t>(flavour);
        insRepMode();
        // No key may be left over: the mode has to last until the closing Escape and not stop at
        // an earlier key.
        EXPECT_EQ(mem.pendingKeys(), 0u);
        EXPECT_FALSE(progDone);
    }
};

const Frames three = {0x01, 0x02, 0x13};

TEST_F(Typing, KeysToFramesPerFormat)
{
    // clang-format off
    struct {
        int fmt;
        const char* keys;
        Frames inserted;
        int tones;
    } cases[] = {
        {0, "8f10 ", {0x8F, 0x10}, 0},
        {0, "8f10", {}, 0},                  // the pending word is dropped by Escape
        {0, "8f\r10\t", {0x8F, 0x10}, 0},    // Enter and Tab end words too
        {0, " ", {}, 1},                     // nothing pending: beeps
        {0, "8f\b10 ", {0x10}, 0},           // Backspace drops the pending word
        {2, "xc1 o82 ", {0x51, 0x2A}, 0},
        {2, "7f ", {}, 1},
        {1, "-5", {0x45}, 0},                // a flag waits for its digit
        {1, "--5-;", {0x45, 0x80}, 0},
        {1, "-\b5", {0x15}, 0},              // Backspace drops the pending flag
        {1, "-", {}, 0},                     // Escape drops it
        {1, "12 ", {0x01, 0x02, 0x10}, 0},
        {3, "AZ\t", {0x61, 0x29, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}, 0},
        {4, "A;", {0x04, 0x01, 0x80}, 0},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("format ") + std::to_string(c.fmt) + " keys " + c.keys);
        useFrames(0, three, 1);
        format = static_cast<int8_t>(c.fmt);
        // Beeps and the error flag carry over between cases, so both are cleared before each run.
        mem.tones = 0;
        emsg = 0;
        type(std::string(c.keys) + "\x1b");
        // Typing starts between 0x01 and 0x02, so new frames belong there and the point ends just
        // behind them. For "8f10 " that gives 01 8F 10 02 13 with the point at 3.
        Frames want = {0x01};
        want.insert(want.end(), c.inserted.begin(), c.inserted.end());
        want.insert(want.end(), {0x02, 0x13});
        EXPECT_EQ(frames(), want);
        EXPECT_EQ(off(point), 1 + static_cast<long>(c.inserted.size()));
        EXPECT_EQ(mem.tones, c.tones);
        // Even the cases that beep, such as a lone blank in format 0, leave no message text.
        EXPECT_STREQ(msgbuf, "");
    }
}

TEST_F(Typing, PendingTextIsEchoedAfterTheBanner)
{
    useFrames(0, three, 0);
    PeekConsole peek;
    conInstall(&peek);
    imode = 1;

    format = 1;
    peek.pushKeys("-5\x1b");
    insRepMode();
    // seen[n] is row 25 after n keys: the flag shows while it waits, and goes once the 5 has
    // turned it into frame 0x45.
    EXPECT_EQ(peek.seen[1], "Inserting -");
    EXPECT_EQ(peek.seen[2], "Inserting ");

    // A word longer than the line shows its last characters; the 80th key
    // is refused with a beep.
    format = 0;
    std::string word;
    for (int i = 0; i < 79; ++i)
        word.push_back("0123456789abcdef"[i % 16]);
    peek.seen.clear();
    peek.tones = 0;
    peek.pushKeys(word + "x\x1b");
    insRepMode();
    EXPECT_EQ(peek.seen[10], "Inserting " + word.substr(0, 10));
    // The banner takes 10 characters and the last 69 of the 79 typed follow it, which makes the 79
    // checked below.
    EXPECT_EQ(peek.seen[80], "Inserting " + word.substr(10));
    EXPECT_EQ(peek.seen[80].size(), 79u);
    EXPECT_EQ(peek.tones, 1);
    // Only 0x45 from the first run was added; Escape dropped the long word.
    EXPECT_EQ(frames(), (Frames{0x45, 0x01, 0x02, 0x13}));
}

// With the point at 2, inserting removes the 0x02 before it, while replacing only moves the point
// to 1. At offset 0 neither flavour does anything.
TEST_F(Typing, BackspaceWithNothingPendingDeletesOrStepsBack)
{
    useFrames(0, three, 2);
    type("\b\x1b", 1);
    EXPECT_EQ(frames(), (Frames{0x01, 0x13}));
    EXPECT_EQ(off(point), 1);

    useFrames(0, three, 2);
    type("\b\x1b", 0);
    EXPECT_EQ(frames(), three);
    EXPECT_EQ(off(point), 1);

    for (int flavour = 0; flavour < 2; ++flavour) {
        useFrames(0, three, 0);
        type("\b\x1b", flavour);
        EXPECT_EQ(frames(), three);
        EXPECT_EQ(off(point), 0);
    }
}

TEST_F(Typing, InsSwitchesFlavourAndTheBannerFollows)
{
    useFrames(0, three, 0);
    format = 1;
    PeekConsole peek;
    conInstall(&peek);
    peek.pushKeys("9");
    peek.pushExtended(0x52);
    peek.pushKeys("88");
    peek.pushExtended(0x52);
    peek.pushKeys("7\x1b");
    imode = 1;
    insRepMode();
    // The 9 goes in before 0x01, the two 8s overwrite 0x01 and 0x02, and the 7 goes in before
    // 0x13. A digit with an even number of one bits gains 0x10, so 9 becomes 0x19 but 8 stays
    // 0x08.
    EXPECT_EQ(frames(), (Frames{0x19, 0x08, 0x08, 0x07, 0x13}));
    EXPECT_EQ(imode, 1);
    EXPECT_EQ(peek.seen[0], "Inserting ");
    EXPECT_EQ(peek.seen[3], "Replacing ");
    EXPECT_EQ(peek.seen[5], "Inserting ");
}

TEST_F(Typing, AnErrorStaysOnRow25WhileTypingGoesOn)
{
    useFrames(0, three, 0);
    format = 1;
    mem.tones = 0;
    type("a5\x1b");
    EXPECT_EQ(mem.tones, 1);
    // The refused letter adds no frame, and the 5 after it is still taken.
    EXPECT_EQ(frames(), (Frames{0x15, 0x01, 0x02, 0x13}));
    EXPECT_EQ(emsg, 1);
    EXPECT_EQ(row25().substr(0, 36), "Bad digit, need [-][O#0-9] or [ ~@;]");
    EXPECT_EQ(row25().find("Inserting"), std::string::npos);
}

TEST_F(Typing, AFullBufferRefusesTypedFramesWithABeep)
{
    Frames full(MAX_TAPE_FRAMES, 0x01);
    useFrames(0, full, 3);
    format = 4;
    mem.tones = 0;
    type("A\x1b");
    EXPECT_EQ(mem.tones, 1);
    // In format 4 an A needs two frames; neither is stored, and the one key gives one beep.
    EXPECT_EQ(frames(), full);
    EXPECT_EQ(off(point), 3);
    EXPECT_EQ(row25().substr(0, 11), "Buffer full");
}

}  // namespace

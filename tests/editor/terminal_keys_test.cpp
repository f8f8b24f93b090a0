// Bytes as terminals send them, through the key decoder into the command
// loop and the typing mode.
#include <vector>

#include "../common/junk_sequences.h"
#include "editor_fixture.h"

namespace {

class TerminalKeys : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        setBuffer(records(10, 20));  // 200 frames, EL frames at 19, 39, ...
        start();
    }
    // Each string as one burst of bytes from the terminal, the Escape delay
    // passing after it, then the command loop until the keys run out.
    void send(const std::vector<std::string>& bursts)
    {
        for (const std::string& b : bursts)
            mc.pushBytes(b);
        progDone = false;
        cmdLoop();
    }
    std::vector<std::string> junk() const
    {
        std::vector<std::string> all(std::begin(unknownSequences), std::end(unknownSequences));
        all.insert(all.end(), std::begin(cutShortSequences), std::end(cutShortSequences));
        all.insert(all.end(), std::begin(terminalStrings), std::end(terminalStrings));
        return all;
    }
    std::vector<uint8_t> tape() const { return std::vector<uint8_t>(buffer, end); }
    long markOff() const { return mark ? mark - buffer : -1; }
};

TEST_F(TerminalKeys, NoSequenceThatIsNoKeyEditsTheTapeInTheCommandLoop)
{
    send({"60m50j"});
    const std::vector<uint8_t> before = tape();
    int tones = mc.tones;
    send(junk());
    EXPECT_EQ(tape(), before);
    EXPECT_EQ(offset(), 50);
    EXPECT_EQ(markOff(), 60);
    EXPECT_EQ(bufIndex, 0);
    EXPECT_EQ(mc.tones - tones, static_cast<int>(junk().size()));  // one beep each
    send({"c"});
    EXPECT_EQ(offset(), 51);  // and the loop still takes commands
}

TEST_F(TerminalKeys, NoSequenceThatIsNoKeyEditsTheTapeInTheTypingMode)
{
    send({"3f60m50j"});  // alphameric: letters and digits become frames at once
    std::vector<uint8_t> want = tape();
    int tones = mc.tones;
    std::vector<std::string> keys = {"i"};
    for (const std::string& j : junk())
        keys.push_back(j);
    // Still typing after all of them: A becomes its frame.
    keys.push_back("A");
    keys.push_back("\033");
    send(keys);
    want.insert(want.begin() + 50, 0x61);
    EXPECT_EQ(tape(), want);
    EXPECT_EQ(offset(), 51);
    EXPECT_EQ(markOff(), 61);  // moved with the frames after the point
    EXPECT_EQ(mc.tones - tones, static_cast<int>(junk().size()));
}

TEST_F(TerminalKeys, AStringTheTerminalSendsAtAPromptIsDroppedAndThePromptGoesOn)
{
    const std::string reply = terminalStrings[0];
    // The search text: the reply adds nothing to it, so 1 is found where
    // it is found without the reply.
    send({"50j", "s", "1\r"});
    const long found = offset();
    send({"50j", "s", reply, "1", reply, "\r"});
    EXPECT_EQ(emsg, 0) << msgbuf;
    EXPECT_EQ(offset(), found);
    // The register digit: still awaited after a string, then register 3.
    int tones = mc.tones;
    send({"50j", "5x", "\033P1$r0m\033\\", "3"});
    EXPECT_EQ(mc.tones - tones, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(q[i].p != nullptr, i == 3) << "register " << i;
}

// Keys with a PC scan code and no action of their own: a beep, the scan
// code's character on the message line, the count cleared.
TEST_F(TerminalKeys, PcKeysWithoutAnActionBeepEchoAndClearTheCount)
{
    // clang-format off
    struct {
        const char* name;
        const char* bytes;
        uint8_t scan;
    } keys[] = {
        {"F11", "\033[23~", 0x85},         {"F12", "\033[24~", 0x86},
        {"Shift-Tab", "\033[Z", 0x0F},     {"Shift-F1", "\033[1;2P", 0x54},
        {"Ctrl-F1", "\033[1;5P", 0x5E},    {"Alt-F1", "\033[1;3P", 0x68},
        {"Shift-F10", "\033[21;2~", 0x5D}, {"Ctrl-F10", "\033[21;5~", 0x67},
        {"Alt-F10", "\033[21;3~", 0x71},   {"Shift-F12", "\033[24;2~", 0x88},
        {"Ctrl-F12", "\033[24;5~", 0x8A},  {"Alt-F12", "\033[24;3~", 0x8C},
        {"Ctrl-Up", "\033[1;5A", 0x8D},    {"Ctrl-Down", "\033[1;5B", 0x91},
        {"Ctrl-Left", "\033Od", 0x73},     {"Ctrl-Right", "\033[1;5C", 0x74},
        {"Ctrl-Home", "\033[1;5H", 0x77},  {"Ctrl-End", "\033[1;5F", 0x75},
        {"Ctrl-PgUp", "\033[5;5~", 0x84},  {"Ctrl-PgDn", "\033[6;5~", 0x76},
        {"Alt-d", "\033d", 0x20},
    };
    // clang-format on
    const std::vector<uint8_t> before = tape();
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        send({"50j"});
        int tones = mc.tones;
        send({"5", k.bytes});
        EXPECT_EQ(mc.tones, tones + 1);
        EXPECT_EQ(std::string(msgbuf), std::string(1, static_cast<char>(k.scan)));
        EXPECT_EQ(ennset, 0);
        send({"c"});
        EXPECT_EQ(offset(), 51);  // the count of 5 was cleared
        EXPECT_EQ(tape(), before);
    }
}

// 0x7F, which most terminals send for Backspace, is Backspace everywhere.
TEST_F(TerminalKeys, DeleteByteIsBackspace)
{
    // The count.
    send({"50j", "123", "\x7f", "c"});
    EXPECT_EQ(offset(), 62);

    // The typing mode: a frame taken back, stepped back over, a pending
    // word dropped.
    const std::vector<uint8_t> before = tape();
    send({"50j", "i", "\x7f", "\033"});
    EXPECT_EQ(end - buffer, 199);
    EXPECT_EQ(offset(), 49);
    setBuffer(before);
    send({"50j", "o", "\x7f", "\033"});
    EXPECT_EQ(tape(), before);
    EXPECT_EQ(offset(), 49);
    send({"0f50j", "i", "8f", "\x7f", "10 ", "\033"});
    std::vector<uint8_t> want = before;
    want.insert(want.begin() + 50, 0x10);
    EXPECT_EQ(tape(), want);
    setBuffer(before);
    send({"1f"});

    // The register digit: abandoned, no register loaded.
    send({"x", "\x7f"});
    for (const QRegister& r : q)
        EXPECT_EQ(r.p, nullptr);

    // The search text: the 9 is taken back, so 1 is found, not 91.
    send({"50j", "s", "9", "\x7f", "1\r"});
    EXPECT_EQ(emsg, 0) << msgbuf;
    EXPECT_GT(offset(), 50);
}

}  // namespace

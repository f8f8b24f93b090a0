// The terminal console face, seen through a terminal emulator: the probe
// program draws attribute samples and shows the codes of the keys it gets.
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include "ptyterm.h"

namespace {

// Each test starts its own probe in a fresh pseudo-terminal and reads it only through the
// emulator. The helpers lean on the picture that draw() in the probe paints: the key count on row
// 4, the newest codes on row 5, ROW25 and Z on the last row. A change to that layout has to be
// made on both sides.
struct Probe {
    PtyTerm t;
    explicit Probe(const std::string& term = "xterm-256color", const std::vector<std::string>& env = {}, int rows = 25,
                   int cols = 80)
        : t(rows, cols)
    {
        // ASSERT_TRUE cannot be used in a constructor, so a failed start is only recorded here; a
        // test that asserts ready() stops there.
        EXPECT_TRUE(t.start({PROBE}, term, env));
    }
    // The first picture complete: the cursor is placed after everything else.
    bool ready()
    {
        // keys=0 is shown only until the first code is listed, so ready() fits a new probe or one
        // that has taken no key yet. Each of the four waits has its own limit of 5 seconds.
        return t.waitForText("PROBE READY") && t.waitForText("keys=0") && t.waitForText("ROW25") &&
               t.waitFor([&] { return t.cursorRow() == 7 && t.cursorCol() == 10 && t.cell(25, 80).ch == "Z"; });
    }
    size_t keyCount() const
    {
        // A row 4 that does not show the count reads as 0.
        std::string r = t.rowText(4);
        return r.compare(0, 5, "keys=") == 0 ? std::strtoul(r.c_str() + 5, nullptr, 10) : 0;
    }
    // Send bytes, wait for want key codes, and return in hex all the codes
    // that arrived.
    std::string keys(const std::string& bytes, size_t want)
    {
        size_t before = keyCount();
        t.send(bytes);
        t.waitFor([&] { return keyCount() >= before + want; }, 3000);
        t.pump(30, 30);  // any further codes would show now
        // Counted again after the pause, so a key that gives more codes than wanted returns them
        // all and the caller's comparison fails.
        size_t got = keyCount() - before;
        std::string row = t.rowText(5);
        // Row 5 lists at most the last 20 codes, three characters each. With 25 codes in all and 2
        // of them new, the first 60 characters are taken and the last 6 of them kept, such as "00
        // 48 ", which is returned as "00 48".
        size_t n = std::min<size_t>(got, 20);
        std::string codes = row.substr(0, 3 * std::min<size_t>(keyCount(), 20));
        codes = codes.substr(codes.size() - 3 * n);
        while (!codes.empty() && codes.back() == ' ')
            codes.pop_back();
        return codes;
    }
};

TEST(ConsoleE2e, FirstScreenInTheTopLeftOfALargerTerminal)
{
    // Five rows and twenty columns more than the picture needs, so a picture centred in the window
    // or stretched to it would fail.
    Probe p("xterm-256color", {}, 30, 100);
    ASSERT_TRUE(p.ready()) << p.t.screenText();
    EXPECT_TRUE(p.t.altScreen());
    // The twelfth column matters: PROBE BEFORE, printed before the console opens, is one letter
    // longer, and its last E would stand there if it showed through.
    EXPECT_EQ(p.t.rowText(1).substr(0, 12), "PROBE READY ");
    EXPECT_EQ(p.t.rowText(25).substr(0, 5), "ROW25");
    EXPECT_EQ(p.t.cell(25, 80).ch, "Z");
    EXPECT_EQ(p.t.rowText(26), std::string(100, ' '));
    // The cursor stands where the program put it before reading a key.
    EXPECT_EQ(p.t.cursorRow(), 7);
    EXPECT_EQ(p.t.cursorCol(), 10);
}

// Sample i of the probe: PC attribute, then what each terminal shows.
struct Look {
    int fg, bg;
    bool bold, reverse;
};
// The first eight of the probe's ten samples, in the same order; the index ties an attribute to
// its letter, its column and its Look.
const uint8_t sampleAttr[] = {0x07, 0x01, 0x04, 0x06, 0x0E, 0x70, 0x1F, 0x09};

TEST(ConsoleE2e, AttributesInPcColourOrder)
{
    // PC colours count blue as 1 and red as 4, the terminal palette the other way round, so 0x01
    // becomes 4 and 0x04 becomes 1. The bright bit adds 8: 0x0E is bright 6, red with green, hence
    // 3 + 8 = 11. In 0x1F the high digit gives background 1, which is blue, 4.
    const Look c256[] = {{7, 0, 0, 0},  {4, 0, 0, 0}, {1, 0, 0, 0},  {3, 0, 0, 0},
                         {11, 0, 0, 0}, {0, 7, 0, 0}, {15, 4, 0, 0}, {12, 0, 0, 0}};
    // With eight colours there is no 8 to 15, so brightness turns into bold: 0x0E is 3 in bold,
    // and 0x1F is 7 in bold on 4.
    const Look c8[] = {{7, 0, 0, 0}, {4, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0},
                       {3, 0, 1, 0}, {0, 7, 0, 0}, {7, 4, 1, 0}, {4, 0, 1, 0}};
    // Without colour only bold and reverse are left: 0x07 stays plain, 0x70 is reversed, and the
    // other six are bold, even the dark 0x01.
    const Look mono[] = {{-1, -1, 0, 0}, {-1, -1, 1, 0}, {-1, -1, 1, 0}, {-1, -1, 1, 0},
                         {-1, -1, 1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, 0}, {-1, -1, 1, 0}};
    struct Case {
        const char* term;
        std::vector<std::string> env;
        const Look* looks;
    } cases[] = {
        {"xterm-256color", {}, c256},
        {"xterm", {}, c8},
        {"xterm-256color", {"NO_COLOR=1"}, mono},
        {"xterm-mono", {}, mono},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.env.empty() ? "" : " " + c.env[0]));
        Probe p(c.term, c.env);
        ASSERT_TRUE(p.ready());
        for (size_t i = 0; i < sizeof sampleAttr; ++i) {
            SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(sampleAttr[i]));
            // The probe puts sample i in column 1 + 2 * i: the last one checked, i = 7, is H in
            // column 15.
            TermCell cell = p.t.cell(3, 1 + 2 * static_cast<int>(i));
            EXPECT_EQ(cell.ch, std::string(1, char('A' + i)));
            EXPECT_EQ(cell.fg, c.looks[i].fg);
            EXPECT_EQ(cell.bg, c.looks[i].bg);
            EXPECT_EQ(cell.bold, c.looks[i].bold);
            EXPECT_EQ(cell.reverse, c.looks[i].reverse);
        }
    }
}

TEST(ConsoleE2e, KeysArriveAsPcCodesUnderEveryTerminal)
{
    // clang-format off
    struct Key {
        // Plain q, x, s, r and b are not in the table, because the probe acts on them instead of
        // listing their codes.
        const char* bytes;
        const char* codes;
    } keys[] = {
        {"\033[A", "00 48"},  {"\033OA", "00 48"},  {"\033[B", "00 50"},   {"\033OB", "00 50"},
        {"\033[C", "00 4D"},  {"\033[D", "00 4B"},  {"\033OD", "00 4B"},   {"\033[H", "00 47"},
        {"\033OH", "00 47"},  {"\033[1~", "00 47"}, {"\033[F", "00 4F"},   {"\033OF", "00 4F"},
        {"\033[4~", "00 4F"}, {"\033[5~", "00 49"}, {"\033[6~", "00 51"},  {"\033[2~", "00 52"},
        {"\033[3~", "00 53"}, {"\033[E", "00 4C"},  {"\033[G", "00 4C"},   {"\033OP", "00 3B"},
        {"\033[[A", "00 3B"}, {"\033OQ", "00 3C"},  {"\033[15~", "00 3F"}, {"\033[21~", "00 44"},
        {"\033[1;5A", "00 8D"}, {"\033[23~", "00 85"}, {"\033[Z", "00 0F"},
        // A sequence not known is dropped whole (with the bell), and the key
        // after it arrives as itself.
        {"\033[99~A", "41"},
        // The keypad in application mode (tmux and screen switch it on):
        // whole keys, never an Escape and two command letters.
        {"\033Ow", "00 47"}, {"\033Ox", "00 48"}, {"\033Oy", "00 49"},  {"\033Ot", "00 4B"},
        {"\033Ou", "00 4C"}, {"\033Ov", "00 4D"}, {"\033Oq", "00 4F"},  {"\033Or", "00 50"},
        {"\033Os", "00 51"}, {"\033Op", "00 52"}, {"\033On", "00 53"},  {"\033Om", "00 4A"},
        {"\033Ok", "00 4E"}, {"\033Ol", "00 4E"}, {"\033Oj", "2A"},     {"\033Oo", "2F"},
        {"\033OM", "0D"},
        // Alt with a letter or digit: the PC's extended keys, not Escape and a command.
        {"\033k", "00 25"}, {"\033Q", "00 10"}, {"\033m", "00 32"}, {"\0335", "00 7C"},
        {"\0330", "00 81"},
        {"\x7f", "08"},       {"\x08", "08"},       {"\r", "0D"},          {"\n", "0D"},
        {"\t", "09"},         {"\x03", "03"},       {"\x13", "13"},        {"\x1a", "1A"},
        {"\x11", "11"},       {"A", "41"},          {"~", "7E"},
    };
    // clang-format on
    for (const char* term : {"xterm", "xterm-256color", "tmux", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        // One probe takes the whole table, so the codes add up and keys() has to pick out the new
        // ones.
        Probe p(term);
        ASSERT_TRUE(p.ready());
        // The bottom-right cell is written without scrolling the screen.
        EXPECT_EQ(p.t.cell(25, 80).ch, "Z");
        EXPECT_EQ(p.t.rowText(1).substr(0, 11), "PROBE READY");
        for (const Key& k : keys) {
            std::string want = k.codes;
            // The number of codes follows from the text: "00 48" has 5 characters, (5 + 1) / 3 =
            // 2, and "41" has 2, (2 + 1) / 3 = 1.
            std::string got = p.keys(k.bytes, (want.size() + 1) / 3);
            EXPECT_EQ(got, want) << "bytes " << testing::PrintToString(std::string(k.bytes));
        }
        // The one bell belongs to the unknown sequence ESC [ 99 ~; a second would mean that
        // another entry was refused too.
        EXPECT_EQ(p.t.bells(), 1);
    }
}

TEST(ConsoleE2e, EscapeAloneTakesEffectAtOnceUnlessEscdelaySaysOtherwise)
{
    struct Case {
        std::vector<std::string> env;
        // Escape is also the first byte of the longer key sequences, so the reader has to choose
        // how long to wait for more. The ranges do not overlap: an answer after 450 ms or later
        // can only come from obeying ESCDELAY.
        double minMs, maxMs;
    } cases[] = {{{}, 0, 200}, {{"ESCDELAY=600"}, 450, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "default" : c.env[0]);
        Probe p("xterm", c.env);
        ASSERT_TRUE(p.ready());
        double t0 = nowMs();
        p.t.send("\033");
        // The limit lies above both upper bounds, so a late Escape is still measured and reported
        // with its time.
        ASSERT_TRUE(p.t.waitFor([&] { return p.t.rowText(5).substr(0, 3) == "1B "; }, 4000));
        double ms = nowMs() - t0;
        EXPECT_EQ(p.keyCount(), 1u);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        printf("Escape after %.0f ms\n", ms);
    }
}

TEST(ConsoleE2e, UnusableTerminalsAreRefusedWithAMessage)
{
    struct Case {
        int rows, cols;
        const char* term;
        std::vector<std::string> words;
    } cases[] = {
        {24, 80, "xterm", {"80 x 24", "80 x 25", "Enlarge the window"}},
        {25, 79, "xterm", {"79 x 25", "80 x 25", "Enlarge the window"}},
        {25, 80, "nosuchterminal", {"Unknown terminal type \"nosuchterminal\""}},
        {25, 80, "", {"TERM", "not set"}},
        {25, 80, "dumb", {"cannot place the cursor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " " << c.term);
        Probe p(c.term, {}, c.rows, c.cols);
        // The start itself succeeds, since it reports only the fork. The refusal shows as status
        // 1; a probe that could not be executed would give 127.
        EXPECT_EQ(p.t.waitExit(), 1);
        for (const std::string& w : c.words)
            EXPECT_TRUE(p.t.waitForText(w, 500)) << p.t.screenText();
        EXPECT_FALSE(p.t.altScreen());
        // altScreen() tells only the state at the end; the raw output shows that the switch was
        // not sent even for a moment.
        EXPECT_EQ(p.t.output().find("\033[?1049h"), std::string::npos);
        EXPECT_TRUE(p.t.canonicalEcho());
    }
}

TEST(ConsoleE2e, TerminalRestoredOnEveryWayOut)
{
    // clang-format off
    struct Case {
        const char* name;
        char key;
        // Sent when key is 0. Status 3 shows that the signal ended the key wait and the probe left
        // by its own code; killed by SIGTERM it would give 128 + 15 = 143.
        int sig;
        int status;
    } cases[] = {
        {"close", 'q', 0, 0},         {"exit without close", 'x', 0, 4},
        {"SIGTERM", 0, SIGTERM, 3}, {"SIGHUP", 0, SIGHUP, 3},
        {"SIGINT", 0, SIGINT, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        ASSERT_TRUE(p.ready());
        // The modes must differ from the normal ones first, or the same check after the exit would
        // prove nothing.
        EXPECT_FALSE(p.t.canonicalEcho());
        if (c.key)
            p.t.send(std::string(1, c.key));
        else
            p.t.signal(c.sig);
        EXPECT_EQ(p.t.waitExit(), c.status);
        EXPECT_FALSE(p.t.altScreen());
        EXPECT_EQ(p.t.rowText(1).substr(0, 12), "PROBE BEFORE");
        EXPECT_TRUE(p.t.canonicalEcho());
    }
}

TEST(ConsoleE2e, TerminalGoneEndsTheKeyWait)
{
    Probe p;
    ASSERT_TRUE(p.ready());
    // This hangs up the terminal; getKey() then gives KEY_END and the probe ends with 3.
    p.t.closeMaster();
    EXPECT_EQ(p.t.waitExit(), 3);
}

TEST(ConsoleE2e, ResizeBelowTheScreenShowsANoticeThenRedraws)
{
    Probe p;
    ASSERT_TRUE(p.ready());
    p.t.resize(24, 80);
    ASSERT_TRUE(p.t.waitForText("80 x 24")) << p.t.screenText();
    EXPECT_TRUE(p.t.waitForText("Enlarge the window"));
    p.t.send("A");  // not taken while the screen cannot be shown
    p.t.pump(200, 100);
    p.t.resize(30, 90);
    ASSERT_TRUE(p.ready()) << p.t.screenText();
    EXPECT_EQ(p.t.screenText().find("Enlarge"), std::string::npos);
    // An A kept back and delivered after the enlargement would count as 1 here.
    EXPECT_EQ(p.keyCount(), 0u);
    // Sample B, attribute 0x01: the colours come back with the text.
    EXPECT_EQ(p.t.cell(3, 3).fg, 4);
    EXPECT_EQ(p.t.cell(25, 80).ch, "Z");
}

// A real fault in a program on the console, the stack's end among them:
// the terminal is given back, the fault hook runs, and the program ends by
// the fault's signal.
TEST(ConsoleE2e, AFaultGivesTheTerminalBackAndEndsByItsSignal)
{
    for (const char* key : {"F", "O"}) {
        SCOPED_TRACE(key);
        Probe p;
        ASSERT_TRUE(p.ready());
        p.t.send(key);
        EXPECT_EQ(p.t.waitExit(), 128 + SIGSEGV);
        p.t.pump(100, 50);
        EXPECT_FALSE(p.t.altScreen());
        EXPECT_TRUE(p.t.canonicalEcho());
        EXPECT_NE(p.t.output().find("FAULT HOOK"), std::string::npos) << p.t.screenText();
    }
}

TEST(ConsoleE2e, SuspendedConsoleReadsKeysOnTheNormalScreen)
{
    Probe p;
    ASSERT_TRUE(p.ready());
    p.t.send("s");
    ASSERT_TRUE(p.t.waitForText("SUSPENDED")) << p.t.screenText();
    EXPECT_FALSE(p.t.altScreen());
    // The normal screen is left again at once: read what was written.
    auto wrote = [&](const char* s) { return p.t.output().find(s) != std::string::npos; };
    p.t.send("y");
    ASSERT_TRUE(p.t.waitFor([&] { return wrote("KEY 79"); })) << p.t.output();
    EXPECT_FALSE(wrote("yKEY"));  // no echo
    ASSERT_TRUE(p.t.waitFor([&] { return p.t.altScreen(); }));
    EXPECT_TRUE(p.ready()) << p.t.screenText();
    EXPECT_EQ(p.t.cell(3, 3).fg, 4);
    EXPECT_FALSE(p.t.canonicalEcho());

    // A keypad key in application mode is one key there too.
    p.t.send("s");
    ASSERT_TRUE(p.t.waitFor([&] { return !p.t.altScreen(); }));
    p.t.send("\033Oj");
    ASSERT_TRUE(p.t.waitFor([&] { return wrote("KEY 2A"); })) << p.t.output();
    ASSERT_TRUE(p.t.waitFor([&] { return p.t.altScreen(); }));
}

TEST(ConsoleE2e, OnlyChangedCellsReachTheTerminal)
{
    Probe p;
    ASSERT_TRUE(p.ready());
    // Take in what is left of the first picture, so that it is not counted below.
    p.t.pump(100, 50);
    size_t before = p.t.bytesWritten();
    p.t.send("r");  // the whole screen cleared and drawn the same again
    p.t.pump(300, 150);
    // The texts of the picture alone are 33 characters, so this limit rules out a full redraw.
    EXPECT_LE(p.t.bytesWritten() - before, 20u);
    before = p.t.bytesWritten();
    EXPECT_EQ(p.keys("A", 1), "41");  // two short runs of cells change
    p.t.pump(100, 50);
    // before is also an offset into output(), so a failure prints just the bytes sent for this
    // key.
    EXPECT_LE(p.t.bytesWritten() - before, 60u) << testing::PrintToString(p.t.output().substr(before));
}

TEST(ConsoleE2e, ToneIsTheTerminalBell)
{
    Probe p;
    ASSERT_TRUE(p.ready());
    p.t.send("b");
    EXPECT_TRUE(p.t.waitFor([&] { return p.t.bells() == 1; }));
}

}  // namespace

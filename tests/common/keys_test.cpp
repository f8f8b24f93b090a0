// The key decoder: the sequences each terminal family sends, as PC keys;
// sequences not known dropped whole; the Escape delay.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "decode_keys.h"
#include "junk_sequences.h"

namespace {

struct Seq {
    std::string bytes;
    std::string codes;
};

void expectAll(const std::vector<Seq>& seqs)
{
    for (const Seq& s : seqs)
        EXPECT_EQ(decode(s.bytes), s.codes) << "bytes " << testing::PrintToString(s.bytes);
}

// The PC's scan codes of F1 to F12 alone, with Shift, with Ctrl, with Alt.
int fnScan(int i, int form)
{
    static const int base[4] = {0x3B, 0x54, 0x5E, 0x68};
    static const int high[4][2] = {{0x85, 0x86}, {0x87, 0x88}, {0x89, 0x8A}, {0x8B, 0x8C}};
    return i < 10 ? base[form] + i : high[form][i - 10];
}
enum { PLAIN, SHIFT, CTRL, ALT };

// xterm's modifier parameter m (2 to 8) as the PC form: Alt before Ctrl
// before Shift, as a PC keyboard reports them.
int formOf(int m)
{
    int bits = m - 1;
    return bits & 2 ? ALT : bits & 4 ? CTRL : bits & 1 ? SHIFT : PLAIN;
}

// The cursor and editing keys: the PC codes alone, with Ctrl and with Alt
// (Shift gives the plain key).
struct EditKey {
    const char* name;
    char letter;  // CSI/SS3 letter, or 0
    int tilde;    // CSI n ~, or 0
    int plain, ctrl, alt;
};
// clang-format off
const EditKey editKeys[] = {
    {"Up", 'A', 0, 0x48, 0x8D, 0x98},     {"Down", 'B', 0, 0x50, 0x91, 0xA0},
    {"Right", 'C', 0, 0x4D, 0x74, 0x9D},  {"Left", 'D', 0, 0x4B, 0x73, 0x9B},
    {"Home", 'H', 0, 0x47, 0x77, 0x97},   {"End", 'F', 0, 0x4F, 0x75, 0x9F},
    {"Ins", 0, 2, 0x52, 0x92, 0xA2},      {"Del", 0, 3, 0x53, 0x93, 0xA3},
    {"PgUp", 0, 5, 0x49, 0x84, 0x99},     {"PgDn", 0, 6, 0x51, 0x76, 0xA1},
};
// clang-format on

int editCode(const EditKey& k, int form) { return form == ALT ? k.alt : form == CTRL ? k.ctrl : k.plain; }

// The keypad in application mode, as the vt100 defined it and xterm, tmux
// and screen send it.
// clang-format off
const std::vector<Seq> appKeypad = {
    {"\033Ow", "00 47"}, {"\033Ox", "00 48"}, {"\033Oy", "00 49"}, {"\033Ot", "00 4B"},
    {"\033Ou", "00 4C"}, {"\033Ov", "00 4D"}, {"\033Oq", "00 4F"}, {"\033Or", "00 50"},
    {"\033Os", "00 51"}, {"\033Op", "00 52"}, {"\033On", "00 53"}, {"\033Om", "00 4A"},
    {"\033Ok", "00 4E"}, {"\033Ol", "00 4E"}, {"\033Oj", "2A"},    {"\033Oo", "2F"},
    {"\033OM", "0D"},    {"\033OX", "3D"},
};
// clang-format on

TEST(Keys, XtermAndTheTerminalsThatFollowIt)
{
    std::vector<Seq> seqs = appKeypad;
    // Cursor keys in normal and application mode, the editing keys, and
    // every modifier form of each.
    for (const EditKey& k : editKeys) {
        SCOPED_TRACE(k.name);
        std::string n = k.letter ? std::string(1, k.letter) : std::to_string(k.tilde);
        if (k.letter) {
            seqs.push_back({"\033[" + n, ext(k.plain)});
            seqs.push_back({"\033O" + n, ext(k.plain)});
        } else {
            seqs.push_back({"\033[" + n + "~", ext(k.plain)});
        }
        for (int m = 2; m <= 8; ++m) {
            std::string mod = std::to_string(m);
            std::string s = k.letter ? "\033[1;" + mod + n : "\033[" + n + ";" + mod + "~";
            seqs.push_back({s, ext(editCode(k, formOf(m)))});
        }
    }
    // F1 to F12 and their modifier forms (xterm's kf13 to kf63).
    const char* fn[12] = {"P", "Q", "R", "S", "15", "17", "18", "19", "20", "21", "23", "24"};
    for (int i = 0; i < 12; ++i) {
        bool letter = i < 4;
        std::string f = fn[i];
        seqs.push_back({letter ? "\033O" + f : "\033[" + f + "~", ext(fnScan(i, PLAIN))});
        for (int m = 2; m <= 8; ++m) {
            std::string mod = std::to_string(m);
            seqs.push_back({letter ? "\033[1;" + mod + f : "\033[" + f + ";" + mod + "~", ext(fnScan(i, formOf(m)))});
        }
    }
    // Older forms of modified F1 to F4, the keypad centre, Shift-Tab,
    // Backspace as xterm sends it, and Alt with letters and digits.
    // clang-format off
    seqs.insert(seqs.end(), {
        {"\033O2P", ext(0x54)}, {"\033O5S", ext(0x61)}, {"\033O1;3Q", ext(0x69)},
        {"\033[E", "00 4C"}, {"\033OE", "00 4C"}, {"\033[1;5E", "00 8F"},
        {"\033[Z", "00 0F"}, {"\x7f", "08"},
        {"\033k", "00 25"}, {"\033K", "00 25"}, {"\033q", "00 10"}, {"\033m", "00 32"},
        {"\0331", "00 78"}, {"\0330", "00 81"}, {"\033-", "00 82"}, {"\033=", "00 83"},
        {"\033;", "00 27"}, {"\033/", "00 35"}, {"\033]", "00 1B"}, {"\033\x7f", "00 0E"},
        {"\033\r", "00 1C"}, {"\033 ", "20"},
    });
    // clang-format on
    expectAll(seqs);
}

TEST(Keys, TmuxAndScreen)
{
    // As xterm, with Home and End in the vt220's places.
    // clang-format off
    expectAll({
        {"\033[1~", "00 47"}, {"\033[4~", "00 4F"}, {"\033[1;5H", "00 77"}, {"\033[1;5F", "00 75"},
        {"\033OA", "00 48"},  {"\033[1;5D", "00 73"}, {"\033[1;3C", "00 9D"}, {"\033[5;5~", "00 84"},
        {"\033[6;5~", "00 76"}, {"\033[23~", "00 85"}, {"\033[24;2~", "00 88"}, {"\033[Z", "00 0F"},
        {"\033Oy", "00 49"},  {"\033Oj", "2A"},
    });
    // clang-format on
}

TEST(Keys, LinuxConsole)
{
    // clang-format off
    std::vector<Seq> seqs = {
        {"\033[A", "00 48"},  {"\033[B", "00 50"},  {"\033[C", "00 4D"},  {"\033[D", "00 4B"},
        {"\033[1~", "00 47"}, {"\033[4~", "00 4F"}, {"\033[2~", "00 52"}, {"\033[3~", "00 53"},
        {"\033[5~", "00 49"}, {"\033[6~", "00 51"}, {"\033[G", "00 4C"},
        {"\033\t", "00 0F"},  {"\033[Z", "00 0F"},  {"\x1a", "1A"},       {"\x7f", "08"},
    };
    // clang-format on
    // F1 to F5 as CSI [ A to E, F6 to F12 as on a vt220; Shift with F3 to
    // F10 as F13 to F20.
    for (int i = 0; i < 5; ++i)
        seqs.push_back({std::string("\033[[") + char('A' + i), ext(fnScan(i, PLAIN))});
    const int tilde[] = {17, 18, 19, 20, 21, 23, 24};
    for (int i = 5; i < 12; ++i)
        seqs.push_back({"\033[" + std::to_string(tilde[i - 5]) + "~", ext(fnScan(i, PLAIN))});
    const int shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 2; i < 10; ++i)
        seqs.push_back({"\033[" + std::to_string(shifted[i - 2]) + "~", ext(fnScan(i, SHIFT))});
    expectAll(seqs);
}

TEST(Keys, Rxvt)
{
    std::vector<Seq> seqs = appKeypad;
    // F1 to F12 as CSI n ~, with ^ for Ctrl, $ for Shift and @ for both.
    const int tilde[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i) {
        std::string n = "\033[" + std::to_string(tilde[i]);
        seqs.push_back({n + "~", ext(fnScan(i, PLAIN))});
        seqs.push_back({n + "^", ext(fnScan(i, CTRL))});
        seqs.push_back({n + "@", ext(fnScan(i, CTRL))});
    }
    // clang-format off
    seqs.insert(seqs.end(), {
        {"\033[23$", ext(0x87)}, {"\033[24$", ext(0x88)}, {"\033[25~", ext(0x56)}, {"\033[34~", ext(0x5D)},
        {"\033[7~", "00 47"},  {"\033[8~", "00 4F"},  {"\033[7$", "00 47"},  {"\033[7^", "00 77"},
        {"\033[8^", "00 75"},  {"\033[2^", "00 92"},  {"\033[3^", "00 93"},  {"\033[3$", "00 53"},
        {"\033[5^", "00 84"},  {"\033[6^", "00 76"},  {"\033[6@", "00 76"},
        // Shift with a cursor key in lower case after CSI, Ctrl after SS3.
        {"\033[a", "00 48"},   {"\033[b", "00 50"},   {"\033[c", "00 4D"},   {"\033[d", "00 4B"},
        {"\033Oa", "00 8D"},   {"\033Ob", "00 91"},   {"\033Oc", "00 74"},   {"\033Od", "00 73"},
        // Alt: ESC before the whole sequence.
        {"\033\033[A", "00 98"}, {"\033\033[D", "00 9B"}, {"\033\033[11~", "00 68"}, {"\033\033[3~", "00 A3"},
    });
    // clang-format on
    expectAll(seqs);
}

TEST(Keys, Vt100AndVt220)
{
    std::vector<Seq> seqs = appKeypad;
    // clang-format off
    seqs.insert(seqs.end(), {
        {"\033OP", ext(0x3B)}, {"\033OQ", ext(0x3C)}, {"\033OR", ext(0x3D)}, {"\033OS", ext(0x3E)},
        {"\033OA", "00 48"},   {"\033[A", "00 48"},   {"\033[D", "00 4B"},   {"\033[1~", "00 47"},
        {"\033[4~", "00 4F"},  {"\033[2~", "00 52"},  {"\033[3~", "00 53"},  {"\033[5~", "00 49"},
        {"\033[6~", "00 51"},  {"\x08", "08"},
    });
    // clang-format on
    const int tilde[] = {17, 18, 19, 20, 21, 23, 24};
    for (int i = 5; i < 12; ++i)
        seqs.push_back({"\033[" + std::to_string(tilde[i - 5]) + "~", ext(fnScan(i, PLAIN))});
    expectAll(seqs);
}

TEST(Keys, SequencesNotKnownAreDroppedWholeAndTheNextByteIsItself)
{
    // Each followed by "d": the delete command must arrive as itself, once,
    // and nothing of the sequence may become a key.
    for (const char* s : unknownSequences)
        EXPECT_EQ(decode(std::string(s) + "d"), "-- 64") << testing::PrintToString(std::string(s));

    // Longer than any key, and still read to its end.
    EXPECT_EQ(decode("\033[" + std::string(200, '1') + "~d"), "-- 64");
    // Bracketed paste: the brackets go, the text between them stays.
    EXPECT_EQ(decode("\033[200~ab\033[201~"), "-- 61 62 --");
}

TEST(Keys, SequencesCutShortAreDroppedAndTheByteThatCutThemCounts)
{
    // clang-format off
    const Seq cases[] = {
        // Nothing more before the delay ran out.
        {"\033[1;", "--"}, {"\033[15", "--"}, {"\033O5", "--"}, {"\033[[", "--"}, {"\033[M!", "--"},
        // ESC [ and ESC O alone: Alt with that character.
        {"\033[", "00 1A"}, {"\033O", "00 18"},
        // Broken off by a byte that cannot go on a sequence.
        {"\033[1;5\033[A", "-- 00 48"}, {"\033[2\r", "-- 0D"}, {"\033O5\x7f", "-- 08"},
        {"\033[\x7f", "00 1A 08"}, {"\033[[\r", "-- 0D"},
    };
    // clang-format on
    for (const Seq& c : cases)
        EXPECT_EQ(decode(c.bytes), c.codes) << testing::PrintToString(c.bytes);
}

TEST(Keys, StringsATerminalSendsAreDroppedWholeWhereverTheyAreCut)
{
    for (const char* c : terminalStrings) {
        const std::string s = c;
        SCOPED_TRACE(testing::PrintToString(s));
        // Whole, and followed by a command: the string is one drop.
        EXPECT_EQ(decode(s + "d"), "-- 64");
        // Cut after each byte from its first byte of text on, by the delay
        // or by the ESC of what comes next: one drop, nothing of it a key.
        for (size_t n = 3; n < s.size(); ++n) {
            EXPECT_EQ(decode(s.substr(0, n)), "--") << "cut at " << n;
            EXPECT_EQ(decode(s.substr(0, n) + "\033[A"), "-- 00 48") << "cut at " << n;
        }
    }
    // ESC and the byte that begins a string, nothing more within the delay:
    // Alt with that key (an ESC ESC before it is Escape and that).
    // clang-format off
    expectAll({
        {"\033]", "00 1B"}, {"\033P", "00 19"}, {"\033_", "00 82"}, {"\033^", "00 7D"}, {"\033X", "00 2D"},
        {"\033\033]", "1B 00 1B"},
    });
    // clang-format on

    // The delay ends a string only when no byte comes for that long.
    KeyDecoder d(25);
    KeyEvent e;
    d.feed(0x1B, 1000);
    d.feed(']', 1010);
    d.tick(1034);
    EXPECT_FALSE(d.next(e));
    d.feed('1', 1034);  // a slow terminal's reply, byte by byte
    for (int t = 1050; t < 1500; t += 20)
        d.feed('1', t);
    EXPECT_FALSE(d.next(e));
    d.tick(1514);
    EXPECT_FALSE(d.next(e));
    d.tick(1515);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::DROPPED);
    EXPECT_FALSE(d.next(e));
    // Alt-] typed, then a key after the delay: Alt-], and the key itself.
    d.feed(0x1B, 2000);
    d.feed(']', 2001);
    d.feed('d', 2040);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::EXTENDED);
    EXPECT_EQ(e.code, 0x1B);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.code, 'd');
}

TEST(Keys, PlainBytes)
{
    // clang-format off
    expectAll({
        {"\x7f", "08"}, {"\x08", "08"}, {"\r", "0D"}, {"\n", "0D"}, {"\t", "09"},
        {std::string(1, '\0'), "00 03"}, {"\x03", "03"}, {"\x1a", "1A"}, {"A~ ", "41 7E 20"},
        {"\xc3\xa9", "C3 A9"},
        // Escape twice is Escape twice; Escape before a control byte is
        // Escape and that byte.
        {"\033\033", "1B 1B"}, {"\033\033\033", "1B 1B 1B"}, {"\033\033k", "1B 00 25"}, {"\033\x03", "1B 03"},
    });
    // clang-format on
}

TEST(Keys, EscapeAloneWaitsForTheDelayAndNoLonger)
{
    KeyDecoder d(25);
    KeyEvent e;
    d.feed(0x1B, 1000);
    EXPECT_EQ(d.deadline(), 1025);
    d.tick(1024);
    EXPECT_FALSE(d.next(e));
    d.tick(1025);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::CHAR);
    EXPECT_EQ(e.code, 0x1B);
    EXPECT_EQ(d.deadline(), -1);

    // A sequence whose bytes each come within the delay is one key ...
    d.feed(0x1B, 2000);
    d.feed('[', 2020);
    d.feed('A', 2040);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::EXTENDED);
    EXPECT_EQ(e.code, 0x48);
    EXPECT_FALSE(d.next(e));

    // ... and an Escape whose next byte comes later is Escape and that byte.
    d.feed(0x1B, 3000);
    d.feed('d', 3030);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.code, 0x1B);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::CHAR);
    EXPECT_EQ(e.code, 'd');

    // A sequence that stops short is dropped once its delay is over.
    d.feed(0x1B, 4000);
    d.feed('[', 4001);
    d.feed('1', 4002);
    d.tick(4026);
    EXPECT_FALSE(d.next(e));  // each byte restarts the delay
    d.tick(4027);
    ASSERT_TRUE(d.next(e));
    EXPECT_EQ(e.kind, KeyEvent::DROPPED);
    EXPECT_EQ(d.deadline(), -1);
}

}  // namespace

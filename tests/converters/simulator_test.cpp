// What the converters write, read by the real IBM 1620 simulator (i1620 of
// Debian's simh): a card deck in the simulator's glyphs read with RA and RN
// gives the 1620 codes of its characters, and a tape with a leader read
// through dovrin and miltra loads as the original does.
#include "chartab.h"
#include "program_test.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

bool haveSimulator() { return !findInPath("i1620").empty(); }

// One 1620 instruction: operation, P and Q address, as twelve digits.
std::string instr(int op, int p, int q)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d%05d%05d", op, p, q);
    return b;
}

const int RN = 36, RA = 37, WA = 39, H = 48;
const int CARD_READER = 500, CARD_PUNCH = 400, TAPE_READER = 300;  // the Q address of the device

class Simulator : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (!haveSimulator())
            GTEST_SKIP() << "needs the IBM 1620 simulator i1620 (Debian package simh)";
    }

    // Deposit the program at 0, attach `file` to `unit`, run, and dump the
    // memory ranges. Returns the simulator's output; mem gets address to the
    // stored value (flag 0x10 and digit).
    // `data` is deposited too, address and digit.
    std::string runProgram(const std::vector<std::string>& program, const std::string& unit, const std::string& file,
                           const std::vector<std::pair<int, int>>& dumps, std::map<int, int>& mem,
                           const std::vector<std::pair<int, int>>& data = {})
    {
        std::ostringstream sim;
        sim << "attach " << unit << " " << file << "\n";
        int addr = 0;
        for (const std::string& in : program)
            for (char d : in)
                sim << "d " << addr++ << " " << d << "\n";
        for (auto& d : data)
            sim << "d " << d.first << " " << d.second << "\n";
        sim << "go 0\n";
        for (auto& d : dumps)
            sim << "ex " << d.first << "-" << d.second << "\n";
        sim << "quit\n";
        std::ofstream(at("run.sim")) << sim.str();
        Command i1620 = command(findInPath("i1620"), {"run.sim"});
        i1620.limitMs = 30000;
        RunResult r = ::runProgram(i1620);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            int a;
            unsigned v;
            if (std::sscanf(line.c_str(), "%d:\t%x", &a, &v) == 2)
                mem[a] = static_cast<int>(v);
        }
        return r.out;
    }

    // The simulator's version line, "V3.8-1" for instance.
    std::string version()
    {
        std::ofstream(at("v.sim")) << "quit\n";
        Command i1620 = command(findInPath("i1620"), {"v.sim"});
        i1620.limitMs = 30000;
        RunResult r = ::runProgram(i1620);
        size_t v = r.out.find(" V");
        return v == std::string::npos ? "" : r.out.substr(v + 1, r.out.find_first_of(" \n", v + 1) - v - 1);
    }
};

// The 1620's two-digit alphameric code of each of our display characters.
std::map<char, int> alphamericCodes()
{
    // clang-format off
    std::map<char, int> c = {
        {' ', 0x00}, {'.', 0x03}, {')', 0x04}, {'+', 0x10}, {'$', 0x13}, {'*', 0x14}, {'-', 0x20},
        {'/', 0x21}, {',', 0x23}, {'(', 0x24}, {'=', 0x33}, {'@', 0x34},
        {'~', 0x50}, {'#', 0x0A}, {'"', 0x5A}, {'%', 0x0F}, {'&', 0x5F},  // the marks and flagged zero
    };
    // clang-format on
    for (int i = 0; i < 9; ++i) {
        c['A' + i] = 0x41 + i;
        c['J' + i] = 0x51 + i;
    }
    for (int i = 0; i < 8; ++i)
        c['S' + i] = 0x62 + i;
    for (int i = 0; i < 10; ++i)
        c['0' + i] = 0x70 + i;
    return c;
}

// A column read numerically: the sum of its digit rows, flagged by row 11.
int numericCode(const std::string& punches)
{
    int digit = 0, flag = 0;
    std::istringstream rows(punches);
    std::string r;
    while (std::getline(rows, r, '-')) {
        if (r == "11")
            flag = 0x10;
        else if (r != "12" && r != "0" && r != "none")
            digit += std::stoi(r);
    }
    return flag | digit;
}

// A binary card of the given characters (blank columns after them).
std::string binaryCard(const std::string& chars)
{
    std::string c;
    for (size_t i = 0; i < 80; ++i) {
        const CharRow* r = i < chars.size() ? rowOfChar(chars[i]) : rowOfChar(' ');
        unsigned w = (r->upper & 0x3F) << 10 | (r->lower & 0x3F) << 4;
        c += char(w & 0xFF);
        c += char(w >> 8);
    }
    return c;
}

TEST_F(Simulator, CardDeckInItsGlyphsReadsWithRaAndRn)
{
    // Every character with a glyph there, on two cards in two orders.
    std::string chars;
    for (const CharRow& r : CHAR_TABLE)
        if (!r.secondCode && r.display != '^')
            chars += r.display;
    std::string cards[2] = {chars, std::string(chars.rbegin(), chars.rend())};
    for (std::string& c : cards)
        c += std::string(80 - c.size(), ' ');
    writeBytes(at("deck.bin"), [&] {
        std::string b = binaryCard(cards[0]) + binaryCard(cards[1]);
        return Bytes(b.begin(), b.end());
    }());
    RunResult k = run("korvel", {"--simulator", "deck.bin", "deck.sim"});
    ASSERT_EQ(k.status, 0) << k.out << k.err;
    EXPECT_EQ(k.err, "");

    // The simulator of Debian's simh 3.x reads "}" and """ the other way round
    // (later ones and the real decks as we write them).
    bool swapped = version().rfind("V3.", 0) == 0;
    std::map<char, int> alpha = alphamericCodes();
    if (swapped)
        std::swap(alpha['%'], alpha['&']);

    std::map<int, int> mem;
    std::string out = runProgram({instr(RA, 1001, CARD_READER), instr(RA, 1161, CARD_READER), instr(H, 0, 0)}, "cdr",
                                 "deck.sim", {{1000, 1319}}, mem);
    EXPECT_NE(out.find("HALT instruction"), std::string::npos) << out;
    for (int c = 0; c < 2; ++c) {
        for (int col = 0; col < 80; ++col) {
            int a = 1000 + 160 * c + 2 * col;
            int got = (mem[a] & 0x0F) << 4 | (mem[a + 1] & 0x0F);
            EXPECT_EQ(got, alpha[cards[c][col]])
                << "RA card " << c + 1 << " column " << col + 1 << " '" << cards[c][col] << "'";
        }
    }

    mem.clear();
    out = runProgram({instr(RN, 2000, CARD_READER), instr(RN, 2080, CARD_READER), instr(H, 0, 0)}, "cdr", "deck.sim",
                     {{2000, 2159}}, mem);
    EXPECT_NE(out.find("HALT instruction"), std::string::npos) << out;
    for (int c = 0; c < 2; ++c) {
        for (int col = 0; col < 80; ++col) {
            char ch = cards[c][col];
            int want = numericCode(rowOfChar(ch)->punches);
            // The 3.x simulator also flags the "." (12-3-8) it reads numerically.
            if (swapped && (ch == '%' || ch == '&' || ch == '.'))
                want ^= 0x10;
            EXPECT_EQ(mem[2000 + 80 * c + col], want)
                << "RN card " << c + 1 << " column " << col + 1 << " '" << ch << "'";
        }
    }
}

// The simulator punches a blank card as an empty line: a deck it punched with
// a blank card between two others keeps all three cards through zandle -s,
// and korvel -s gives a deck the simulator reads back as it punched it.
TEST_F(Simulator, BlankCardItPunchedStaysACard)
{
    // A at 3000, nothing (blanks) at 3200, B at 3400; punched in that order.
    std::map<int, int> mem;
    std::string out = runProgram(
        {instr(WA, 3001, CARD_PUNCH), instr(WA, 3201, CARD_PUNCH), instr(WA, 3401, CARD_PUNCH), instr(H, 0, 0)}, "cdp",
        "punched.cd", {}, mem, {{3000, 4}, {3001, 1}, {3400, 4}, {3401, 2}});
    EXPECT_NE(out.find("HALT instruction"), std::string::npos) << out;
    std::string punched = get("punched.cd");
    ASSERT_NE(punched.find("\n\n"), std::string::npos) << "the simulator punched no empty line: " << punched;

    RunResult r = run("zandle", {"-s", "punched.cd", "deck.crd"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  Lines processed: 3\n"), std::string::npos) << r.out;
    const std::string blank(160, '@');
    EXPECT_EQ(get("deck.crd"),
              "$COLUMN_BINARY\r\nd@" + blank.substr(2) + "\r\n" + blank + "\r\nb@" + blank.substr(2) + "\r\n$END\r\n");

    r = run("korvel", {"-s", "deck.crd", "back.cd"});
    ASSERT_EQ(r.status, 0) << r.err;
    mem.clear();
    out = runProgram(
        {instr(RA, 1001, CARD_READER), instr(RA, 1161, CARD_READER), instr(RA, 1321, CARD_READER), instr(H, 0, 0)},
        "cdr", "back.cd", {{1000, 1479}}, mem);
    EXPECT_NE(out.find("HALT instruction"), std::string::npos) << out;
    for (int c = 0; c < 3; ++c)
        for (int col = 0; col < 80; ++col) {
            int a = 1000 + 160 * c + 2 * col;
            int got = (mem[a] & 0x0F) << 4 | (mem[a + 1] & 0x0F);
            int want = col == 0 && c == 0 ? 0x41 : col == 0 && c == 2 ? 0x42 : 0x00;
            EXPECT_EQ(got, want) << "card " << c + 1 << " column " << col + 1;
        }
}

TEST_F(Simulator, TapeWithALeaderLoadsAsTheOriginalAfterDovrinAndMiltra)
{
    // A numeric record (digits, flagged digits, a record mark, a frame rubbed
    // out in it) and an alphameric one, between a tape-feed leader and trailer.
    std::string numeric = "3400000001023900500001004800000000004900402000J2345-00045K", alpha = "HELLO, WORLD.";
    Bytes tape(30, 0x7F);
    for (char c : numeric)
        tape.push_back(rowOfChar(c)->code);
    tape.insert(tape.begin() + 40, 0x7F);
    tape.push_back(0x2A);  // record mark
    tape.push_back(0x80);
    for (char c : alpha)
        tape.push_back(rowOfChar(c)->code);
    tape.push_back(0x80);
    tape.insert(tape.end(), 20, 0x7F);
    writeBytes(at("orig.pt"), tape);

    RunResult r = run("dovrin", {"orig.pt", "tape.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Tape-feed frames passed over: 51\n"), std::string::npos) << r.out;
    r = run("miltra", {"tape.asc", "back.pt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at("back.pt")).size(), tape.size() - 51);

    const std::vector<std::string> program = {instr(RN, 1000, TAPE_READER), instr(RA, 2001, TAPE_READER),
                                              instr(H, 0, 0)};
    std::map<int, int> orig, back;
    std::string o = runProgram(program, "ptr", "orig.pt", {{1000, 1099}, {2000, 2039}}, orig);
    std::string b = runProgram(program, "ptr", "back.pt", {{1000, 1099}, {2000, 2039}}, back);
    EXPECT_NE(o.find("HALT instruction"), std::string::npos) << o;
    EXPECT_NE(b.find("HALT instruction"), std::string::npos) << b;
    EXPECT_EQ(orig.size(), 140u);
    EXPECT_EQ(back, orig);
    EXPECT_EQ(orig[1000], 3);
    EXPECT_EQ(orig[1000 + numeric.size()], 0x0A) << "the record mark read after the digits";
}

// A frame whose text punches back as another frame changes what the
// simulator loads: dovrin counts such frames, and the simulator shows the
// difference at exactly those places.
TEST_F(Simulator, FramesThatDoNotSurviveARoundTripAreCounted)
{
    // Digits with two frames 0x7A among them, as on a real diagnostic tape.
    Bytes tape;
    for (char c : std::string("12345"))
        tape.push_back(rowOfChar(c)->code);
    tape.push_back(0x7A);
    for (char c : std::string("678"))
        tape.push_back(rowOfChar(c)->code);
    tape.push_back(0x7A);
    tape.push_back(rowOfChar('9')->code);
    tape.push_back(0x80);
    writeBytes(at("orig.pt"), tape);

    RunResult r = run("dovrin", {"orig.pt", "tape.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "dovrin: 2 frames whose text punches back as another frame; first: frame 6 (0x7A, back as 0x4A)\n");
    r = run("miltra", {"tape.asc", "back.pt"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<std::string> program = {instr(RN, 1000, TAPE_READER), instr(H, 0, 0)};
    std::map<int, int> orig, back;
    runProgram(program, "ptr", "orig.pt", {{1000, 1011}}, orig);
    runProgram(program, "ptr", "back.pt", {{1000, 1011}}, back);
    ASSERT_EQ(orig.size(), 12u);
    std::vector<int> differ;
    for (auto& m : orig)
        if (back[m.first] != m.second)
            differ.push_back(m.first);
    EXPECT_EQ(differ, std::vector<int>({1005, 1009}));
}

}  // namespace

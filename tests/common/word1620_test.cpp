// Frames read as 1620 digits, instructions decoded from them, and the rows
// the editor's instruction format and brasco's listing share.
#include "frames1620.h"
#include "word1620.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Codes of readDigit from a picture: digits, a to j the flagged digits 0 to
// 9, # a record mark, % a group mark, @ a numeric blank, ? a non-numeric
// frame; blanks are left out.
std::vector<uint8_t> codes(const std::string& s)
{
    std::vector<uint8_t> c;
    for (uint8_t f : numericFrames(s))
        c.push_back(readDigit(f));
    return c;
}

std::string decoded(const std::string& picture)
{
    std::vector<uint8_t> c = codes(picture);
    Decoded d = decodeWord(c.data(), static_cast<int>(c.size()));
    if (!d.valid)
        return "(data)";
    std::string s = d.mnemonic;
    if (d.operands[0])
        s += std::string(" ") + d.operands;
    if (d.feature[0])
        s += std::string(" [") + d.feature + "]";
    return s;
}

}  // namespace

TEST(Word1620, FramesReadAsDigits)
{
    // clang-format off
    struct Case { uint8_t frame; uint8_t code; char glyph; };
    const Case cases[] = {
        {0x20, 0, '0'}, {0x01, 1, '1'}, {0x13, 3, '3'}, {0x19, 9, '9'},
        {0x40, WD_FLAG | 0, '-'}, {0x70, WD_FLAG | 0, '-'}, {0x51, WD_FLAG | 1, 'J'}, {0x49, WD_FLAG | 9, 'R'},
        {0x2A, WD_RM, '#'}, {0x4A, WD_FLAG | WD_RM, '"'}, {0x7A, WD_FLAG | WD_RM, '"'},
        {0x2F, WD_GM, '%'}, {0x4F, WD_FLAG | WD_GM, '&'}, {0x1C, WD_NB, '@'}, {0x4C, WD_FLAG | WD_NB, '*'},
        {0x7F, WD_FEED, '~'}, {0xFF, WD_FEED, '~'}, {0x80, WD_EL, ';'},
        // a digit without its check hole, an alphameric letter, E with a digit
        {0x03, WD_NONNUM, '?'}, {0x61, WD_NONNUM, '?'}, {0x81, WD_NONNUM, '?'}, {0x10, WD_NONNUM, '?'},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(readDigit(c.frame), c.code) << std::hex << int(c.frame);
        EXPECT_EQ(digitGlyph(readDigit(c.frame)), c.glyph) << std::hex << int(c.frame);
    }
}

TEST(Word1620, DecodesInstructions)
{
    // clang-format off
    struct Case { const char* what; const char* digits; const char* want; };
    const Case cases[] = {
        {"two addresses", "21 00100 00300", "A 00100,00300"},
        {"immediate, its Q7 field mark implied", "16 00100 a0005", "TFM 00100,00005"},
        {"immediate, a field mark on Q8", "16 00100 0a005", "TFM 00100,00005,8"},
        {"immediate, negative", "11 00100 0000e", "AM 00100,-00004"},
        {"indirect P and Q", "21 0010a 0030a", "A -00100,-00300"},
        {"indexed P (P3 and P5) and Q (Q9)", "21 0a0b0 00a0d", "A 00010(5),-00003(2)"},
        {"flags elsewhere: a third operand", "cb a0100 a0300", "A 00100,00300,0127"},
        {"flag on Q10 and Q11 of a code", "36 01234 003aa", "RNPT 01234,1011"},
        {"BXM: Q8-Q10 name a register", "62 00100 00b00", "BXM 00100,00100(2) [IX]"},
        {"implied Q: paper tape", "36 00024 00300", "RNPT 00024"},
        {"implied Q: indicator", "46 01392 01200", "BE 01392"},
        {"implied Q, P not used", "34 00000 00102", "RCTY"},
        {"implied Q of BS", "60 00100 00000", "BSNX 00100 [II]"},
        {"an unused operand that is not zero", "49 01234 00001", "B 01234,00001"},
        {"an unused operand that is zero", "41 00000 00000", "NOP"},
        {"special features", "01 00100 00200", "FADD 00100,00200 [FP]"},
        {"", "29 00100 00200", "D 00100,00200 [DIV]"},
        {"", "94 00100 00200", "CPLF 00100,00200 [BC]"},
        {"", "71 00100 00200", "MF 00100,00200 [EDT]"},
        {"a record mark and a group mark in operands", "26 001%0 0#300", "TF 001%0,0#300"},
        {"invalid codes", "99 00000 00000", "(data)"},
        {"", "04 00100 00200", "(data)"},
        {"a mark in the operation", "#6 00100 00200", "(data)"},
        {"a non-numeric frame", "21 001?0 00200", "(data)"},
        {"a 7-digit B", "49 01392", "B 01392"},
        {"B short of its P", "49 0139", "(data)"},
        {"a 2-digit H", "48", "H"},
        {"a short A", "21 00100 0030", "(data)"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.digits), c.want) << c.what << ": " << c.digits;
}

TEST(Word1620, AlphamericPairs)
{
    std::vector<uint8_t> c = codes("414243 007071");
    EXPECT_EQ(alphamericPairs(c.data(), 12), "ABC 01");
    c = codes("000000000000");
    EXPECT_EQ(alphamericPairs(c.data(), 12), "");  // six blanks
    c = codes("414243 003071");
    EXPECT_EQ(alphamericPairs(c.data(), 12), "");  // 30 is no letter, digit or blank
}

namespace {

std::vector<std::string> rowsOf(const std::vector<uint8_t>& f, RecordShape s)
{
    std::vector<std::string> out;
    long at = 0, digit = 0, n = static_cast<long>(f.size());
    while (at < n) {
        WordRow r = nextRow(f.data() + at, at, n - at, digit, s);
        RowText t;
        drawRow(f.data() + at, r, digit, s, t);
        out.push_back(std::string(t.text, static_cast<size_t>(t.len)));
        at += r.frames;
        digit += r.digits;
    }
    return out;
}

}  // namespace

TEST(Word1620, RowsOfARecord)
{
    // A leader, a program at 00024 with a frame of tape feed inside an
    // instruction, a short last row; the glyphs, columns and notes.
    std::vector<uint8_t> f = numericFrames("~~~~ 3600024 00300 16001~00 a000e 49013");
    f.push_back(0x80);
    std::vector<std::string> rows = rowsOf(f, RecordShape{false, 0, 24});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], line({{7, "~~~~"}, {72, "4 feed"}}));
    EXPECT_EQ(rows[1], line({{1, "00024"}, {7, "36 00024 00300"}, {25, "RNPT"}, {30, "00024"}}));
    EXPECT_EQ(rows[2], line({{1, "00036"}, {7, "16 001~00 -000M"}, {25, "TFM"}, {30, "00100,-00004"}}));
    EXPECT_EQ(rows[3], line({{1, "00048"}, {7, "49 013;"}, {69, "5 dig"}}));

    // The grid at digit 3: the three digits before it make a row of their
    // own, and an odd address is noted.
    f = numericFrames("123 4900025");
    rows = rowsOf(f, RecordShape{false, 3, 0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], line({{1, "00000"}, {7, "12 3"}, {69, "3 dig"}}));
    EXPECT_EQ(rows[1], line({{1, "00003"}, {7, "49 00025"}, {25, "B"}, {30, "00025"}, {69, "odd 7 dig"}}));

    // Text: a title punched in alphameric code, one frame in four or more
    // non-numeric.
    f = {0x64, 0x79, 0x61, 0x67, 0x80};  // D I A G, EL
    ASSERT_TRUE(isTextRecord(f.data(), 5));
    rows = rowsOf(f, RecordShape{true, 0, 0});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], line({{1, "00000"}, {7, "DIAG;"}, {72, "text"}}));
}

// Rows found backwards, from any row to the one before it, are the rows
// found forwards from the record's start, whatever the tape feed, the grid
// and the kind of record.
TEST(Word1620, RowsBackwardsAreRowsForwards)
{
    std::mt19937 rng(1620);
    const uint8_t pool[] = {0x20, 0x01, 0x49, 0x2A, 0x7F, 0x7F, 0x61, 0x13};
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> f(rng() % 300);
        int feedBias = static_cast<int>(rng() % 3);
        for (uint8_t& x : f)
            x = rng() % 4 < static_cast<unsigned>(feedBias) ? 0x7F : pool[rng() % 8];
        if (rng() % 2)
            f.push_back(0x80);
        const long n = static_cast<long>(f.size());
        RecordShape s = {isTextRecord(f.data(), n), static_cast<int>(rng() % 12), 0};
        std::vector<long> starts, digits;
        long at = 0, digit = 0;
        while (at < n) {
            starts.push_back(at);
            digits.push_back(digit);
            WordRow r = nextRow(f.data() + at, at, n - at, digit, s);
            ASSERT_GT(r.frames, 0);
            at += r.frames;
            digit += r.digits;
        }
        // from the end of the record, then from each row start
        for (size_t i = starts.size(); i > 0; --i) {
            long p = i == starts.size() ? n : starts[i];
            long d = i == starts.size() ? digit : digits[i];
            RowBack b = rowBefore(f.data(), f.data() + n, f.data() + p, d, s);
            ASSERT_EQ(p - b.frames, starts[i - 1]) << "trial " << trial << " row " << i - 1;
            ASSERT_EQ(d - b.digits, digits[i - 1]) << "trial " << trial << " row " << i - 1;
        }
    }
}

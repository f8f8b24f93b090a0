// The code tables, entry by entry, against the character table.
#include "chartab.h"
#include "codes.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// The reference rows themselves: channels and parity agree with the code,
// punches with the column-binary pair.
TEST(CharTable, RowsAreConsistent)
{
    // A letter's position here is the shift from 0x40, so the order must not change: "C 2 1" gives
    // 0x10 + 0x02 + 0x01 = 0x13.
    const char* chanNames = "XOC8421";
    for (const CharRow& r : CHAR_TABLE) {
        int bits = 0;
        std::istringstream ch(r.channels);
        for (std::string c; ch >> c;)
            bits |= 0x40 >> (std::string(chanNames).find(c));
        EXPECT_EQ(bits, r.code) << r.channels;
        // A code punches an odd number of channels; 0x13 has three.
        EXPECT_TRUE(__builtin_popcount(r.code) & 1) << std::hex << int(r.code);

        // upper: 12 11 0 1 2 3 in 0x20..0x01; lower: 4 5 6 7 8 9 in 0x20..0x01
        int up = 0x40, lo = 0x40;
        // With an empty string the loop never runs, so a blank column keeps the bare 0x40, 0x40.
        std::istringstream pu(std::string(r.punches) == "none" ? "" : r.punches);
        for (std::string row; std::getline(pu, row, '-');) {
            static const char* order[] = {"12", "11", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
            int k = 0;
            while (row != order[k])
                ++k;
            // The first six names fall in upper, the rest in lower. For "0-3-8", k is 2, 5 and 10,
            // which gives upper 0x49 and lower 0x42.
            if (k < 6)
                up |= 0x20 >> k;
            else
                lo |= 0x20 >> (k - 6);
        }
        EXPECT_EQ(up, r.upper) << r.punches;
        EXPECT_EQ(lo, r.lower) << r.punches;
    }
}

TEST(CodeTables, T1HoldsTheListedPatterns)
{
    struct Pat {
        int ch;
        int share;
    };
    // Upper shares are multiples of 11 and lower ones run from 1 to 10, so no two pairs share a
    // sum: 0x0A with 0x42 gives 77 + 3 = 80, the index of "#".
    const Pat upper[] = {{0x00, 11},  {0x01, 22},  {0x02, 33},  {0x04, 44},  {0x08, 55},  {0x09, 66},
                         {0x0A, 77},  {0x0C, 88},  {0x10, 99},  {0x11, 110}, {0x12, 121}, {0x14, 132},
                         {0x18, 143}, {0x20, 154}, {0x21, 165}, {0x22, 176}, {0x24, 187}, {0x28, 198}};
    const Pat lower[] = {{0x40, 1}, {0x41, 2}, {0x42, 3}, {0x44, 4}, {0x46, 5},
                         {0x48, 6}, {0x4A, 7}, {0x50, 8}, {0x60, 9}, {0x62, 10}};
    int want[128] = {};
    for (const Pat& p : upper)
        want[p.ch] = p.share;
    for (const Pat& p : lower)
        want[p.ch] = p.share;
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(T1[i], want[i]) << "T1[" << i << "]";
}

TEST(CodeTables, T2MapsIndexesToCodes)
{
    // Indexes that belong to no punch combination must hold 0.
    int want[210] = {};
    for (const CharRow& r : CHAR_TABLE)
        want[r.index] = r.code;
    want[INDEX_12_0] = 0x20;
    for (int i = 0; i <= 209; ++i)
        EXPECT_EQ(T2[i], want[i]) << "T2[" << i << "]";
}

TEST(CodeTables, T3MapsCodesToPairs)
{
    // The upper bytes fill the first 128 entries and the lower bytes the next 128. Code 0x61 has
    // 0x64 at 97 and 0x40 at 225; a code without a row has 0x3F, a question mark, in both halves.
    for (int code = 0; code < 128; ++code) {
        const CharRow* r = rowOfCode(code);
        EXPECT_EQ(T3[code], r ? r->upper : 0x3F) << "code " << code;
        EXPECT_EQ(T3[128 + code], r ? r->lower : 0x3F) << "code " << code;
    }
    EXPECT_EQ(T3[256], 0);
}

TEST(CodeTables, T4MapsCodesToCharacters)
{
    for (int code = 0; code < 128; ++code) {
        const CharRow* r = rowOfCode(code);
        char want = r ? r->display : '?';
        EXPECT_EQ(card::T4[code], want) << "code " << code;
        EXPECT_EQ(tape::T4[code], want) << "code " << code;
    }
    EXPECT_EQ(card::T4[128], 0);
    // Only the tape table goes on to 0x80, so its closing zero comes one entry later.
    EXPECT_EQ(tape::T4[128], ';');
    EXPECT_EQ(tape::T4[129], 0);
}

TEST(CodeTables, T5MapsCharactersToCodes)
{
    for (int c = 0; c < 128; ++c) {
        const CharRow* r = rowOfChar(c);
        int want = r ? r->code : 0;
        EXPECT_EQ(card::T5[c], want) << "char " << c;
        EXPECT_EQ(tape::T5[c], c == ';' ? 0x80 : want) << "char " << c;
    }
}

// The lookups over every byte value, masking and undefined forms included.
TEST(CodeLookups, EveryColumnToCharacter)
{
    for (int u = 0; u < 256; ++u) {
        for (int l = 0; l < 256; ++l) {
            // The two top bits of upper are ignored, but lower loses just its highest. So 0xC4,
            // 0xC0 reads as 0x44, 0x40, which is "1", while a lower byte under 0x40 matches no
            // row.
            int up = (u & 0x3F) | 0x40, lo = l & 0x7F;
            char want = '?';
            if (const CharRow* r = rowOfPair(up, lo))
                want = r->display;
            else if (up == COL_12_0_UPPER && lo == COL_12_0_LOWER)
                want = '0';
            // ASSERT stops at the first mismatch, where EXPECT could report up to 65,536.
            ASSERT_EQ(colToChar(u, l), want) << std::hex << u << " " << l;
        }
    }
}

TEST(CodeLookups, EveryCharacterToColumnAndFrame)
{
    for (int c = 0; c < 256; ++c) {
        const CharRow* r = rowOfChar(c & 0x7F);
        uint8_t up, lo;
        charToCol(c, up, lo);
        EXPECT_EQ(up, r ? r->upper : '?') << c;
        EXPECT_EQ(lo, r ? r->lower : '?') << c;
        // A character without a code becomes frame 0 on tape, but two question marks on a card.
        EXPECT_EQ(charToFrame(c), (c & 0x7F) == ';' ? 0x80 : r ? r->code : 0) << c;
    }
}

TEST(CodeLookups, EveryFrameToCharacter)
{
    for (int f = 0; f < 256; ++f) {
        // The frame is not masked: 0x61 is "A", but 0xE1 has no row and reads as a question mark.
        const CharRow* r = rowOfCode(f);
        EXPECT_EQ(frameToChar(f), f == 0x80 ? ';' : r ? r->display : '?') << f;
    }
}

}  // namespace

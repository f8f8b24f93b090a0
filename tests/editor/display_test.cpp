// The display routines, one frame at a time, characters and attributes.
#include "codes.h"
#include "editor_fixture.h"

namespace {

class Display : public EditorTest {
protected:
    // Draw the frames at the top left through one routine of the table.
    void draw(int fmt, int slot, const std::vector<uint8_t>& frames)
    {
        mc.band(1, CON_ROWS);
        mc.clearScreen();
        mc.gotoXY(1, 1);
        for (uint8_t f : frames)
            outcvt[fmt][slot](static_cast<char>(f));
    }
    std::string shown(int width) { return mc.row(1).substr(0, static_cast<size_t>(width)); }
    uint8_t attrAt(int x) { return mc.cell(x, 1).ch ? mc.cell(x, 1).attr : 0; }
};

const uint8_t NORM = 0x07, FLAG = 0x01;

struct OneFrame {
    uint8_t frame;
    int fmt;
    char ch;
    uint8_t attr;
};

TEST_F(Display, OneCharacterFormats)
{
    // clang-format off
    const OneFrame cases[] = {
        // numeric
        {0x00, 1, '?', NORM}, {0xFF, 1, '?', FLAG}, {0x7F, 1, '~', NORM}, {0x40, 1, '0', FLAG},
        {0x70, 1, 'O', FLAG}, {0x7A, 1, '#', FLAG}, {0x2A, 1, '#', NORM}, {0x1C, 1, '@', NORM},
        {0x80, 1, ';', NORM}, {0x10, 1, ' ', NORM}, {0x91, 1, '1', NORM}, {0x20, 1, '0', NORM},
        {0x19, 1, '9', NORM}, {0x49, 1, '9', FLAG}, {0x31, 1, '?', NORM}, {0x1A, 1, '?', NORM},
        {0x13, 1, '3', NORM}, {0x03, 1, '?', NORM},
        // alphameric: table characters, letters by zone, "?" otherwise
        {0xFF, 3, '?', NORM}, {0x40, 3, '-', NORM}, {0x70, 3, '+', NORM}, {0x7A, 3, '?', NORM},
        {0x61, 3, 'A', NORM}, {0x51, 3, 'J', NORM}, {0x32, 3, 'S', NORM}, {0x21, 3, 'R', NORM},
        {0x69, 3, 'I', NORM}, {0x59, 3, 'R', NORM}, {0x39, 3, 'Z', NORM}, {0x07, 3, '7', NORM},
        {0x6B, 3, '.', NORM}, {0x80, 3, ';', NORM}, {0x7F, 3, '~', NORM}, {0x10, 3, ' ', NORM},
        {0x20, 3, '0', NORM}, {0x2A, 3, '#', NORM}, {0x0F, 3, '?', NORM},
    };
    // clang-format on
    for (const auto& c : cases) {
        draw(c.fmt, 0, {c.frame});
        SCOPED_TRACE(testing::Message() << "format " << c.fmt << " frame 0x" << std::hex << int(c.frame));
        EXPECT_EQ(mc.cell(1, 1).ch, static_cast<uint8_t>(c.ch));
        EXPECT_EQ(mc.cell(1, 1).attr, c.attr);
        EXPECT_EQ(mc.cursorX(), 2);
        EXPECT_EQ(mc.attr(), NORM);  // the flag attribute never outlasts its character
    }
    // 0x00 in the alphameric format is an empty cell (character code 0).
    draw(3, 0, {0x00});
    EXPECT_EQ(mc.cell(1, 1).ch, 0);
    EXPECT_EQ(mc.cursorX(), 2);
}

TEST_F(Display, HexadecimalTakesThreeColumns)
{
    draw(0, 0, {0x00, 0xFF, 0x8F, 0x0A});
    EXPECT_EQ(shown(12), "00 FF 8F 0A ");
    EXPECT_EQ(mc.cursorX(), 13);
}

TEST_F(Display, ChannelPictureRows)
{
    // From top to bottom the block shows slots 9 down to 0.
    const std::vector<uint8_t> frames = {0x00, 0xFF, 0x80, 0x49, 0x16};
    const char* rows[10] = {
        "-----",  // slot 0: separator
        " 1 1 ",  // 1
        " 1  1",  // 2
        " 1  1",  // 4
        ".....",  // sprocket
        " 1 1 ",  // 8
        " 1  1",  // C
        " 1   ",  // O
        " 1 1 ",  // X
        " 11  ",  // E
    };
    const char letter[10] = {'-', '1', '2', '4', '.', '8', 'C', 'O', 'X', 'E'};
    for (int slot = 0; slot < 10; ++slot) {
        draw(2, slot, frames);
        std::string want = rows[slot];
        for (char& ch : want)
            if (ch == '1')
                ch = letter[slot];
        EXPECT_EQ(shown(5), want) << "slot " << slot;
    }
}

TEST_F(Display, TwoDigitAlphamericPairsFromThePoint)
{
    // clang-format off
    struct {
        std::vector<uint8_t> frames;
        std::string want;
        int flaggedColumn;  // 0 for none
    } cases[] = {
        {{0x04, 0x01, 0x80}, " A;", 0},
        {{0x15, 0x20}, " 0", 2},
        {{0x20, 0x20}, "  ", 0},
        {{0x07, 0x20}, " 0", 0},
        {{0x04, 0x20}, " ?", 0},
        {{0x16, 0x19}, " Z", 0},
        {{0x15, 0x19}, " R", 0},
        {{0x07, 0x08}, " 8", 0},
        {{0x20, 0x2A}, " #", 0},
        {{0x02, 0x13}, " ,", 0},
        {{0x10, 0x10}, "  ", 0},        // a blank column reads as the digit 0
        {{0x54, 0x01}, " A", 0},        // the zone digit loses its flag
        {{0x03, 0x01}, "??", 0},        // zone of even parity: both columns "?"
        {{0x7F, 0x04, 0x01}, "~? ", 0}, // tape feed and EL take a place in the pairing
        {{0x04, 0x80, 0x01}, " ; ", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        startPairs(0);
        draw(4, 0, c.frames);
        EXPECT_EQ(shown(static_cast<int>(c.want.size())), c.want);
        for (int x = 1; x <= static_cast<int>(c.want.size()); ++x)
            EXPECT_EQ(mc.cell(x, 1).attr, x == c.flaggedColumn ? FLAG : NORM) << c.want << " column " << x;
    }
}

TEST_F(Display, ParityAndTables)
{
    EXPECT_EQ(parity(0x01), 0);
    EXPECT_EQ(parity(0x03), 0x10);
    EXPECT_EQ(parity(0x00), 0x10);
    EXPECT_EQ(parity(0x80), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(parity(tbl2[i]), 0) << i;
    for (const auto& pair : tbl3) {
        EXPECT_EQ(parity(pair[0]), 0);
        EXPECT_EQ(parity(pair[1]), 0);
    }
    // Every pair reads back as its character.
    for (int i = 0; i < 14; ++i) {
        startPairs(0);
        draw(4, 0, {tbl3[i][0], tbl3[i][1]});
        EXPECT_EQ(mc.cell(2, 1).ch, tbl1[i]) << i;
    }
}

// The editor's alphameric character of every frame beside dovrin's, row by
// row ("_" an empty cell, "x" for "?", which would make trigraphs in a
// string). They are two vocabularies on purpose, and agree
// where a frame is a well-formed character they both know:
// - The editor reads a frame for a person looking at a tape, damaged ones
//   included: the numeric digit and the zone (X, O) give the character, and
//   the check channel C and, from 0x81 on, the E channel are not looked at,
//   so 0x03 (a 3 with the wrong parity) shows 3 and 0x81 shows 1. dovrin's
//   text has to punch back as the same tape: the frame is looked up whole,
//   and every frame outside the character table is "?".
// - A frame of no holes (0x00) is an empty cell on the screen and "?" in text.
// - Tape feed 0x7F is "~" in the editor; the converters show it as "&" (and
//   dovrin passes over it) and take "~" for the code 0x5D. The converters'
//   "%", "^", "&" and double quote (0x2F, 0x3E, 0x4F, 0x4A, and 0x7A again)
//   have no character in the editor.
TEST_F(Display, AlphamericCharactersBesideTheConverters)
{
    // clang-format off
    const char* const EDITOR[16] = {
        "_123456789x=xxxx", " 123456789xx@xxx", "0RSTUVWXYZ#x(xxx", "x/STUVWXYZx,xxxx",
        "-JKLMNOPQRxx*xxx", "xJKLMNOPQRx$xxxx", "xABCDEFGHIx.xxxx", "+ABCDEFGHIxx)xx~",
        ";123456789xxxxxx", "x123456789xxxxxx", "xRSTUVWXYZxxxxxx", "xRSTUVWXYZxxxxxx",
        "xJKLMNOPQRxxxxxx", "xJKLMNOPQRxxxxxx", "xABCDEFGHIxxxxxx", "xABCDEFGHIxxxxxx",
    };
    const char* const DOVRIN[16] = {
        "x12x4xx78xx=xxxx", " xx3x56xx9xx@xxx", "0xxTxVWxxZ#x(xx%", "x/SxUxxXYxx,xx^x",
        "-xxLxNOxxR\"x*xx&", "xJKxMxxPQxx$x~xx", "xABxDxxGHxx.xxxx", "+xxCxEFxxI\"x)xx&",
        ";xxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx",
        "xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxx",
    };
    // clang-format on
    for (int f = 0; f < 256; ++f) {
        SCOPED_TRACE(testing::Message() << "frame 0x" << std::hex << f);
        draw(3, 0, {static_cast<uint8_t>(f)});
        uint8_t ed = mc.cell(1, 1).ch, dv = frameToChar(static_cast<uint8_t>(f));
        auto want = [](char c) { return static_cast<uint8_t>(c == 'x' ? '?' : c == '_' ? 0 : c); };
        EXPECT_EQ(ed, want(EDITOR[f >> 4][f & 15]));
        EXPECT_EQ(dv, want(DOVRIN[f >> 4][f & 15]));
        // Where both give a character, it is the same one, but for tape feed.
        if (ed && ed != '?' && dv != '?' && f != 0x7F) {
            EXPECT_EQ(ed, dv);
        }
    }
}

}  // namespace

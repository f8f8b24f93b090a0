// The character table of the card and tape code, written out row by row as
// the reference the converters are checked against: the 56 defined tape codes
// with their channels, display character, card punches, column-binary pair and
// punch-combination index.
#pragma once
#include <cstdint>

// One row ties together the forms of a single character, so a change to one field usually calls
// for a change to others: code must agree with channels, and punches with the column-binary pair.
// Code, pair and index each differ from row to row, while a display character may stand twice if
// its later row sets secondCode.
struct CharRow {
    uint8_t code;
    const char* channels;  // punched channels, X O C 8 4 2 1
    char display;
    bool secondCode;       // a second code of its display character: not reached from text
    // Row names are joined by "-", so "11-0" means rows 11 and 0, not a range. Each name must be
    // one of 12, 11 and 0 to 9, because the consistency test looks it up by that spelling.
    const char* punches;   // card rows, "none" for a blank column
    // Both bytes have 0x40 set, with one bit per card row below it: 12, 11, 0, 1, 2, 3 in upper
    // and 4 to 9 in lower, from 0x20 down. For "12-3-8", upper is 0x40 + 0x20 + 0x01 = 0x61 and
    // lower is 0x40 + 0x02 = 0x42.
    uint8_t upper, lower;  // column-binary pair
    // The sum of the two shares that T1 holds for the pair, upper being looked up without its 0x40
    // bit. For "1" the pair 0x44, 0x40 gives 44 + 1 = 45; a blank column gives 11 + 1 = 12.
    int index;             // punch-combination index
};

// clang-format off
const CharRow CHAR_TABLE[] = {
    {0x01, "1",             '1', false, "1",       0x44, 0x40,  45},
    {0x02, "2",             '2', false, "2",       0x42, 0x40,  34},
    {0x04, "4",             '4', false, "4",       0x40, 0x60,  20},
    {0x07, "4 2 1",         '7', false, "7",       0x40, 0x44,  15},
    {0x08, "8",             '8', false, "8",       0x40, 0x42,  14},
    {0x0B, "8 2 1",         '=', false, "3-8",     0x41, 0x42,  25},
    {0x10, "C",             ' ', false, "none",    0x40, 0x40,  12},
    {0x13, "C 2 1",         '3', false, "3",       0x41, 0x40,  23},
    {0x15, "C 4 1",         '5', false, "5",       0x40, 0x50,  19},
    {0x16, "C 4 2",         '6', false, "6",       0x40, 0x48,  17},
    {0x19, "C 8 1",         '9', false, "9",       0x40, 0x41,  13},
    {0x1C, "C 8 4",         '@', false, "4-8",     0x40, 0x62,  21},
    {0x20, "O",             '0', false, "0",       0x48, 0x40,  56},
    {0x23, "O 2 1",         'T', false, "0-3",     0x49, 0x40,  67},
    {0x25, "O 4 1",         'V', false, "0-5",     0x48, 0x50,  63},
    {0x26, "O 4 2",         'W', false, "0-6",     0x48, 0x48,  61},
    {0x29, "O 8 1",         'Z', false, "0-9",     0x48, 0x41,  57},
    {0x2A, "O 8 2",         '#', false, "0-2-8",   0x4A, 0x42,  80},
    {0x2C, "O 8 4",         '(', false, "0-4-8",   0x48, 0x62,  65},
    {0x2F, "O 8 4 2 1",     '%', false, "0-7-8",   0x48, 0x46,  60},
    {0x31, "O C 1",         '/', false, "0-1",     0x4C, 0x40,  89},
    {0x32, "O C 2",         'S', false, "0-2",     0x4A, 0x40,  78},
    {0x34, "O C 4",         'U', false, "0-4",     0x48, 0x60,  64},
    {0x37, "O C 4 2 1",     'X', false, "0-7",     0x48, 0x44,  59},
    {0x38, "O C 8",         'Y', false, "0-8",     0x48, 0x42,  58},
    {0x3B, "O C 8 2 1",     ',', false, "0-3-8",   0x49, 0x42,  69},
    {0x3E, "O C 8 4 2",     '^', false, "0-6-8",   0x48, 0x4A,  62},
    {0x40, "X",             '-', false, "11",      0x50, 0x40, 100},
    {0x43, "X 2 1",         'L', false, "11-3",    0x51, 0x40, 111},
    {0x45, "X 4 1",         'N', false, "11-5",    0x50, 0x50, 107},
    {0x46, "X 4 2",         'O', false, "11-6",    0x50, 0x48, 105},
    {0x49, "X 8 1",         'R', false, "11-9",    0x50, 0x41, 101},
    {0x4A, "X 8 2",         '"', false, "11-2-8",  0x52, 0x42, 124},
    {0x4C, "X 8 4",         '*', false, "11-4-8",  0x50, 0x62, 109},
    {0x4F, "X 8 4 2 1",     '&', false, "11-7-8",  0x50, 0x46, 104},
    {0x51, "X C 1",         'J', false, "11-1",    0x54, 0x40, 133},
    {0x52, "X C 2",         'K', false, "11-2",    0x52, 0x40, 122},
    {0x54, "X C 4",         'M', false, "11-4",    0x50, 0x60, 108},
    {0x57, "X C 4 2 1",     'P', false, "11-7",    0x50, 0x44, 103},
    {0x58, "X C 8",         'Q', false, "11-8",    0x50, 0x42, 102},
    {0x5B, "X C 8 2 1",     '$', false, "11-3-8",  0x51, 0x42, 113},
    {0x5D, "X C 8 4 1",     '~', false, "11-0",    0x58, 0x40, 144},
    {0x61, "X O 1",         'A', false, "12-1",    0x64, 0x40, 188},
    {0x62, "X O 2",         'B', false, "12-2",    0x62, 0x40, 177},
    {0x64, "X O 4",         'D', false, "12-4",    0x60, 0x60, 163},
    {0x67, "X O 4 2 1",     'G', false, "12-7",    0x60, 0x44, 158},
    {0x68, "X O 8",         'H', false, "12-8",    0x60, 0x42, 157},
    {0x6B, "X O 8 2 1",     '.', false, "12-3-8",  0x61, 0x42, 168},
    {0x70, "X O C",         '+', false, "12",      0x60, 0x40, 155},
    {0x73, "X O C 2 1",     'C', false, "12-3",    0x61, 0x40, 166},
    {0x75, "X O C 4 1",     'E', false, "12-5",    0x60, 0x50, 162},
    {0x76, "X O C 4 2",     'F', false, "12-6",    0x60, 0x48, 160},
    {0x79, "X O C 8 1",     'I', false, "12-9",    0x60, 0x41, 156},
    {0x7A, "X O C 8 2",     '"', true,  "12-2-8",  0x62, 0x42, 179},
    {0x7C, "X O C 8 4",     ')', false, "12-4-8",  0x60, 0x62, 164},
    {0x7F, "X O C 8 4 2 1", '&', true,  "12-7-8",  0x60, 0x46, 159},
};
// clang-format on

// 12-0 has no row of its own: it reads as the code of "0".
const uint8_t COL_12_0_UPPER = 0x68, COL_12_0_LOWER = 0x40;
// Found like the index of a row: upper 0x68 without 0x40 is 0x28, with share 198, and lower 0x40
// adds 1.
const int INDEX_12_0 = 199;

// Takes the whole value without masking, so a frame from 0x80 up finds no row. Null also means an
// undefined code such as 0x03, and callers must test for it.
inline const CharRow* rowOfCode(int code)
{
    for (const CharRow& r : CHAR_TABLE)
        if (r.code == code)
            return &r;
    return nullptr;
}

// The row a display character converts to: its first code (A-Z also for a-z).
inline const CharRow* rowOfChar(int c)
{
    // No row has a display character above 0x7F, so a caller that wants high characters read by
    // their low 7 bits must mask first.
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    // Skipping second codes keeps the answer independent of row order: the quote gives 0x4A and
    // not 0x7A, and "&" gives 0x4F and not 0x7F.
    for (const CharRow& r : CHAR_TABLE)
        if (r.display == c && !r.secondCode)
            return &r;
    // Null for ";" as well, whose tape frame 0x80 is no row of the table; tape checks have to
    // handle it themselves.
    return nullptr;
}

// Both bytes must match exactly, with their 0x40 bits in place. The 12-0 pair gives null like an
// undefined one, so callers compare it with COL_12_0_UPPER and COL_12_0_LOWER separately.
inline const CharRow* rowOfPair(int upper, int lower)
{
    for (const CharRow& r : CHAR_TABLE)
        if (r.upper == upper && r.lower == lower)
            return &r;
    return nullptr;
}

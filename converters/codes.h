// The code tables of the converters: the whole character vocabulary linking
// card columns, tape frames and display characters.
//
// Everything passes through the tape code, the seven channels of a frame
// below E (X O C 8 4 2 1). A card column becomes the tape code of its
// character (T1, T2) and a code becomes a display character (T4); the way
// back runs display character to code (T5) and code to column (T3).
//
// T1, T2 and T3 serve every converter. T4 and T5 come in a card variant and a
// tape variant; the tape variant adds ";" for the EL frame 0x80.
#pragma once
#include <cstdint>

// The undefined code: "?" as a character, "??" as a column-binary pair,
// the frame with no holes on tape.
const uint8_t UNDEF_CODE = 0;

// Column-binary character to its share of the punch-combination index:
// [upper & 0x3F] gives 11 x a for the a-th listed upper pattern,
// [lower & 0x7F] gives b for the b-th listed lower pattern, else 0.
extern const int16_t T1[128];

// Punch-combination index (T1 upper share + lower share) to tape code.
const int T2_LAST = 209;
extern const uint8_t T2[T2_LAST + 1];

// Tape code to column-binary pair: [code] is the upper character and
// [128 + code] the lower one; 0x3F where no column exists; [256] is 0.
extern const uint8_t T3[257];

namespace card {
// Tape code to display character, "?" where none; [128] is 0.
extern const uint8_t T4[129];
// Display character to tape code, UNDEF_CODE where none.
extern const uint8_t T5[128];
}  // namespace card

namespace tape {
// As card::T4, with [128] ";" for the EL frame and [129] 0.
extern const uint8_t T4[130];
// As card::T5, with ";" giving the EL frame; the frame is the low byte.
extern const int16_t T5[128];
}  // namespace tape

// A card column (upper, lower character) to its display character; "?" for a
// column without a character, also one whose index runs past T2.
inline uint8_t colToChar(uint8_t upper, uint8_t lower)
{
    int index = T1[upper & 0x3F] + T1[lower & 0x7F];
    if (index > T2_LAST)
        return '?';
    return card::T4[T2[index]];
}

// A display character to its column-binary pair; "??" for one without a code.
inline void charToCol(uint8_t c, uint8_t& upper, uint8_t& lower)
{
    uint8_t code = card::T5[c & 0x7F];
    upper = T3[code];
    lower = T3[128 + code];
}

// A tape frame to its display character. Frames with E and other channels
// (0x81 to 0xFF) have no entry and give "?", one character a frame. The
// editor's alphameric format reads frames otherwise (by digit and zone, for
// a damaged tape on screen); the display tests set the two side by side.
inline uint8_t frameToChar(uint8_t frame) { return frame <= 0x80 ? tape::T4[frame] : '?'; }

// A display character to its tape frame; 0x00 for one without a code.
inline uint8_t charToFrame(uint8_t c) { return static_cast<uint8_t>(tape::T5[c & 0x7F] & 0xFF); }

// The binary card deck: one little-endian 16-bit word a column, rows 12, 11,
// 0 and 1 to 9 in bits 15 to 4, bits 3 to 0 clear. The same rows as a
// column-binary pair: rows 12 11 0 1 2 3 in the upper character, 4 to 9 in
// the lower one.
inline uint8_t wordToChar(uint16_t w)
{
    return colToChar(static_cast<uint8_t>(0x40 | ((w >> 10) & 0x3F)), static_cast<uint8_t>(0x40 | ((w >> 4) & 0x3F)));
}

// A display character to its binary column; a character without a code
// gives the rows of "??", every row punched, which reads back as "?".
inline uint16_t charToWord(uint8_t c)
{
    uint8_t upper, lower;
    charToCol(c, upper, lower);
    return static_cast<uint16_t>(((upper & 0x3F) << 10) | ((lower & 0x3F) << 4));
}

// The glyphs of the 1620 simulator's card reader and punch. Five 1620
// characters are written with other glyphs than ours: the flagged zero "]"
// (ours "~"), the record mark "|" ("#"), the flagged record mark "!" ("""),
// the group mark "}" ("%") and the flagged group mark """ ("&").
const int SIM_GLYPHS = 5;
extern const char SIM_GLYPH[SIM_GLYPHS];  // "]|!}\""
extern const char OUR_GLYPH[SIM_GLYPHS];  // "~#\"%&"

// Our display character as the simulator writes it; 0 for one that has no
// glyph there ("^" and "?").
uint8_t toSimGlyph(uint8_t c);
// A character of a simulator deck as our display character (lower case as
// upper case, NUL and TAB as blanks, as its reader takes them); 0 for one
// outside its set.
uint8_t fromSimGlyph(uint8_t c);

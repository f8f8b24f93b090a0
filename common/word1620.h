// 1620 words on tape: frames read as digits the way the paper-tape reader
// stores them, rows of twelve digits decoded as instructions, and the text of
// such a row. The editor's instruction format and brasco's listing both draw
// their rows here, so the screen and the listing never differ.
#pragma once
#include <cstdint>
#include <string>

// ---- reading frames as digits ----

// A frame read numerically: the digit's value in the low four bits (0 to 9,
// 0x0A a record mark, 0x0C a numeric blank, 0x0F a group mark) and WD_FLAG
// for a flagged one; or one of the three codes that are no digit.
enum : uint8_t {
    WD_FLAG = 0x10,
    WD_RM = 0x0A,
    WD_NB = 0x0C,
    WD_GM = 0x0F,
    WD_FEED = 0x80,    // tape feed: passed over, no digit position
    WD_EL = 0x81,      // the EL frame: ends the record, no digit position
    WD_NONNUM = 0x82,  // any other frame: a digit position that is no digit
};

uint8_t readDigit(uint8_t frame);
// The glyph of a code of readDigit: digits, flagged digits as - J to R, # "
// for the record mark, % & the group mark, @ * the numeric blank, ? a
// non-numeric frame, ~ tape feed and ; the EL frame.
char digitGlyph(uint8_t code);
// The character of one frame in the editor's alphameric format (0 for the
// frame 0x00, an empty cell).
uint8_t alphamericChar(uint8_t frame);

// ---- decoding an instruction ----

// Twelve digit positions as read: OP (0, 1), P (2 to 6), Q (7 to 11).
struct Decoded {
    bool valid;           // an operation the 1620 knows, with digits enough
    char mnemonic[8];     // "" when not valid
    char operands[48];    // in the notation of 1620 assembly listings
    const char* feature;  // the special feature or model it needs, "" for none
};

// Decode n (0 to 12) codes of readDigit. A row with fewer than twelve digits
// is decoded when the operation does not need the rest (B, SF and CF need 7,
// H, NOP and BB 2); a non-numeric frame anywhere, or an operation code that is
// no operation, gives a row that is not valid.
Decoded decodeWord(const uint8_t* codes, int n);

// The six digit pairs of twelve codes as alphameric characters, when all six
// are letters, digits or blanks and not all blanks; else "".
std::string alphamericPairs(const uint8_t* codes, int n);

// ---- rows ----

// How a record is laid out in rows: a text record (one frame in four or more
// is non-numeric) shows its frames as characters, 64 a row; any other record
// shows rows of twelve digits, their boundaries at the digit positions
// `grid`, `grid` + 12, ... (and `grid` - 12, ... before it). `base` is the
// address of the record's first digit position.
struct RecordShape {
    bool text;
    int grid;   // 0 to 11
    long base;  // 0 to 99999
};

// Whether the first n frames of a record (MAX_TAPE_FRAMES at most are
// looked at, so that a record reads the same wherever it is held) make it a
// text record.
bool isTextRecord(const uint8_t* p, long n);

enum RowKind : uint8_t { ROW_WORD, ROW_FEED, ROW_TEXT };

struct WordRow {
    long frames;  // frames of the tape it shows, 0 only for an empty record
    int digits;   // digit positions among them
    RowKind kind;
};

// The frames a row takes at most.
const long ROW_LOOKAHEAD = 80;

// The row that starts at p, whose first digit position is `digit` of its
// record. The record's `avail` frames from p on (up to its end, its EL frame
// included) are there, and `before` frames of it before p (all of them, or
// at least 2: a run of tape feed that earlier rows began goes on in rows of
// its own).
WordRow nextRow(const uint8_t* p, long before, long avail, long digit, const RecordShape& s);

// The row before the row at p, within its record of the frames [recStart,
// recEnd) (p is not the record's start): how many frames back it begins and
// how many digit positions it holds.
struct RowBack {
    long frames;
    int digits;
};
RowBack rowBefore(const uint8_t* recStart, const uint8_t* recEnd, const uint8_t* p, long digit, const RecordShape& s);

// One row as text: columns 1 to 5 the address, from column 7 the frames as
// glyphs (OP, P and Q apart by a blank in a row of digits), then the
// mnemonic at column 25, the operands from column 30, and to the right the
// alphameric pairs and a note; at most 80 columns. flag[i] marks a column
// shown in the flag colour; col[k] is the column of the row's frame k.
struct RowText {
    char text[81];
    bool flag[80];
    int col[ROW_LOOKAHEAD];
    int len;
};
void drawRow(const uint8_t* p, const WordRow& r, long digit, const RecordShape& s, RowText& out);

// The address of digit position `digit` of a record of that shape.
inline long rowAddress(const RecordShape& s, long digit) { return (s.base + digit) % 100000; }

// The name of a digit position in an instruction: O0, O1, P2 to P6, Q7 to Q11.
const char* digitName(int k);

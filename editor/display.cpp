// The five display formats: routines that write one frame's screen form at
// the cursor, the table that picks them by format and row, and the character
// tables shared with the typed-text conversion.
#include "console.h"
#include "vesk.h"
#include "word1620.h"

const uint8_t tbl1[17] = "0 .)+$*-/,(=@#;~";
const uint8_t tbl2[17] = {0x20, 0x10, 0x6B, 0x7C, 0x70, 0x5B, 0x4C, 0x40, 0x31,
                          0x3B, 0x2C, 0x0B, 0x1C, 0x2A, 0x80, 0x7F, 0x00};
// The digit pairs of characters 0 to 13 in the two-digit alphameric format.
const uint8_t tbl3[14][2] = {
    {0x07, 0x20}, {0x20, 0x20}, {0x20, 0x13}, {0x20, 0x04}, {0x01, 0x20}, {0x01, 0x13}, {0x01, 0x04},
    {0x02, 0x20}, {0x02, 0x01}, {0x02, 0x13}, {0x02, 0x04}, {0x13, 0x13}, {0x13, 0x04}, {0x20, 0x2A},
};

int8_t format = 1;

namespace {

// The two-digit alphameric format's pairs of frames, as a window row is drawn.
int16_t phase;    // 0: the next frame begins a pair, 1: it ends one
uint8_t nAS[3];   // the pair so far
bool parityFlag;  // the pair's first frame breaks parity

}  // namespace

void startPairs(int16_t firstPhase)
{
    phase = firstPhase;
    nAS[0] = nAS[1] = nAS[2] = 0;
}

void resetDisplay()
{
    format = 1;
    startPairs(0);
    parityFlag = false;
}

uint8_t parity(uint8_t c) { return hasOddParity(c) ? 0 : CH_C; }

namespace {

void put(uint8_t ch) { con()->putChar(ch); }

void putFlagged(uint8_t ch)
{
    con()->setAttr(textFlag);
    put(ch);
    con()->setAttr(textNorm);
}

// A flagged digit loses X and has C inverted, keeping its holes odd.
uint8_t unflag(uint8_t f) { return (f & CH_X) ? static_cast<uint8_t>((f & ~CH_X) ^ CH_C) : f; }

void nH(char c)
{
    static const char digits[] = "0123456789ABCDEF";
    uint8_t f = static_cast<uint8_t>(c);
    put(static_cast<uint8_t>(digits[f >> 4]));
    put(static_cast<uint8_t>(digits[f & 0x0F]));
    put(' ');
}

uint8_t digitChar(uint8_t f)
{
    if (parity(f))
        return '?';
    switch (f) {
    case 0x1C: return '@';
    case 0x80: return ';';
    case 0x2A:
    case 0x7A: return '#';
    case 0x70: return 'O';
    case 0x10: return ' ';
    case 0x7F: return '~';
    }
    int n = f & 0x0F;
    if ((f & CH_O) && n)
        return '?';
    if (n > 9)
        return '?';
    return static_cast<uint8_t>('0' + n);
}

void nD(char c)
{
    uint8_t f = static_cast<uint8_t>(c);
    uint8_t ch = digitChar(f);
    if ((f & CH_X) && f != 0x7F)
        putFlagged(ch);
    else
        put(ch);
}

void channel(char c, uint8_t bit, uint8_t ch) { put((static_cast<uint8_t>(c) & bit) ? ch : ' '); }
void pE(char c) { channel(c, CH_E, 'E'); }
void pX(char c) { channel(c, CH_X, 'X'); }
void pO(char c) { channel(c, CH_O, 'O'); }
void pC(char c) { channel(c, CH_C, 'C'); }
void p8(char c) { channel(c, CH_8, '8'); }
void p4(char c) { channel(c, CH_4, '4'); }
void p2(char c) { channel(c, CH_2, '2'); }
void p1(char c) { channel(c, CH_1, '1'); }
void pSprocket(char) { put('.'); }
void pSep(char) { put('-'); }

void aA(char c) { put(alphamericChar(static_cast<uint8_t>(c))); }  // 0x00: an empty cell

// The character of the pair in nAS, shown in the numeric digit's column.
void pairChar()
{
    for (int i = 0; i < 14; ++i)
        if (tbl3[i][0] == nAS[0] && tbl3[i][1] == nAS[1]) {
            put(tbl1[i]);
            return;
        }
    if (nAS[0] == 0x15 && nAS[1] == 0x20) {
        putFlagged('0');  // code 50
        return;
    }
    int d = nAS[1] & ~CH_C;
    // clang-format off
    switch (nAS[0]) {
    case 0x04:
        if (d >= 1 && d <= 9) return put(static_cast<uint8_t>(0x40 + d));
        break;
    case 0x15:
        if (d >= 1 && d <= 9) return put(static_cast<uint8_t>(0x49 + d));
        break;
    case 0x16:
        if (d >= 2 && d <= 9) return put(static_cast<uint8_t>(0x51 + d));
        break;
    case 0x07:
        if (d <= 9) return put(static_cast<uint8_t>('0' + d));
        break;
    }
    // clang-format on
    put('?');
}

void nA(char c)
{
    uint8_t f = static_cast<uint8_t>(c);
    if (isTapeFeed(f)) {
        put('~');
    } else if (isEL(f)) {
        put(';');
    } else {
        if (f == CH_C)
            f = CH_O;  // a blank column reads as the digit 0
        if (phase == 0) {
            if (parity(f)) {
                parityFlag = true;
                put('?');
            } else {
                parityFlag = false;
                put(' ');
                nAS[0] = unflag(f);
            }
        } else if (parityFlag) {
            parityFlag = false;
            put('?');
        } else {
            nAS[1] = unflag(f);
            pairChar();
        }
    }
    phase ^= 1;
}

}  // namespace

// clang-format off
const OutFn outcvt[5][12] = {
    {nH},
    {nD},
    {pSep, p1, p2, p4, pSprocket, p8, pC, pO, pX, pE},
    {aA},
    {nA},
};
// clang-format on

// 1620 words on tape: digits, instructions and rows (see word1620.h).
#include "word1620.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tape.h"

namespace {

// readDigit's answer for every frame value.
struct DigitTable {
    uint8_t code[256];
    constexpr DigitTable() : code()
    {
        const uint8_t digits[10] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
        const uint8_t flagged[10] = {0x40, 0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49};
        // This fill comes first and the known frames overwrite it, so whatever is not named below
        // stays WD_NONNUM. That includes a digit with wrong parity: 0x13 is a 3, but 0x03, which
        // lacks the C hole, is not.
        for (int f = 0; f < 256; ++f)
            code[f] = WD_NONNUM;
        for (int d = 0; d < 10; ++d) {
            code[digits[d]] = static_cast<uint8_t>(d);
            code[flagged[d]] = static_cast<uint8_t>(WD_FLAG | d);
        }
        code[0x70] = WD_FLAG | 0;
        code[0x2A] = WD_RM;
        code[0x4A] = code[0x7A] = WD_FLAG | WD_RM;
        code[0x2F] = WD_GM;
        code[0x4F] = WD_FLAG | WD_GM;
        code[0x1C] = WD_NB;
        code[0x4C] = WD_FLAG | WD_NB;
        code[0x7F] = code[0xFF] = WD_FEED;
        code[EL_FRAME] = WD_EL;
    }
};
constexpr DigitTable digitTable;

}  // namespace

uint8_t readDigit(uint8_t frame) { return digitTable.code[frame]; }

// Takes a code of readDigit, not a frame. The switch must run first: a flagged zero would
// otherwise reach the J line and come out as I. Flagged 5, code 0x15, gives J + 5 - 1 = N.
char digitGlyph(uint8_t code)
{
    switch (code) {
    case WD_FEED: return '~';
    case WD_EL: return ';';
    case WD_NONNUM: return '?';
    case WD_RM: return '#';
    case WD_FLAG | WD_RM: return '"';
    case WD_GM: return '%';
    case WD_FLAG | WD_GM: return '&';
    case WD_NB: return '@';
    case WD_FLAG | WD_NB: return '*';
    case WD_FLAG | 0: return '-';
    }
    if (code & WD_FLAG)
        return static_cast<char>('J' + (code & 0x0F) - 1);
    return static_cast<char>('0' + code);
}

uint8_t alphamericChar(uint8_t f)
{
    // The characters with a frame of their own, as the editor's tables give
    // them; the frame 0x00 matches the table's terminating zero.
    static const uint8_t chars[17] = "0 .)+$*-/,(=@#;~";
    static const uint8_t frames[17] = {0x20, 0x10, 0x6B, 0x7C, 0x70, 0x5B, 0x4C, 0x40, 0x31,
                                       0x3B, 0x2C, 0x0B, 0x1C, 0x2A, 0x80, 0x7F, 0x00};
    // The exact match comes first because digit and zone alone would misread these frames: 0x31 is
    // a slash, but its zone O and digit 1 would give R.
    for (int i = 0; i < 17; ++i)
        if (frames[i] == f)
            return chars[i];
    // The rest is read by digit and zone with C and E ignored, so a frame with wrong parity still
    // shows a character: 0x61 and 0x71 both give 0x40 + 1, an A.
    int n = f & 0x0F;
    if (n == 0 || n > 9)
        return '?';
    switch (f & (CH_X | CH_O)) {
    case 0: return static_cast<uint8_t>('0' + n);
    case CH_O: return static_cast<uint8_t>(0x51 + n);
    case CH_X: return static_cast<uint8_t>(0x49 + n);
    default: return static_cast<uint8_t>(0x40 + n);
    }
}

namespace {

// How an operation uses its P and Q parts.
enum OpKind : uint8_t {
    K_BAD,  // no operation
    K_PQ,   // two addresses, both indirect and indexable
    K_PI,   // an address and immediate data: flags on Q8-Q10 are field marks
    K_PX,   // an address and immediate data whose Q8-Q10 flags name an index register
    K_PC,   // an address and a code (device, indicator, select, digit)
    K_P,    // an address alone
    K_N,    // neither
};

// OPS is indexed by the operation code itself, so an unused code needs its K_BAD entry to keep the
// later ones in place. The kind decides which operands are printed, which flags belong to them and
// how few digits suffice.
struct Op {
    const char* name;
    OpKind kind;
    const char* feature;
};

// clang-format off
const Op OPS[100] = {
    /* 00 */ {"", K_BAD, ""},     {"FADD", K_PQ, "FP"}, {"FSUB", K_PQ, "FP"}, {"FMUL", K_PQ, "FP"},
    /* 04 */ {"", K_BAD, ""},     {"FSL", K_PQ, "FP"},  {"TFL", K_PQ, "FP"},  {"BTFL", K_PQ, "FP"},
    /* 08 */ {"FSR", K_PQ, "FP"}, {"FDIV", K_PQ, "FP"},
    /* 10 */ {"BTAM", K_PI, "II"}, {"AM", K_PI, ""},  {"SM", K_PI, ""},   {"MM", K_PI, ""},
    /* 14 */ {"CM", K_PI, ""},    {"TDM", K_PC, ""},  {"TFM", K_PI, ""},  {"BTM", K_PI, ""},
    /* 18 */ {"LDM", K_PI, "DIV"}, {"DM", K_PI, "DIV"},
    /* 20 */ {"BTA", K_PQ, "II"}, {"A", K_PQ, ""},    {"S", K_PQ, ""},    {"M", K_PQ, ""},
    /* 24 */ {"C", K_PQ, ""},     {"TD", K_PQ, ""},   {"TF", K_PQ, ""},   {"BT", K_PQ, ""},
    /* 28 */ {"LD", K_PQ, "DIV"}, {"D", K_PQ, "DIV"},
    /* 30 */ {"TRNM", K_PQ, "II"}, {"TR", K_PQ, ""},  {"SF", K_P, ""},    {"CF", K_P, ""},
    /* 34 */ {"K", K_PC, ""},     {"DN", K_PC, ""},   {"RN", K_PC, ""},   {"RA", K_PC, ""},
    /* 38 */ {"WN", K_PC, ""},    {"WA", K_PC, ""},
    /* 40 */ {"", K_BAD, ""},     {"NOP", K_N, ""},   {"BB", K_N, ""},    {"BD", K_PQ, ""},
    /* 44 */ {"BNF", K_PQ, ""},   {"BNR", K_PQ, ""},  {"BI", K_PC, ""},   {"BNI", K_PC, ""},
    /* 48 */ {"H", K_N, ""},      {"B", K_P, ""},
    /* 50 */ {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""},
    /* 55 */ {"BNG", K_PQ, "II"}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""},
    /* 60 */ {"BS", K_PC, "II"},  {"BX", K_PQ, "IX"}, {"BXM", K_PX, "IX"}, {"BCX", K_PQ, "IX"},
    /* 64 */ {"BCXM", K_PX, "IX"}, {"BLX", K_PQ, "IX"}, {"BLXM", K_PX, "IX"}, {"BSX", K_PQ, "IX"},
    /* 68 */ {"", K_BAD, ""},     {"", K_BAD, ""},
    /* 70 */ {"MA", K_PQ, "II"},  {"MF", K_PQ, "EDT"}, {"TNS", K_PQ, "EDT"}, {"TNF", K_PQ, "EDT"},
    /* 74 */ {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""},
    /* 79 */ {"", K_BAD, ""},
    /* 80 */ {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""},
    /* 85 */ {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""}, {"", K_BAD, ""},
    /* 90 */ {"BBT", K_PQ, "BC"}, {"BMK", K_PQ, "BC"}, {"ORF", K_PQ, "BC"}, {"ANDF", K_PQ, "BC"},
    /* 94 */ {"CPLF", K_PQ, "BC"}, {"EORF", K_PQ, "BC"}, {"OTD", K_PQ, "BC"}, {"DTO", K_PQ, "BC"},
    /* 98 */ {"", K_BAD, ""},     {"", K_BAD, ""},
};

// The extended mnemonics: an operation with this Q (flags aside). The Q is
// implied and not shown; `noP` marks those whose P is not used either. The
// first entry that matches is taken (BH before BP, BE before BZ).
struct Extended {
    const char* name;
    int op;
    long q;
    bool noP;
};
const Extended EXTENDED[] = {
    {"RNTY", 36, 100, false}, {"RATY", 37, 100, false}, {"WNTY", 38, 100, false}, {"WATY", 39, 100, false},
    {"DNTY", 35, 100, false}, {"SPTY", 34, 101, true},  {"RCTY", 34, 102, true},  {"BKTY", 34, 103, true},
    {"IXTY", 34, 104, true},  {"TBTY", 34, 108, true},
    {"RNPT", 36, 300, false}, {"RAPT", 37, 300, false}, {"WNPT", 38, 200, false}, {"WAPT", 39, 200, false},
    {"DNPT", 35, 200, false},
    {"RNCD", 36, 500, false}, {"RACD", 37, 500, false}, {"WNCD", 38, 400, false}, {"WACD", 39, 400, false},
    {"DNCD", 35, 400, false},
    {"PRN", 38, 900, false},  {"PRNS", 38, 901, false}, {"PRA", 39, 900, false},  {"PRAS", 39, 901, false},
    {"PRD", 35, 900, false},  {"PRDS", 35, 901, false},
    {"SK", 34, 701, false},
    {"RDGN", 36, 700, false}, {"CDGN", 36, 701, false}, {"RDN", 36, 702, false},  {"CDN", 36, 703, false},
    {"RTGN", 36, 704, false}, {"CTGN", 36, 705, false}, {"RTN", 36, 706, false},  {"CTN", 36, 707, false},
    {"WDGN", 38, 700, false}, {"WDN", 38, 702, false},  {"WTGN", 38, 704, false}, {"WTN", 38, 706, false},
    {"RBPT", 37, 3300, false}, {"WBPT", 39, 3200, false},
    {"BC1", 46, 100, false},  {"BNC1", 47, 100, false}, {"BC2", 46, 200, false},  {"BNC2", 47, 200, false},
    {"BC3", 46, 300, false},  {"BNC3", 47, 300, false}, {"BC4", 46, 400, false},  {"BNC4", 47, 400, false},
    {"BLC", 46, 900, false},  {"BNLC", 47, 900, false},
    {"BH", 46, 1100, false},  {"BNH", 47, 1100, false}, {"BE", 46, 1200, false},  {"BNE", 47, 1200, false},
    {"BNL", 46, 1300, false}, {"BL", 47, 1300, false},  {"BV", 46, 1400, false},  {"BNV", 47, 1400, false},
    {"BXV", 46, 1500, false}, {"BNXV", 47, 1500, false}, {"BA", 46, 1900, false}, {"BNA", 47, 1900, false},
    {"BNBS", 46, 3000, false}, {"BEBS", 47, 3000, false}, {"BBAS", 46, 3100, false}, {"BANS", 47, 3100, false},
    {"BBBS", 46, 3200, false}, {"BBNS", 47, 3200, false}, {"BCH9", 46, 3300, false}, {"BCOV", 46, 3400, false},
    {"BSNX", 60, 0, false},   {"BSBA", 60, 1, false},   {"BSBB", 60, 2, false},   {"BSNI", 60, 8, false},
    {"BSIA", 60, 9, false},
};
// clang-format on

bool isDecimal(uint8_t code) { return (code & 0x0F) <= 9 && code < WD_FEED; }

// A short text built in place (an operand, the operands).
struct Buf {
    char b[48];
    int n = 0;
    Buf() { b[0] = '\0'; }
    void add(char c)
    {
        if (n < static_cast<int>(sizeof b) - 1) {
            b[n++] = c;
            b[n] = '\0';
        }
    }
    void add(const char* s)
    {
        for (; *s; ++s)
            add(*s);
    }
};

// An operand's digits without their flags.
void putField(Buf& o, const uint8_t* codes)
{
    for (int i = 0; i < 5; ++i) {
        uint8_t v = codes[i] & 0x0F;
        o.add(v <= 9 ? static_cast<char>('0' + v) : digitGlyph(v));
    }
}

void putIndex(Buf& o, int idx)
{
    if (idx) {
        o.add('(');
        o.add(static_cast<char>('0' + idx));
        o.add(')');
    }
}

bool allZero(const uint8_t* codes)
{
    for (int i = 0; i < 5; ++i)
        if ((codes[i] & 0x0F) != 0)
            return false;
    return true;
}

}  // namespace

// Rejects rows that cannot be an instruction, chooses the name, then prints P and Q. A flag that
// an operand's notation expresses is cleared in flag[]; those still set at the end are listed by
// position. AM with P 00500, Q 00007 and flags on Q7 and Q10 gives 00500,00007,10: Q7 is the field
// mark, Q10 is left over.
Decoded decodeWord(const uint8_t* codes, int n)
{
    Decoded d;
    d.valid = false;
    d.mnemonic[0] = d.operands[0] = '\0';
    d.feature = "";
    if (n < 2)
        return d;
    // The three codes that are no digit lie from 0x80 up, above any flagged digit, so one
    // comparison finds them all.
    for (int i = 0; i < n; ++i)
        if (codes[i] >= WD_FEED)
            return d;  // a non-numeric frame: not an instruction
    // Marks and numeric blanks have values over 9 and could index past OPS, up to 15 * 10 + 15 =
    // 165. Flags on these two digits are allowed and are listed later.
    if (!isDecimal(codes[0]) || !isDecimal(codes[1]))
        return d;
    const int opc = (codes[0] & 0x0F) * 10 + (codes[1] & 0x0F);
    const Op& op = OPS[opc];
    if (op.kind == K_BAD)
        return d;
    if (n < 12 && !(op.kind == K_N || (op.kind == K_P && n >= 7)))
        return d;

    // Digits the row lacks read as unflagged zeros, so the code below can index all twelve. An n
    // above 12 would overrun this array.
    uint8_t c[12] = {};
    std::memcpy(c, codes, static_cast<size_t>(n));
    bool flag[12];
    for (int i = 0; i < 12; ++i)
        flag[i] = (c[i] & WD_FLAG) != 0;

    const char* name = op.name;
    bool qImplied = false, noP = op.kind == K_N;
    if (n == 12) {
        long qv = 0;
        // Without this check a mark could pass for a number: the Q digits 0, 0, 0, record mark, 0
        // add up to 10 * 10 + 0 = 100 and would turn operation 36 into RNTY.
        bool qDecimal = true;
        for (int i = 7; i < 12; ++i) {
            qDecimal = qDecimal && isDecimal(c[i]);
            qv = qv * 10 + (c[i] & 0x0F);
        }
        // Operation 46 with Q 01200 becomes BE here. Flags on the Q digits do not prevent a match,
        // since qv leaves them out, and they end up in the flag list.
        for (const Extended& e : EXTENDED)
            if (qDecimal && op.kind == K_PC && e.op == opc && e.q == qv) {
                name = e.name;
                qImplied = true;
                noP = e.noP;
                break;
            }
    }

    // P: the units digit's flag is indirect, P3 to P5 name an index register.
    Buf ps, qs, fs;
    if (!noP) {
        // The flags on P3, P4 and P5 weigh 4, 2 and 1, so flags on P3 and P5 give (5). They are
        // cleared below so that the flag list does not show them again.
        int idx = (flag[3] ? 4 : 0) | (flag[4] ? 2 : 0) | (flag[5] ? 1 : 0);
        if (flag[6])
            ps.add('-');
        putField(ps, c + 2);
        putIndex(ps, idx);
        flag[3] = flag[4] = flag[5] = flag[6] = false;
    } else if (!allZero(c + 2)) {
        // Digits the operation does not use are still shown unless all are zero. Their flags stay
        // set and are listed.
        putField(ps, c + 2);
    }

    const bool qUsed = op.kind != K_P && op.kind != K_N && !qImplied && n == 12;
    if (qUsed) {
        const bool immediate = op.kind == K_PI || op.kind == K_PX;
        if (immediate)
            flag[7] = false;  // the field mark every immediate carries
        if (flag[11])
            qs.add('-');  // indirect; negative data of an immediate
        putField(qs, c + 7);
        if (op.kind == K_PQ || op.kind == K_PX) {
            putIndex(qs, (flag[8] ? 4 : 0) | (flag[9] ? 2 : 0) | (flag[10] ? 1 : 0));
            flag[8] = flag[9] = flag[10] = false;
        }
        flag[11] = false;
    } else if (!qImplied && n == 12 && !allZero(c + 7)) {
        putField(qs, c + 7);
    }

    // Position numbers are joined in ascending order without separators, 10 and 11 taking two
    // characters: flags left on O1 and Q10 give 110.
    for (int i = 0; i < n; ++i)
        if (flag[i]) {
            if (i >= 10)
                fs.add('1');
            fs.add(static_cast<char>('0' + i % 10));
        }

    // The operands in their places: an empty one before a later one is zeros.
    const Buf* slots[3] = {&ps, qImplied ? &fs : &qs, &fs};
    const int count = qImplied ? 2 : 3;
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (slots[i]->n)
            last = i;
    Buf o;
    for (int i = 0; i <= last; ++i) {
        if (i > 0)
            o.add(',');
        // H with a zero P and Q 12345 prints 00000,12345, so that the second field cannot be taken
        // for P.
        o.add(slots[i]->n == 0 && i < count - 1 ? "00000" : slots[i]->b);
    }
    d.valid = true;
    std::memcpy(d.mnemonic, name, std::strlen(name) + 1);  // four letters at most
    std::memcpy(d.operands, o.b, static_cast<size_t>(o.n) + 1);
    d.feature = op.feature;
    return d;
}

// Flags are ignored, and one pair outside the set rejects the whole row. First digit 4 gives A to
// I, 5 gives J to R, 6 gives S to Z from 62 on, and 7 gives the digits: 41 62 70 reads AS0.
std::string alphamericPairs(const uint8_t* codes, int n)
{
    if (n != 12)
        return "";
    std::string s;
    bool any = false;  // six blanks say nothing
    for (int i = 0; i < 12; i += 2) {
        if (!isDecimal(codes[i]) || !isDecimal(codes[i + 1]))
            return "";
        int z = codes[i] & 0x0F, d = codes[i + 1] & 0x0F;
        if (z == 0 && d == 0)
            s += ' ';
        else if (z == 4 && d >= 1)
            s += static_cast<char>('A' + d - 1);
        else if (z == 5 && d >= 1)
            s += static_cast<char>('J' + d - 1);
        else if (z == 6 && d >= 2)
            s += static_cast<char>('S' + d - 2);
        else if (z == 7)
            s += static_cast<char>('0' + d);
        else
            return "";
        any = any || s.back() != ' ';
    }
    return any ? s : "";
}

bool isTextRecord(const uint8_t* p, long n)
{
    n = std::min(n, MAX_TAPE_FRAMES);
    long counted = 0, other = 0;
    for (long i = 0; i < n; ++i) {
        uint8_t code = readDigit(p[i]);
        if (code == WD_FEED || code == WD_EL)
            continue;
        ++counted;
        if (code == WD_NONNUM)
            ++other;
    }
    // With 12 counted frames, 3 non-numeric ones make a text record (12 >= 12) and 2 do not (8 <
    // 12). A record of tape feed alone counts nothing and is not text.
    return counted > 0 && 4 * other >= counted;
}

namespace {

// Both must stay within ROW_LOOKAHEAD, the size of RowText::col. From column 7, 64 glyphs end at
// column 70 and leave 72 for drawRow's note.
const int TEXT_ROW = 64, FEED_ROW = 64;

// Tape-feed frames from p[i] on, within n.
long feedRun(const uint8_t* p, long i, long n)
{
    long j = i;
    while (j < n && isTapeFeed(p[j]))
        ++j;
    return j - i;
}

// Digit positions in [a, b).
int digitsIn(const uint8_t* a, const uint8_t* b)
{
    int k = 0;
    for (; a < b; ++a)
        if (!isTapeFeed(*a) && !isEL(*a))
            ++k;
    return k;
}

// The % operator gives a negative remainder for a negative v, which occurs before the first grid
// position: digit 0 with grid 5 is -5, and this makes it 7.
long mod12(long v) { return ((v % 12) + 12) % 12; }

}  // namespace

// Tries tape feed first, then text, then digits. A row of text or digits ends with the EL frame,
// which it includes, before a run of three or more feed frames, or when full. Shorter runs stay
// inside the row and take no digit position. At least one frame is taken whenever avail is above
// 0, so stepping by frames always gets on.
WordRow nextRow(const uint8_t* p, long before, long avail, long digit, const RecordShape& s)
{
    WordRow r = {0, 0, ROW_WORD};
    if (avail <= 0)
        return r;
    if (isTapeFeed(p[0])) {
        long run = feedRun(p, 0, avail), back = 0;
        // A run longer than FEED_ROW is cut, so its tail is judged together with up to two frames
        // before p: the last of 65 has run 1 and back 2, which makes 3, and still becomes a feed
        // row.
        while (back < 2 && back < before && isTapeFeed(p[-1 - back]))
            ++back;
        if (run + back >= 3) {
            r.frames = std::min<long>(run, FEED_ROW);
            r.kind = ROW_FEED;
            return r;
        }
    }
    long i = 0;
    if (s.text) {
        r.kind = ROW_TEXT;
        while (i < avail && i < TEXT_ROW) {
            uint8_t f = p[i];
            if (isEL(f)) {
                ++i;
                break;
            }
            if (isTapeFeed(f)) {
                if (i > 0 && feedRun(p, i, avail) >= 3)
                    break;
            } else {
                ++r.digits;
            }
            ++i;
        }
        r.frames = i;
        return r;
    }
    // Digits up to the next row boundary, 12 when already on the grid. With grid 5 the row at
    // digit 0 holds 12 - 7 = 5 digits, and full rows follow.
    const long need = 12 - mod12(digit - s.grid);
    while (i < avail) {
        uint8_t f = p[i];
        if (isEL(f)) {
            ++i;
            break;
        }
        if (isTapeFeed(f)) {
            if (i > 0 && feedRun(p, i, avail) >= 3)
                break;
            ++i;
            continue;
        }
        ++r.digits;
        ++i;
        if (r.digits == need) {
            // The record's end right after, perhaps past a frame or two of
            // tape feed, ends this row too.
            long j = i;
            // Without this look ahead, a closing EL would get a row of its own with no digits. If
            // another digit follows instead, i stays put and the feed frames open the next row.
            while (j < avail && j - i < 2 && isTapeFeed(p[j]))
                ++j;
            if (j == avail)
                i = j;
            else if (isEL(p[j]))
                i = j + 1;
            break;
        }
    }
    r.frames = i;
    return r;
}

// Walks back to find the row that nextRow would have ended at p, so the two must keep the same
// rules on feed runs, row lengths and the grid. p must lie past recStart, since the frame before
// it is read at once.
RowBack rowBefore(const uint8_t* recStart, const uint8_t* recEnd, const uint8_t* p, long digit, const RecordShape& s)
{
    const uint8_t* q = p - 1;
    if (isTapeFeed(*q)) {
        const uint8_t* a = q;
        while (a > recStart && isTapeFeed(a[-1]))
            --a;
        const uint8_t* e = p;
        while (e < recEnd && isTapeFeed(*e))
            ++e;
        if (e - a >= 3) {
            // Feed rows are cut from the run's first frame. With p just after a run of 100, 99 /
            // 64 = 1 puts the start 64 frames in, and the row begins 36 frames back.
            const uint8_t* start = a + FEED_ROW * ((q - a) / FEED_ROW);
            return {p - start, 0};
        }
    }
    // The nearest place before p where a row must begin: the record's start
    // or the frame after a run of three or more tape-feed frames.
    const uint8_t* start = recStart;
    // The digits the row before p holds. With grid 5 and p at digit 7, say the record's end, that
    // is 2. Text rows are not measured in digits, and -1 never equals k.
    long need = s.text ? -1 : mod12(digit - s.grid);
    if (need == 0)
        need = 12;
    int k = 0;
    for (long i = q - recStart; i >= 0; --i) {
        if (isTapeFeed(recStart[i])) {
            long a = i;
            while (a > 0 && isTapeFeed(recStart[a - 1]))
                --a;
            if (i - a + 1 >= 3) {
                start = recStart + i + 1;
                break;
            }
            i = a;  // a frame or two of tape feed inside a row
            continue;
        }
        if (isEL(recStart[i]))
            continue;  // the record's own EL frame, when p is its end
        // Tested only on meeting one more digit, so that a frame or two of feed in front of the
        // row's first digit counts into it, as in nextRow. If the record begins sooner, start
        // stays at recStart and the row is short.
        if (k == need) {
            start = recStart + i + 1;
            break;
        }
        ++k;
    }
    // Dividing from q, the last frame before p, keeps a full row whole: 64 frames give 63 / 64 = 0
    // and no step.
    if (s.text)
        start += TEXT_ROW * ((q - start) / TEXT_ROW);
    return {p - start, digitsIn(start, p)};
}

const char* digitName(int k)
{
    static const char* const names[12] = {"O0", "O1", "P2", "P3", "P4", "P5", "P6", "Q7", "Q8", "Q9", "Q10", "Q11"};
    return k >= 0 && k < 12 ? names[k] : "";
}

namespace {

struct Line {
    RowText& t;
    void put(int col, char ch, bool fl = false)
    {
        if (col > 80)
            return;
        t.text[col - 1] = ch;
        t.flag[col - 1] = fl;
        t.len = std::max(t.len, col);
    }
    void at(int col, const char* s)
    {
        for (; *s; ++s)
            put(col++, *s);
    }
};

}  // namespace

// Each part goes to its usual column or, when the row has grown past that, one blank after what is
// already drawn, so feed glyphs push the rest to the right. r must come from nextRow for this p,
// which keeps the digits within codes[12] and the frames within out.col.
void drawRow(const uint8_t* p, const WordRow& r, long digit, const RecordShape& s, RowText& out)
{
    std::memset(out.text, ' ', sizeof out.text);
    std::memset(out.flag, 0, sizeof out.flag);
    std::memset(out.col, 0, sizeof out.col);
    out.len = 0;
    Line ln{out};
    if (r.kind != ROW_FEED) {
        long a = rowAddress(s, digit);
        for (int c = 5; c >= 1; --c, a /= 10)
            ln.put(c, static_cast<char>('0' + a % 10));
    }

    uint8_t codes[12];
    int n = 0, col = 7;
    for (long k = 0; k < r.frames && k < ROW_LOOKAHEAD; ++k) {
        uint8_t f = p[k];
        out.col[k] = std::min(col, 80);
        if (r.kind == ROW_TEXT) {
            uint8_t ch = alphamericChar(f);
            // Frame 0x00 gives the character 0, which would end the text early, so a blank stands
            // for it.
            ln.put(col++, static_cast<char>(ch ? ch : ' '));
            continue;
        }
        uint8_t code = readDigit(f);
        if (r.kind == ROW_WORD && code != WD_FEED && code != WD_EL) {
            // The column stored above did not allow for the gap, so it is stored again. A full row
            // without feed puts OP in columns 7 and 8, P in 10 to 14 and Q in 16 to 20.
            if (n == 2 || n == 7)
                out.col[k] = std::min(++col, 80);  // OP, P and Q apart
            if (n < 12)
                codes[n] = code;
            ++n;
        }
        ln.put(col++, digitGlyph(code), (code & WD_FLAG) && code < WD_FEED);
    }

    if (r.kind == ROW_FEED) {
        char note[16];
        std::snprintf(note, sizeof note, "%ld feed", r.frames);
        ln.at(std::max(72, out.len + 2), note);
    } else if (r.kind == ROW_TEXT) {
        ln.at(std::max(72, out.len + 2), "text");
    } else {
        Decoded d = decodeWord(codes, n);
        std::string pairs = alphamericPairs(codes, n);
        int next = std::max(25, out.len + 2);
        const char* odd = "";
        if (d.valid) {
            ln.at(next, d.mnemonic);
            ln.at(next + 5, d.operands);
            if (rowAddress(s, digit) & 1)
                odd = d.feature[0] ? " odd" : "odd";
        }
        Buf note;
        note.add(d.valid ? d.feature : "");
        note.add(odd);
        if (n > 0 && n < 12) {
            if (note.n)
                note.add(' ');
            if (n >= 10)
                note.add('1');
            note.add(static_cast<char>('0' + n % 10));
            note.add(" dig");
        }
        int pcol = std::max(62, out.len + 2);
        if (!pairs.empty()) {
            ln.at(pcol, pairs.c_str());
            // Six characters from column 62 end at 67, and the step of 7 leaves a blank before a
            // note at 69.
            pcol += 7;
        }
        if (note.n)
            ln.at(std::max(69, pcol), note.b);
    }
    while (out.len > 0 && out.text[out.len - 1] == ' ')
        --out.len;  // the pairs may end in blanks
    out.text[out.len] = '\0';
}

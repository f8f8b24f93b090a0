// 1620 words on tape: digits, instructions and rows (see word1620.h).
#include "word1620.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tape.h"

uint8_t readDigit(uint8_t frame)
{
    switch (frame) {
    case 0x20: return 0;
    case 0x01: return 1;
    case 0x02: return 2;
    case 0x13: return 3;
    case 0x04: return 4;
    case 0x15: return 5;
    case 0x16: return 6;
    case 0x07: return 7;
    case 0x08: return 8;
    case 0x19: return 9;
    case 0x40:
    case 0x70: return WD_FLAG | 0;
    case 0x51: return WD_FLAG | 1;
    case 0x52: return WD_FLAG | 2;
    case 0x43: return WD_FLAG | 3;
    case 0x54: return WD_FLAG | 4;
    case 0x45: return WD_FLAG | 5;
    case 0x46: return WD_FLAG | 6;
    case 0x57: return WD_FLAG | 7;
    case 0x58: return WD_FLAG | 8;
    case 0x49: return WD_FLAG | 9;
    case 0x2A: return WD_RM;
    case 0x4A:
    case 0x7A: return WD_FLAG | WD_RM;
    case 0x2F: return WD_GM;
    case 0x4F: return WD_FLAG | WD_GM;
    case 0x1C: return WD_NB;
    case 0x4C: return WD_FLAG | WD_NB;
    case 0x7F:
    case 0xFF: return WD_FEED;
    case EL_FRAME: return WD_EL;
    }
    return WD_NONNUM;
}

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
    for (int i = 0; i < 17; ++i)
        if (frames[i] == f)
            return chars[i];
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

// An operand's digits without their flags.
void putField(std::string& o, const uint8_t* codes)
{
    for (int i = 0; i < 5; ++i) {
        uint8_t v = codes[i] & 0x0F;
        o += v <= 9 ? static_cast<char>('0' + v) : digitGlyph(v);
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

Decoded decodeWord(const uint8_t* codes, int n)
{
    Decoded d;
    d.valid = false;
    d.mnemonic[0] = d.operands[0] = '\0';
    d.feature = "";
    if (n < 2)
        return d;
    for (int i = 0; i < n; ++i)
        if (codes[i] >= WD_FEED)
            return d;  // a non-numeric frame: not an instruction
    if (!isDecimal(codes[0]) || !isDecimal(codes[1]))
        return d;
    const int opc = (codes[0] & 0x0F) * 10 + (codes[1] & 0x0F);
    const Op& op = OPS[opc];
    if (op.kind == K_BAD)
        return d;
    if (n < 12 && !(op.kind == K_N || (op.kind == K_P && n >= 7)))
        return d;

    uint8_t c[12] = {};
    std::memcpy(c, codes, static_cast<size_t>(n));
    bool flag[12];
    for (int i = 0; i < 12; ++i)
        flag[i] = (c[i] & WD_FLAG) != 0;

    const char* name = op.name;
    bool qImplied = false, noP = op.kind == K_N;
    if (n == 12) {
        long qv = 0;
        bool qDecimal = true;
        for (int i = 7; i < 12; ++i) {
            qDecimal = qDecimal && isDecimal(c[i]);
            qv = qv * 10 + (c[i] & 0x0F);
        }
        for (const Extended& e : EXTENDED)
            if (qDecimal && e.op == opc && e.q == qv) {
                name = e.name;
                qImplied = true;
                noP = e.noP;
                break;
            }
    }

    // P: the units digit's flag is indirect, P3 to P5 name an index register.
    std::string ps, qs;
    if (!noP) {
        int idx = (flag[3] ? 4 : 0) | (flag[4] ? 2 : 0) | (flag[5] ? 1 : 0);
        if (flag[6])
            ps += '-';
        putField(ps, c + 2);
        if (idx)
            ps += "(" + std::to_string(idx) + ")";
        flag[3] = flag[4] = flag[5] = flag[6] = false;
    } else if (!allZero(c + 2)) {
        putField(ps, c + 2);
    }

    const bool qUsed = op.kind != K_P && op.kind != K_N && !qImplied && n == 12;
    if (qUsed) {
        const bool immediate = op.kind == K_PI || op.kind == K_PX;
        if (immediate)
            flag[7] = false;  // the field mark every immediate carries
        if (flag[11])
            qs += '-';  // indirect; negative data of an immediate
        putField(qs, c + 7);
        if (op.kind == K_PQ || op.kind == K_PX) {
            int idx = (flag[8] ? 4 : 0) | (flag[9] ? 2 : 0) | (flag[10] ? 1 : 0);
            if (idx)
                qs += "(" + std::to_string(idx) + ")";
            flag[8] = flag[9] = flag[10] = false;
        }
        flag[11] = false;
    } else if (!qImplied && n == 12 && !allZero(c + 7)) {
        putField(qs, c + 7);
    }

    std::string fs;
    for (int i = 0; i < n; ++i)
        if (flag[i])
            fs += std::to_string(i);

    // The operands in their places: an empty one before a later one is zeros.
    std::string slots[3] = {ps, qs, fs};
    const int count = qImplied ? 2 : 3;
    if (qImplied)
        slots[1] = fs;
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (!slots[i].empty())
            last = i;
    std::string o;
    for (int i = 0; i <= last; ++i) {
        if (i > 0)
            o += ',';
        o += slots[i].empty() && i < count - 1 ? "00000" : slots[i];
    }
    d.valid = true;
    std::snprintf(d.mnemonic, sizeof d.mnemonic, "%s", name);
    std::snprintf(d.operands, sizeof d.operands, "%s", o.c_str());
    d.feature = op.feature;
    return d;
}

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
    return counted > 0 && 4 * other >= counted;
}

namespace {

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

long mod12(long v) { return ((v % 12) + 12) % 12; }

}  // namespace

WordRow nextRow(const uint8_t* p, long before, long avail, long digit, const RecordShape& s)
{
    WordRow r = {0, 0, ROW_WORD};
    if (avail <= 0)
        return r;
    if (isTapeFeed(p[0])) {
        long run = feedRun(p, 0, avail), back = 0;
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

RowBack rowBefore(const uint8_t* recStart, const uint8_t* recEnd, const uint8_t* p, long digit,
                  const RecordShape& s)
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
            const uint8_t* start = a + FEED_ROW * ((q - a) / FEED_ROW);
            return {p - start, 0};
        }
    }
    // The nearest place before p where a row must begin: the record's start
    // or the frame after a run of three or more tape-feed frames.
    const uint8_t* start = recStart;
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
        if (k == need) {
            start = recStart + i + 1;
            break;
        }
        ++k;
    }
    if (s.text)
        start += TEXT_ROW * ((q - start) / TEXT_ROW);
    return {p - start, digitsIn(start, p)};
}

const char* digitName(int k)
{
    static const char* const names[12] = {"O0", "O1", "P2", "P3", "P4",  "P5",
                                           "P6", "Q7", "Q8", "Q9", "Q10", "Q11"};
    return k >= 0 && k < 12 ? names[k] : "";
}

namespace {

struct Line {
    RowText& t;
    void at(int col, const std::string& s, bool fl = false)
    {
        for (size_t i = 0; i < s.size() && col + static_cast<int>(i) <= 80; ++i) {
            int c = col + static_cast<int>(i);
            t.text[c - 1] = s[i];
            t.flag[c - 1] = fl;
            t.len = std::max(t.len, c);
        }
    }
};

}  // namespace

void drawRow(const uint8_t* p, const WordRow& r, long digit, const RecordShape& s, RowText& out)
{
    std::memset(out.text, ' ', sizeof out.text);
    std::memset(out.flag, 0, sizeof out.flag);
    std::memset(out.col, 0, sizeof out.col);
    out.len = 0;
    Line ln{out};
    char addr[8];
    std::snprintf(addr, sizeof addr, "%05ld", rowAddress(s, digit));
    if (r.kind != ROW_FEED)
        ln.at(1, addr);

    uint8_t codes[12];
    int n = 0, col = 7;
    for (long k = 0; k < r.frames && k < ROW_LOOKAHEAD; ++k) {
        uint8_t f = p[k];
        out.col[k] = std::min(col, 80);
        if (r.kind == ROW_TEXT) {
            uint8_t ch = alphamericChar(f);
            ln.at(col++, std::string(1, static_cast<char>(ch ? ch : ' ')));
            continue;
        }
        uint8_t code = readDigit(f);
        if (r.kind == ROW_WORD && code != WD_FEED && code != WD_EL) {
            if (n == 2 || n == 7)
                out.col[k] = std::min(++col, 80);  // OP, P and Q apart
            if (n < 12)
                codes[n] = code;
            ++n;
        }
        ln.at(col++, std::string(1, digitGlyph(code)), (code & WD_FLAG) && code < WD_FEED);
    }

    char note[40] = "";
    if (r.kind == ROW_FEED) {
        std::snprintf(note, sizeof note, "%ld feed", r.frames);
        ln.at(std::max(72, out.len + 2), note);
    } else if (r.kind == ROW_TEXT) {
        ln.at(std::max(72, out.len + 2), "text");
    } else {
        Decoded d = decodeWord(codes, n);
        std::string pairs = alphamericPairs(codes, n);
        std::string nt;
        int next = std::max(25, out.len + 2);
        if (d.valid) {
            ln.at(next, d.mnemonic);
            ln.at(next + 5, d.operands);
            nt = d.feature;
            if (rowAddress(s, digit) & 1)
                nt += nt.empty() ? "odd" : " odd";
        }
        if (n > 0 && n < 12) {
            std::snprintf(note, sizeof note, "%d dig", n);
            nt += nt.empty() ? note : std::string(" ") + note;
        }
        int pcol = std::max(62, out.len + 2);
        if (!pairs.empty()) {
            ln.at(pcol, pairs);
            pcol += 7;
        } else {
            pcol = std::max(69, out.len + 2);
        }
        if (!nt.empty())
            ln.at(std::max(69, pcol), nt);
    }
    while (out.len > 0 && out.text[out.len - 1] == ' ')
        --out.len;  // the pairs may end in blanks
    out.text[out.len] = '\0';
}

#include "convert.h"
#include "codes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char HEADER[] = "$COLUMN_BINARY";
const size_t HEADER_LEN = sizeof HEADER - 1;
const char TRAILER[] = "$END";
const size_t CARD_COLS = 80;
const size_t TAPE_LINE_CHARS = 80;

// dst[i] = table[src[i]] for n bytes, eight at a time: one store for eight
// lookups keeps the loop at memory speed. Loading and storing through the
// same word layout keeps the byte order right on any machine.
void translate(const std::array<uint8_t, 256>& table, const uint8_t* src, uint8_t* dst, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        uint64_t w = uint64_t(table[v & 0xFF]) | uint64_t(table[(v >> 8) & 0xFF]) << 8 |
                     uint64_t(table[(v >> 16) & 0xFF]) << 16 | uint64_t(table[(v >> 24) & 0xFF]) << 24 |
                     uint64_t(table[(v >> 32) & 0xFF]) << 32 | uint64_t(table[(v >> 40) & 0xFF]) << 40 |
                     uint64_t(table[(v >> 48) & 0xFF]) << 48 | uint64_t(table[v >> 56]) << 56;
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < n; ++i)
        dst[i] = table[src[i]];
}

// The 256-entry table of a byte-to-byte lookup, for translate.
std::array<uint8_t, 256> byteTable(uint8_t (*fn)(uint8_t))
{
    std::array<uint8_t, 256> t;
    for (int b = 0; b < 256; ++b)
        t[b] = fn(static_cast<uint8_t>(b));
    return t;
}

void putLine(Out& out, const char* s)
{
    out.write(s, std::strlen(s));
    out.lineEnd();
}

}  // namespace

// Cards are converted from the first header line on; lines ahead of it are
// skipped. The deck ends at an empty line, a line beginning with "$" or the
// end of the input, and nothing after it is read.
long long colBinToDeck(In& in, Out& out, int*)
{
    LineBuf Line;
    long long lp = 0;
    bool header = false;
    while (!header && !in.atEnd()) {
        size_t n = readLine(in, Line);
        header = n >= HEADER_LEN && std::memcmp(Line, HEADER, HEADER_LEN) == 0;
    }
    if (!header)
        return 0;
    while (!in.atEnd() && !out.failed()) {
        size_t n = readLine(in, Line);
        if (n == 0)
            break;
        if (n < 2 * CARD_COLS)
            std::memset(Line + n, '@', 2 * CARD_COLS - n);  // blank columns
        if (Line[0] == '$')
            break;
        ++lp;
        uint8_t* o = out.reserve(CARD_COLS);
        for (size_t col = 0; col < CARD_COLS; ++col)
            o[col] = colToChar(Line[2 * col], Line[2 * col + 1]);
        out.commit(CARD_COLS);
        out.lineEnd();
    }
    return lp;
}

// One card line of 80 column-binary pairs for every line up to the first
// empty one, between the header and trailer lines.
long long deckToColBin(In& in, Out& out, int*)
{
    static const std::array<std::array<uint8_t, 2>, 256> pair = [] {
        std::array<std::array<uint8_t, 2>, 256> t;
        for (int c = 0; c < 256; ++c)
            charToCol(static_cast<uint8_t>(c), t[c][0], t[c][1]);
        return t;
    }();
    LineBuf Line;
    long long lp = 0;
    putLine(out, HEADER);
    while (!in.atEnd() && !out.failed()) {
        size_t n = readLine(in, Line);
        if (n == 0)
            break;
        if (n < CARD_COLS)
            std::memset(Line + n, ' ', CARD_COLS - n);
        ++lp;
        uint8_t* o = out.reserve(2 * CARD_COLS);
        for (size_t col = 0; col < CARD_COLS; ++col)
            std::memcpy(o + 2 * col, pair[static_cast<uint8_t>(Line[col])].data(), 2);
        out.commit(2 * CARD_COLS);
        out.lineEnd();
    }
    putLine(out, TRAILER);
    return lp;
}

// One character for every frame, whatever it is, and a line end after every
// 80th; the EL frame shows as ";" inside the line.
long long tapeToText(In& in, Out& out, int*)
{
    static const std::array<uint8_t, 256> show = byteTable(frameToChar);
    long long cp = 0;
    size_t col = 0;
    while (!out.failed() && in.fill()) {
        while (in.p < in.e) {
            size_t k = std::min(static_cast<size_t>(in.e - in.p), TAPE_LINE_CHARS - col);
            translate(show, in.p, out.reserve(k), k);
            out.commit(k);
            in.p += k;
            cp += k;
            col += k;
            if (col == TAPE_LINE_CHARS) {
                out.lineEnd();
                col = 0;
            }
        }
    }
    if (col != 0)
        out.lineEnd();
    return cp;
}

// One frame for every character but the line feed (CR never arrives); line
// breaks carry no meaning on tape. Characters 0x80 to 0xFF count by their low
// seven bits.
long long textToTape(In& in, Out& out, int* last)
{
    static const std::array<uint8_t, 256> frame = byteTable(charToFrame);
    long long cp = 0;
    uint8_t savechr = 0;
    while (!out.failed() && in.fill()) {
        while (in.p < in.e) {
            size_t k = static_cast<size_t>(in.e - in.p);
            const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in.p, '\n', k));
            size_t run = lf ? static_cast<size_t>(lf - in.p) : k;
            if (run > 0) {
                uint8_t* o = out.reserve(run);
                translate(frame, in.p, o, run);
                out.commit(run);
                savechr = o[run - 1];
                cp += run;
            }
            in.p += lf ? run + 1 : run;
        }
    }
    if (last)
        *last = savechr;
    return cp;
}

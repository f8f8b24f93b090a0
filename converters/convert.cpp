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
            charToCol(Line[col], o[2 * col], o[2 * col + 1]);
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
    static const std::array<uint8_t, 256> show = [] {
        std::array<uint8_t, 256> t;
        for (int f = 0; f < 256; ++f)
            t[f] = frameToChar(static_cast<uint8_t>(f));
        return t;
    }();
    long long cp = 0;
    size_t col = 0;
    while (!out.failed() && in.fill()) {
        while (in.p < in.e) {
            size_t k = std::min(static_cast<size_t>(in.e - in.p), TAPE_LINE_CHARS - col);
            uint8_t* o = out.reserve(k);
            for (size_t i = 0; i < k; ++i)
                o[i] = show[in.p[i]];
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
    static const std::array<uint8_t, 256> frame = [] {
        std::array<uint8_t, 256> t;
        for (int c = 0; c < 256; ++c)
            t[c] = charToFrame(static_cast<uint8_t>(c));
        return t;
    }();
    long long cp = 0;
    uint8_t savechr = 0;
    while (!out.failed() && in.fill()) {
        size_t k = static_cast<size_t>(in.e - in.p);
        uint8_t* o = out.reserve(k);
        size_t w = 0;
        for (size_t i = 0; i < k; ++i) {
            uint8_t c = in.p[i];
            o[w] = frame[c];
            w += c != '\n';
        }
        out.commit(w);
        in.p += k;
        if (w > 0)
            savechr = o[w - 1];
        cp += w;
    }
    if (last)
        *last = savechr;
    return cp;
}

#include "convert.h"
#include "codes.h"
#include "tape.h"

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

// A line end as the text side writes it: LF for the simulator, else CR LF.
inline void endLine(Out& out, bool lf)
{
    if (lf)
        out.put('\n');
    else
        out.lineEnd();
}

// The simulator's own glyphs that have no card code of ours: a deck that
// holds only these among its unconvertible characters is a simulator deck.
bool simOnlyGlyph(int c)
{
    return c == ']' || c == '|' || c == '!' || c == '}';
}

// The search for the header line over raw bytes, under the text-file
// conventions and cut into lines exactly as the line reader cuts them.
struct HeaderScan {
    size_t lineLen = 0;  // characters of the current line so far
    bool match = true;   // the current line begins as the header does
    bool ended = false;  // a 0x1A ended the text: no header can follow

    // Scan s[0, k); returns the index just past the header's last character
    // (found set), or k.
    size_t scan(const uint8_t* s, size_t k, bool& found)
    {
        for (size_t i = 0; i < k; ++i) {
            uint8_t b = s[i];
            if (b == 0x1A) {
                ended = true;
                return k;
            }
            if (b == '\r')
                continue;
            if (b == '\n') {
                lineLen = 0;
                match = true;
                continue;
            }
            if (lineLen < HEADER_LEN) {
                match = match && b == static_cast<uint8_t>(HEADER[lineLen]);
                if (match && lineLen + 1 == HEADER_LEN) {
                    found = true;
                    ++lineLen;
                    return i + 1;
                }
            }
            if (++lineLen == LINE_CHARS) {
                lineLen = 0;
                match = true;
            }
        }
        return k;
    }
};

const size_t BIN_CARD = 2 * CARD_COLS;

// Display character to the character korvel writes, and the losses it counts.
struct DeckGlyphs {
    uint8_t out[256];
    uint8_t cls[256];  // 1: no character ("?"), 2: no simulator glyph
    explicit DeckGlyphs(bool sim)
    {
        for (int c = 0; c < 256; ++c) {
            uint8_t g = sim ? toSimGlyph(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c);
            out[c] = g ? g : static_cast<uint8_t>(c);
            cls[c] = c == '?' ? 1 : (sim && g == 0) ? 2 : 0;
        }
    }
};

// Write one card of 80 display characters (already in o) in the chosen
// glyphs and note what could not be carried over.
void finishCard(uint8_t* o, const DeckGlyphs& g, bool sim, long long card, Tally& t)
{
    uint8_t acc = 0;
    for (size_t col = 0; col < CARD_COLS; ++col)
        acc |= g.cls[o[col]];
    if (acc) {
        for (size_t col = 0; col < CARD_COLS; ++col) {
            uint8_t k = g.cls[o[col]];
            if (k == 1)
                t.undef.note(card, col + 1, o[col]);
            else if (k == 2)
                t.foreign.note(card, col + 1, o[col]);
        }
    }
    if (sim)
        for (size_t col = 0; col < CARD_COLS; ++col)
            o[col] = g.out[o[col]];
}

// The binary card deck, converted as it comes while the bytes still fit it.
struct BinDeck {
    bool ok = true;
    long long bytes = 0;
    size_t have = 0;  // bytes of a card that straddles two reads
    uint8_t card[BIN_CARD];

    void card1(const uint8_t* c, Out& out, const DeckGlyphs& g, bool sim, Tally& t)
    {
        static const std::array<uint8_t, 4096> show = [] {
            std::array<uint8_t, 4096> a;
            for (int w = 0; w < 4096; ++w)
                a[w] = wordToChar(static_cast<uint16_t>(w << 4));
            return a;
        }();
        uint8_t low = 0;
        for (size_t i = 0; i < BIN_CARD; i += 2)
            low |= c[i];
        if (low & 0x0F) {
            // Not a binary deck after all: nothing written for it stands.
            ok = false;
            out.rewind();
            t.count = 0;
            t.undef = Loss();
            t.foreign = Loss();
            return;
        }
        ++t.count;
        uint8_t* o = out.reserve(CARD_COLS);
        for (size_t col = 0; col < CARD_COLS; ++col)
            o[col] = show[(c[2 * col] | c[2 * col + 1] << 8) >> 4];
        finishCard(o, g, sim, t.count, t);
        out.commit(CARD_COLS);
        endLine(out, sim);
    }

    void take(const uint8_t* s, size_t k, Out& out, const DeckGlyphs& g, bool sim, Tally& t)
    {
        bytes += static_cast<long long>(k);
        while (ok && k > 0) {
            if (have == 0 && k >= BIN_CARD) {
                card1(s, out, g, sim, t);
                s += BIN_CARD;
                k -= BIN_CARD;
                continue;
            }
            size_t m = std::min(k, BIN_CARD - have);
            std::memcpy(card + have, s, m);
            have += m;
            s += m;
            k -= m;
            if (have == BIN_CARD) {
                have = 0;
                card1(card, out, g, sim, t);
            }
        }
    }
};

}  // namespace

// Two forms are read. A column-binary card file converts from its first
// header line on; lines ahead of it are skipped. Its deck ends at an empty
// line, a line beginning with "$" or the end of the input, and nothing after
// it is read. A file with no header line, a size that is a whole number of
// 160-byte cards and bits 3 to 0 clear in every word is a binary card deck.
// Both are looked for in one pass: a header line cannot occur in bytes that
// fit a binary deck (its first two characters put a set low bit into some
// word), so the binary conversion runs as long as the bytes fit and is taken
// back when they stop fitting.
void colBinToDeck(In& in, Out& out, const ConvOpts& o, Tally& t)
{
    const DeckGlyphs g(o.sim);
    HeaderScan hs;
    BinDeck bd;
    bool found = false;
    while (!found && (bd.ok || !hs.ended) && !out.failed()) {
        if (in.p == in.e && !in.fill())
            break;
        size_t k = static_cast<size_t>(in.e - in.p);
        size_t used = hs.ended ? k : hs.scan(in.p, k, found);
        if (bd.ok)
            bd.take(in.p, used, out, g, o.sim, t);
        in.p += used;
    }
    if (!found) {
        if (bd.ok && bd.bytes > 0 && bd.have == 0) {
            t.binaryIn = true;
        } else if (!out.failed()) {
            out.rewind();
            t = Tally();
            t.notCards = true;
        }
        return;
    }
    if (bd.ok) {  // cannot happen (see above); keep the output clean regardless
        out.rewind();
        t = Tally();
    }

    LineBuf Line;
    in.toText();
    readLine(in, Line, LINE_CHARS - HEADER_LEN);  // the rest of the header line
    while (!in.atEnd() && !out.failed()) {
        size_t n = readLine(in, Line);
        if (n == 0)
            break;
        if (n < 2 * CARD_COLS)
            std::memset(Line + n, '@', 2 * CARD_COLS - n);  // blank columns
        if (Line[0] == '$')
            break;
        ++t.count;
        uint8_t* w = out.reserve(CARD_COLS);
        for (size_t col = 0; col < CARD_COLS; ++col)
            w[col] = colToChar(Line[2 * col], Line[2 * col + 1]);
        finishCard(w, g, o.sim, t.count, t);
        out.commit(CARD_COLS);
        endLine(out, o.sim);
    }
}

// One card of 80 columns for every line up to the first empty one: a line of
// 80 column-binary pairs between the header and trailer lines, or 80 binary
// words.
void deckToColBin(In& in, Out& out, const ConvOpts& o, Tally& t)
{
    // What each input character punches, and what it loses on the way.
    uint8_t pair[256][2];
    uint8_t cls[256];  // 1: no card code, 2: outside the simulator's set
    for (int c = 0; c < 256; ++c) {
        uint8_t ch = static_cast<uint8_t>(c);
        uint8_t d = ch;
        cls[c] = 0;
        if (o.sim) {
            d = fromSimGlyph(ch & 0x7F);
            if (d == 0) {
                d = ch;
                cls[c] = 2;
            }
        }
        if (card::T5[d & 0x7F] == UNDEF_CODE)
            cls[c] = 1;
        if (o.binary) {
            uint16_t w = charToWord(d);
            pair[c][0] = static_cast<uint8_t>(w & 0xFF);
            pair[c][1] = static_cast<uint8_t>(w >> 8);
        } else {
            charToCol(d, pair[c][0], pair[c][1]);
        }
    }
    LineBuf Line;
    if (!o.binary)
        putLine(out, HEADER);
    while (!in.atEnd() && !out.failed()) {
        size_t n = readLine(in, Line);
        if (n == 0)
            break;
        ++t.count;
        if (n > CARD_COLS) {
            for (size_t i = CARD_COLS; i < n; ++i)
                t.cut.note(t.count, i + 1, static_cast<uint8_t>(Line[i]));
        } else if (n < CARD_COLS) {
            std::memset(Line + n, ' ', CARD_COLS - n);
        }
        uint8_t* w = out.reserve(2 * CARD_COLS);
        uint8_t acc = 0;
        for (size_t col = 0; col < CARD_COLS; ++col) {
            uint8_t c = static_cast<uint8_t>(Line[col]);
            std::memcpy(w + 2 * col, pair[c], 2);
            acc |= cls[c];
        }
        out.commit(2 * CARD_COLS);
        if (acc) {
            for (size_t col = 0; col < CARD_COLS; ++col) {
                uint8_t c = static_cast<uint8_t>(Line[col]);
                if (cls[c] == 1) {
                    t.undef.note(t.count, col + 1, c);
                    t.undef.allSim = t.undef.allSim && simOnlyGlyph(c);
                } else if (cls[c] == 2) {
                    t.foreign.note(t.count, col + 1, c);
                }
            }
        }
        if (!o.binary)
            out.lineEnd();
    }
    if (!o.binary)
        putLine(out, TRAILER);
}

namespace {

const uint64_t ONES = 0x0101010101010101ull;
const uint64_t HIGHS = 0x8080808080808080ull;

// The high bit of each byte of v that is 0, exactly.
inline uint64_t zeroBytes(uint64_t v)
{
    uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & low7) + low7) | v | low7);
}

int popcount64(uint64_t v)
{
    return __builtin_popcountll(v);
}

}  // namespace

// One character for every frame but tape feed (0x7F, 0xFF), which carries
// none and is passed over as the 1620's reader does; a line end after every
// 80th character. The EL frame shows as ";" inside the line.
void tapeToText(In& in, Out& out, const ConvOpts&, Tally& t)
{
    static const std::array<uint8_t, 256> show = byteTable(frameToChar);
    long long cp = 0;  // frames read before the current block
    size_t col = 0;
    while (!out.failed() && in.fill()) {
        const uint8_t* s = in.p;
        size_t k = static_cast<size_t>(in.e - in.p), i = 0;
        while (i < k) {
            size_t room = TAPE_LINE_CHARS - col, w = 0;
            uint8_t* o = out.reserve(room);
            while (w < room && i < k) {
                if (w + 8 <= room && i + 8 <= k) {
                    uint64_t v;
                    std::memcpy(&v, s + i, 8);
                    uint64_t feed = ((v & 0x7F7F7F7F7F7F7F7Full) + ONES) & HIGHS;
                    if (feed == 0) {
                        translate(show, s + i, o + w, 8);
                        uint64_t got;
                        std::memcpy(&got, o + w, 8);
                        if (uint64_t q = zeroBytes(got ^ (ONES * '?'))) {
                            if (t.undef.n == 0)
                                for (size_t j = 0; j < 8; ++j)
                                    if (o[w + j] == '?') {
                                        t.undef.note(cp + static_cast<long long>(i + j) + 1, 0, s[i + j]);
                                        t.undef.n = 0;
                                        break;
                                    }
                            t.undef.n += popcount64(q);
                        }
                        w += 8;
                        i += 8;
                        continue;
                    }
                }
                uint8_t b = s[i++];
                if (isTapeFeed(b)) {
                    ++t.feeds;
                    continue;
                }
                uint8_t c = show[b];
                if (c == '?')
                    t.undef.note(cp + static_cast<long long>(i), 0, b);
                o[w++] = c;
            }
            out.commit(w);
            col += w;
            if (col == TAPE_LINE_CHARS) {
                out.lineEnd();
                col = 0;
            }
        }
        in.p = in.e;
        cp += static_cast<long long>(k);
    }
    if (col != 0)
        out.lineEnd();
    t.count = cp;
}

// One frame for every character but the line feed (CR never arrives); line
// breaks carry no meaning on tape. Characters 0x80 to 0xFF count by their low
// seven bits.
void textToTape(In& in, Out& out, const ConvOpts&, Tally& t)
{
    static const std::array<uint8_t, 256> frame = byteTable(charToFrame);
    long long cp = 0, line = 1, col = 0;
    uint8_t savechr = 0;
    while (!out.failed() && in.fill()) {
        while (in.p < in.e) {
            size_t k = static_cast<size_t>(in.e - in.p);
            const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in.p, '\n', k));
            size_t run = lf ? static_cast<size_t>(lf - in.p) : k;
            if (run > 0) {
                uint8_t* o = out.reserve(run);
                translate(frame, in.p, o, run);
                // Only a character without a code gives the frame 0x00.
                for (const uint8_t* z = static_cast<const uint8_t*>(std::memchr(o, 0, run)); z;) {
                    size_t at = static_cast<size_t>(z - o);
                    t.undef.note(line, col + static_cast<long long>(at) + 1, in.p[at]);
                    ++at;
                    z = at < run ? static_cast<const uint8_t*>(std::memchr(o + at, 0, run - at)) : nullptr;
                }
                out.commit(run);
                savechr = o[run - 1];
                cp += static_cast<long long>(run);
                col += static_cast<long long>(run);
            }
            in.p += lf ? run + 1 : run;
            if (lf) {
                ++line;
                col = 0;
            }
        }
    }
    t.last = savechr;
    t.count = cp;
}

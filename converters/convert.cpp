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

// Eight bytes of a word looked up in the table, the result built in a
// register (the layout of memcpy loads and stores keeps the byte order).
inline uint64_t translate8(const std::array<uint8_t, 256>& table, uint64_t v)
{
    return uint64_t(table[v & 0xFF]) | uint64_t(table[(v >> 8) & 0xFF]) << 8 | uint64_t(table[(v >> 16) & 0xFF]) << 16 |
           uint64_t(table[(v >> 24) & 0xFF]) << 24 | uint64_t(table[(v >> 32) & 0xFF]) << 32 |
           uint64_t(table[(v >> 40) & 0xFF]) << 40 | uint64_t(table[(v >> 48) & 0xFF]) << 48 |
           uint64_t(table[v >> 56]) << 56;
}

// dst[i] = table[src[i]] for n bytes, eight at a time: one store for eight
// lookups keeps the loop at memory speed.
inline void translate(const std::array<uint8_t, 256>& table, const uint8_t* src, uint8_t* dst, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        uint64_t w = translate8(table, v);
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

const uint64_t ONES = 0x0101010101010101ull;
const uint64_t HIGHS = 0x8080808080808080ull;

// The high bit of each byte of v that is 0, exactly.
inline uint64_t zeroBytes(uint64_t v)
{
    uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & low7) + low7) | v | low7);
}

// The sum of the eight bytes of x.
inline size_t laneSum(uint64_t x)
{
    uint64_t y = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<size_t>((y * 0x0001000100010001ull) >> 48);
}

// Whether any of the n bytes at p is above 0x7F.
inline bool anyHigh(const uint8_t* p, size_t n)
{
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        acc |= v;
    }
    uint8_t rest = 0;
    for (; i < n; ++i)
        rest |= p[i];
    return ((acc & HIGHS) | (rest & 0x80)) != 0;
}

// Note every byte above 0x7F of the n at p, the first of them in `line`,
// column `col` + 1.
void noteHigh(const uint8_t* p, size_t n, long long line, long long col, Loss& high)
{
    if (!anyHigh(p, n))
        return;
    for (size_t i = 0; i < n; ++i)
        if (p[i] & 0x80)
            high.note(line, col + static_cast<long long>(i) + 1, p[i]);
}

// The lines that follow an empty line that ended a deck: how many there are
// up to the last one that is not empty (a CR alone counts as empty). Reads
// the input to its end.
long long linesAfterEnd(In& in)
{
    long long lines = 0, last = 0;
    bool full = false;
    while (in.p < in.e || in.fill()) {
        for (const uint8_t* b = in.p; b < in.e; ++b) {
            if (*b == '\n') {
                ++lines;
                if (full)
                    last = lines;
                full = false;
            } else if (*b != '\r') {
                full = true;
            }
        }
        in.p = in.e;
    }
    return full ? lines + 1 : last;
}

// The simulator's own glyphs that have no card code of ours: a deck that
// holds only these among its unconvertible characters is a simulator deck.
bool simOnlyGlyph(int c) { return c == ']' || c == '|' || c == '!' || c == '}'; }

// The search for the header line over raw bytes, under the text-file
// conventions and cut into lines exactly as the line reader cuts them. Only
// the first characters of a line need a close look, up to the first one that
// differs from the header; the rest is passed over by searching for its end.
struct HeaderScan {
    size_t lineLen = 0;  // characters of the current line so far
    bool match = true;   // the current line begins as the header does
    bool ended = false;  // a 0x1A ended the text: no header can follow

    void newLine()
    {
        lineLen = 0;
        match = true;
    }

    // Scan s[0, k); returns the index just past the header's last character
    // (found set), or k.
    size_t scan(const uint8_t* s, size_t k, bool& found)
    {
        size_t i = 0;
        while (i < k) {
            if (match && lineLen < HEADER_LEN) {
                uint8_t b = s[i++];
                if (b == 0x1A) {
                    ended = true;
                    return k;
                }
                if (b == '\r')
                    continue;
                if (b == '\n') {
                    newLine();
                    continue;
                }
                match = b == static_cast<uint8_t>(HEADER[lineLen]);
                if (++lineLen == HEADER_LEN && match) {
                    found = true;
                    return i;
                }
                continue;
            }
            // A line that is no header: on to its end, a 0x1A, or the 255th
            // character, where the line reader cuts a line.
            size_t seg = std::min(k - i, LINE_CHARS - lineLen);
            const uint8_t* p = s + i;
            const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', seg));
            size_t upTo = lf ? static_cast<size_t>(lf - p) : seg;
            if (std::memchr(p, 0x1A, upTo)) {
                ended = true;
                return k;
            }
            if (lf) {
                i += upTo + 1;
                newLine();
                continue;
            }
            size_t crs = 0;
            for (const uint8_t* cr = p; (cr = static_cast<const uint8_t*>(std::memchr(cr, '\r', p + seg - cr))); ++cr)
                ++crs;
            lineLen += seg - crs;
            i += seg;
            if (lineLen == LINE_CHARS)
                newLine();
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

// The eight bytes at p as a little-endian word, and the other way.
inline uint64_t loadLE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void storeLE64(uint8_t* p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

// The card tables give each column's display character with the high bit set
// on "?", the column without a character: display characters lie below 0x80,
// so the marks of eight columns are counted in one word and cleared again.
const uint8_t UNDEF_MARK = 0x80;

inline uint8_t markUndef(uint8_t ch) { return ch == '?' ? UNDEF_MARK | ch : ch; }

// Eight marked columns, their characters from the low byte up: the marks
// added to the byte lanes of `marks`, the characters stored at o.
inline void putCols(uint8_t* o, uint64_t r, uint64_t& marks)
{
    marks += (r >> 7) & ONES;
    storeLE64(o, r & ~HIGHS);
}

// Write one card of 80 display characters (already in o) in the chosen
// glyphs and note what could not be carried over; `marks` holds, a byte lane
// at a time, how many of its columns have no character.
void finishCard(uint8_t* o, const DeckGlyphs& g, bool sim, long long card, Tally& t, uint64_t marks)
{
    if (!sim) {
        // Only "?" is lost on the way to our own glyphs; the first one is
        // looked for once.
        long long n = static_cast<long long>(laneSum(marks));
        if (n > 0 && t.undef.n == 0) {
            size_t col = static_cast<size_t>(static_cast<const uint8_t*>(std::memchr(o, '?', CARD_COLS)) - o);
            t.undef.note(card, col + 1, '?');
            --n;
        }
        t.undef.n += n;
        return;
    }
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
    for (size_t col = 0; col < CARD_COLS; ++col)
        o[col] = g.out[o[col]];
}

// A column-binary pair (the lower character's low 7 bits above the upper
// character's low 6) to its marked display character, in one lookup. With
// the pair as a little-endian 16-bit word w, the index is
// (w >> 2 & 0x1FC0) | (w & 0x3F), made for four pairs of a word at once.
const std::array<uint8_t, 64 * 128>& pairTable()
{
    static const std::array<uint8_t, 64 * 128> t = [] {
        std::array<uint8_t, 64 * 128> a;
        for (int u = 0; u < 64; ++u)
            for (int l = 0; l < 128; ++l)
                a[l << 6 | u] = markUndef(colToChar(static_cast<uint8_t>(u), static_cast<uint8_t>(l)));
        return a;
    }();
    return t;
}

// The 160 characters at l, column-binary pairs, to the marked display
// characters of 80 columns at w (see putCols). Returns nonzero when any of
// the characters is below 0x20, a control character.
inline uint64_t pairsToCols(const uint8_t* pairs, const uint8_t* l, uint8_t* w, uint64_t& marks)
{
    const uint64_t UPPER = 0x003F003F003F003Full, LOWER = 0x1FC01FC01FC01FC0ull;
    uint64_t ctl = 0;
    for (size_t col = 0; col < CARD_COLS; col += 8) {
        uint64_t a = loadLE64(l + 2 * col), b = loadLE64(l + 2 * col + 8);
        // The high bit of a byte below 0x20 (exact: no byte is flagged
        // falsely while none is below 0x20).
        ctl |= ((a - 0x20 * ONES) & ~a) | ((b - 0x20 * ONES) & ~b);
        uint64_t x = (a >> 2 & LOWER) | (a & UPPER), y = (b >> 2 & LOWER) | (b & UPPER);
        uint64_t r = uint64_t(pairs[x & 0xFFFF]) | uint64_t(pairs[(x >> 16) & 0xFFFF]) << 8 |
                     uint64_t(pairs[(x >> 32) & 0xFFFF]) << 16 | uint64_t(pairs[x >> 48]) << 24 |
                     uint64_t(pairs[y & 0xFFFF]) << 32 | uint64_t(pairs[(y >> 16) & 0xFFFF]) << 40 |
                     uint64_t(pairs[(y >> 32) & 0xFFFF]) << 48 | uint64_t(pairs[y >> 48]) << 56;
        putCols(w + col, r, marks);
    }
    return ctl & HIGHS;
}

// The binary card deck, converted as it comes while the bytes still fit it.
struct BinDeck {
    bool ok = true;
    long long bytes = 0;
    size_t have = 0;  // bytes of a card that straddles two reads
    uint8_t card[BIN_CARD];

    // Rows 12 to 9 of a word (its bits 15 to 4) to the marked display
    // character.
    const std::array<uint8_t, 4096>& show = []() -> const std::array<uint8_t, 4096>& {
        static const std::array<uint8_t, 4096> a = [] {
            std::array<uint8_t, 4096> t;
            for (int w = 0; w < 4096; ++w)
                t[w] = markUndef(wordToChar(static_cast<uint16_t>(w << 4)));
            return t;
        }();
        return a;
    }();

    void card1(const uint8_t* c, Out& out, const DeckGlyphs& g, bool sim, Tally& t)
    {
        // Converted while the low bits are gathered, eight columns (two
        // words of four) at a time; the card is taken only when they are
        // clear.
        uint8_t* o = out.reserve(CARD_COLS);
        const uint8_t* tab = show.data();  // a local: the stores could touch the member
        uint64_t low = 0, marks = 0;
        for (size_t col = 0; col < CARD_COLS; col += 8) {
            uint64_t a = loadLE64(c + 2 * col), b = loadLE64(c + 2 * col + 8);
            low |= a | b;
            uint64_t r = uint64_t(tab[(a >> 4) & 0xFFF]) | uint64_t(tab[(a >> 20) & 0xFFF]) << 8 |
                         uint64_t(tab[(a >> 36) & 0xFFF]) << 16 | uint64_t(tab[a >> 52]) << 24 |
                         uint64_t(tab[(b >> 4) & 0xFFF]) << 32 | uint64_t(tab[(b >> 20) & 0xFFF]) << 40 |
                         uint64_t(tab[(b >> 36) & 0xFFF]) << 48 | uint64_t(tab[b >> 52]) << 56;
            putCols(o + col, r, marks);
        }
        if (low & 0x000F000F000F000Full) {
            // Not a binary deck after all: nothing written for it stands.
            // Where it cannot be taken back (a pipe), the input is no card
            // file this conversion can still make good.
            ok = false;
            t.binCut = t.count;
            if (!out.rewind())
                t.notCards = true;
            t.count = 0;
            t.undef = Loss();
            t.foreign = Loss();
            return;
        }
        ++t.count;
        finishCard(o, g, sim, t.count, t, marks);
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
// A header line cannot occur in bytes that fit a binary deck (its first two
// characters put a set low bit into some word), so the binary conversion runs
// as long as the bytes fit and is taken back when they stop fitting. An input
// that can be read again is then read again as text; one that cannot (a pipe)
// is searched for the header line all along, beside the binary conversion.
void colBinToDeck(In& in, Out& out, const ConvOpts& o, Tally& t)
{
    const DeckGlyphs g(o.sim);
    BinDeck bd;
    LineBuf Line;
    if (in.canRestart()) {
        while (bd.ok && !out.failed() && (in.p < in.e || in.fill())) {
            bd.take(in.p, static_cast<size_t>(in.e - in.p), out, g, o.sim, t);
            in.p = in.e;
        }
        if (bd.ok && bd.bytes > 0 && bd.have == 0) {
            t.binaryIn = true;
            return;
        }
        if (t.notCards || out.failed() || in.failed())
            return;
        long long cut = bd.ok ? t.count : t.binCut;  // a last card cut short, or one that did not fit
        out.rewind();
        t = Tally();
        t.binCut = cut;
        if (!in.restart())
            return;
        in.keepCR = true;  // the line reader passes over them
        in.toText();
        bool found = false;
        while (!found && !in.atEnd()) {
            size_t n = readLine(in, Line);
            found = n >= HEADER_LEN && std::memcmp(Line, HEADER, HEADER_LEN) == 0;
        }
        if (!found) {
            t.notCards = true;
            return;
        }
        t.binCut = 0;
    } else {
        HeaderScan hs;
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
                long long cut = bd.ok ? t.count : t.binCut;
                out.rewind();
                t = Tally();
                t.notCards = true;
                t.binCut = cut;
            }
            return;
        }
        if (bd.ok) {  // cannot happen (see above); keep the output clean regardless
            out.rewind();
            t = Tally();
        }
        t.binCut = 0;
        in.keepCR = true;  // the line reader passes over them
        in.toText();
        readLine(in, Line, LINE_CHARS - HEADER_LEN);  // the rest of the header line
    }

    const std::array<uint8_t, 64 * 128>& pairs = pairTable();
    const uint8_t* pt = pairs.data();
    while (!in.atEnd() && !out.failed()) {
        // The common card line, 160 characters then CR LF or LF, is taken
        // where it stands: its end is looked for only where a card's end
        // should be, and its characters are checked while they convert.
        // When one of them is a control character (a CR or line feed among
        // them, say), nothing of the card stands and the line reader takes
        // the line, as it takes every other line.
        size_t avail = static_cast<size_t>(in.e - in.p);
        size_t end = 0;  // the line's length with its end, when it fits
        if (avail > 2 * CARD_COLS && in.p[0] != '$') {
            if (in.p[2 * CARD_COLS] == '\n')
                end = 2 * CARD_COLS + 1;
            else if (avail > 2 * CARD_COLS + 1 && in.p[2 * CARD_COLS] == '\r' && in.p[2 * CARD_COLS + 1] == '\n')
                end = 2 * CARD_COLS + 2;
        }
        if (end) {
            uint8_t* w = out.reserve(CARD_COLS + 2);
            uint64_t marks = 0;
            if (pairsToCols(pt, in.p, w, marks) == 0) {
                in.p += end;
                ++t.count;
                finishCard(w, g, o.sim, t.count, t, marks);
                // The line end as endLine writes it, in the same reservation.
                w[CARD_COLS] = o.sim ? '\n' : '\r';
                w[CARD_COLS + 1] = '\n';
                out.commit(o.sim ? CARD_COLS + 1 : CARD_COLS + 2);
                continue;
            }
        }
        const char* at;
        size_t n = nextLine(in, Line, at);
        if (n == 0)
            break;
        if (at[0] == '$')
            break;
        ++t.count;
        if (n < 2 * CARD_COLS) {
            t.shortLines.note(t.count, static_cast<long long>(n), 0);
            if (at != Line)
                std::memcpy(Line, at, n);
            std::memset(Line + n, '@', 2 * CARD_COLS - n);  // blank columns
            at = Line;
        } else if (n > 2 * CARD_COLS) {
            t.longLines.note(t.count, static_cast<long long>(n), 0);
        }
        uint8_t* w = out.reserve(CARD_COLS);
        uint64_t marks = 0;
        pairsToCols(pt, reinterpret_cast<const uint8_t*>(at), w, marks);
        finishCard(w, g, o.sim, t.count, t, marks);
        out.commit(CARD_COLS);
        endLine(out, o.sim);
    }
}

// One card of 80 columns for every line up to the first empty one (with -s,
// for every line, an empty one a blank card): a line of 80 column-binary
// pairs between the header and trailer lines, or 80 binary words.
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
    // Each pair as the two bytes in memory order of a 16-bit number, and
    // above it what the character loses: its class, and 4 for a byte above
    // 0x7F. One lookup gives both.
    uint32_t code[256];
    for (int c = 0; c < 256; ++c) {
        uint16_t pr;
        std::memcpy(&pr, pair[c], 2);
        code[c] = pr | uint32_t(cls[c] | (c & 0x80 ? 4 : 0)) << 16;
    }
    LineBuf Line;
    // One card of the n characters at `at`.
    auto punchCard = [&](const char* at, size_t n) {
        ++t.count;
        if (n > CARD_COLS) {
            t.cut.note(t.count, CARD_COLS + 1, static_cast<uint8_t>(at[CARD_COLS]));
            t.cut.n += static_cast<long long>(n - CARD_COLS - 1);
        } else if (n < CARD_COLS) {
            if (at != Line)
                std::memcpy(Line, at, n);
            std::memset(Line + n, ' ', CARD_COLS - n);
            at = Line;
        }
        const uint8_t* l = reinterpret_cast<const uint8_t*>(at);
        uint8_t* w = out.reserve(2 * CARD_COLS);
        // Four columns to a word; a character without a card code, or one
        // outside the simulator's set, or a byte above 0x7F marks the line
        // to be looked at.
        uint32_t lost = 0;
        for (size_t col = 0; col < CARD_COLS; col += 4) {
            uint32_t a = code[l[col]], b = code[l[col + 1]], c = code[l[col + 2]], d = code[l[col + 3]];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            uint64_t v =
                uint64_t(a & 0xFFFF) << 48 | uint64_t(b & 0xFFFF) << 32 | uint64_t(c & 0xFFFF) << 16 | (d & 0xFFFF);
#else
            // The class bits of the last column go out at the top.
            uint64_t v = (a & 0xFFFF) | (b & 0xFFFF) << 16 | uint64_t(c & 0xFFFF) << 32 | uint64_t(d) << 48;
#endif
            std::memcpy(w + 2 * col, &v, 8);
            lost |= a | b | c | d;
        }
        lost >>= 16;
        out.commit(2 * CARD_COLS);
        if (lost & 3) {
            for (size_t col = 0; col < CARD_COLS; ++col) {
                uint8_t c = l[col];
                if (cls[c] == 1) {
                    t.undef.note(t.count, col + 1, c);
                    t.undef.allSim = t.undef.allSim && simOnlyGlyph(c);
                } else if (cls[c] == 2) {
                    t.foreign.note(t.count, col + 1, c);
                }
            }
        }
        if (lost & 4)
            noteHigh(l, CARD_COLS, t.count, 0, t.high);
        if (!o.binary)
            out.lineEnd();
    };
    in.keepCR = !in.crEndsLine;  // the line reader passes over them
    if (!o.binary)
        putLine(out, HEADER);
    // The simulator punches a blank card as an empty line: with -s an empty
    // line is a blank card once a card follows it, and the empty lines after
    // the last card (an editor's last line end) are none. Otherwise the deck
    // ends at the first empty line.
    long long blanks = 0;  // -s: empty lines not yet followed by a card
    char blankCard[CARD_COLS];
    std::memset(blankCard, ' ', CARD_COLS);
    long long line = 0;    // input lines begun
    bool cut = false;      // the last piece read was a line cut at LINE_CHARS
    while (!in.atEnd() && !out.failed()) {
        const char* at;
        size_t n = nextLine(in, Line, at);
        // After a piece cut at LINE_CHARS, the next is the same line's rest
        // (empty when the line ended right there).
        bool rest = cut;
        cut = n == LINE_CHARS;
        if (!rest)
            ++line;
        if (n == 0) {
            if (in.atEnd())
                break;
            if (o.sim) {
                blanks += rest ? 0 : 1;
                continue;
            }
            t.after = linesAfterEnd(in);
            if (t.after > 0)
                t.endLine = line;
            break;
        }
        // The line just read may lie in Line: the blank cards come from a
        // buffer of their own.
        for (; blanks > 0 && !out.failed(); --blanks)
            punchCard(blankCard, CARD_COLS);
        punchCard(at, n);
    }
    if (!o.binary)
        putLine(out, TRAILER);
}
// What a frame loses on its way to tape text: no character ("?"), or a
// character that punches back as another frame (the double quote of 0x7A
// punches 0x4A; "?" punches 0x00). Tape feed is neither: it is passed over
// and counted.
const std::array<uint8_t, 256>& frameLoss()
{
    static const std::array<uint8_t, 256> loss = [] {
        std::array<uint8_t, 256> a;
        for (int f = 0; f < 256; ++f) {
            uint8_t fr = static_cast<uint8_t>(f), ch = frameToChar(fr);
            a[f] = isTapeFeed(fr) ? 0 : (ch == '?' ? 1 : 0) | (charToFrame(ch) != fr ? 2 : 0);
        }
        return a;
    }();
    return loss;
}

// The one frame of a loss of kind `l` alone (1 or 2), or -1 when there are
// none or several.
int onlyFrame(int l)
{
    const std::array<uint8_t, 256>& loss = frameLoss();
    int at = -1;
    for (int f = 0; f < 256; ++f)
        if (loss[f] == l) {
            if (at >= 0)
                return -1;
            at = f;
        }
    return at;
}

// How many of the n bytes at s are the byte a (in na) and the byte b (in
// nb), eight at a time.
void countBytes(const uint8_t* s, size_t n, uint8_t a, uint8_t b, size_t& na, size_t& nb)
{
    const uint64_t as = ONES * a, bs = ONES * b;
    size_t i = 0;
    na = nb = 0;
    while (i + 8 <= n) {
        // Each byte lane counts to 255 at most before the lanes are added.
        uint64_t lanesA = 0, lanesB = 0;
        for (size_t words = 0; words < 255 && i + 8 <= n; ++words, i += 8) {
            uint64_t v;
            std::memcpy(&v, s + i, 8);
            lanesA += zeroBytes(v ^ as) >> 7;
            lanesB += zeroBytes(v ^ bs) >> 7;
        }
        na += laneSum(lanesA);
        nb += laneSum(lanesB);
    }
    for (; i < n; ++i) {
        na += s[i] == a;
        nb += s[i] == b;
    }
}

// The losses among the k frames at s, the frames read before them cp, of
// which `marked` lose something: on a damaged tape most of them do. Apart
// from the first of each kind, only how many are counted: every marked frame
// but the one frame that loses in the other way alone has no character, and
// punches back as another frame.
void tallyMarked(const uint8_t* s, size_t k, long long cp, size_t marked, Tally& t)
{
    const std::array<uint8_t, 256>& loss = frameLoss();
    static const int undefAlone = onlyFrame(1), changedAlone = onlyFrame(2);
    size_t undef = 0, changed = 0;
    if (undefAlone >= 0 && changedAlone >= 0) {
        size_t nu, nc;
        countBytes(s, k, static_cast<uint8_t>(undefAlone), static_cast<uint8_t>(changedAlone), nu, nc);
        undef = marked - nc;
        changed = marked - nu;
    } else {
        for (size_t j = 0; j < k; ++j) {
            undef += loss[s[j]] & 1;
            changed += loss[s[j]] >> 1;
        }
    }
    // The first of each kind, where the file holds none before.
    bool findUndef = undef > 0 && t.undef.n == 0, findChanged = changed > 0 && t.changed.n == 0;
    for (size_t j = 0; j < k && (findUndef || findChanged); ++j) {
        uint8_t l = loss[s[j]];
        if ((l & 1) && findUndef) {
            t.undef.note(cp + static_cast<long long>(j) + 1, 0, s[j]);
            findUndef = false;
            --undef;
        }
        if ((l & 2) && findChanged) {
            t.changed.note(cp + static_cast<long long>(j) + 1, charToFrame(frameToChar(s[j])), s[j]);
            findChanged = false;
            --changed;
        }
    }
    t.undef.n += static_cast<long long>(undef);
    t.changed.n += static_cast<long long>(changed);
}

// One character for every frame but tape feed (0x7F, 0xFF), which carries
// none and is passed over as the 1620's reader does; a line end after every
// 80th character. The EL frame shows as ";" inside the line. A piece of the
// block read at a time is first translated into characters with the feed
// closed up, and then cut into lines.
void tapeToText(In& in, Out& out, const ConvOpts&, Tally& t)
{
    // The character of each frame; 0 for tape feed, which is closed up; the
    // high bit set on the character of a frame that loses something: display
    // characters lie below 0x80, so the marks are counted eight at a time
    // and cleared again.
    static const std::array<uint8_t, 256> show = [] {
        std::array<uint8_t, 256> a;
        for (int f = 0; f < 256; ++f) {
            uint8_t ch = frameToChar(static_cast<uint8_t>(f));
            a[f] = isTapeFeed(static_cast<uint8_t>(f)) ? 0 : frameLoss()[f] ? 0x80 | ch : ch;
        }
        return a;
    }();
    const uint64_t LOW7 = ~HIGHS;
    // A piece small enough that its characters stay in the nearest cache
    // until they are cut into lines.
    const size_t PIECE = 4096;
    uint8_t chars[PIECE + 8];
    long long cp = 0;  // frames read before the current piece
    size_t col = 0;
    while (!out.failed() && in.fill()) {
        const uint8_t* s = in.p;
        size_t k = std::min(static_cast<size_t>(in.e - in.p), PIECE), i = 0, w = 0;
        uint8_t* c = chars;
        // The marks are summed in the eight bytes of a word, each of which
        // can count to 255, and added up before one could overflow.
        size_t marked = 0;
        uint64_t lanes = 0;
        int words = 0;
        for (; i + 8 <= k; i += 8) {
            uint64_t v;
            std::memcpy(&v, s + i, 8);
            uint64_t got = translate8(show, v);
            lanes += (got >> 7) & ONES;
            got &= LOW7;
            uint64_t feed = zeroBytes(got);
            if (feed == 0) {
                std::memcpy(c + w, &got, 8);
                w += 8;
            } else if (feed != HIGHS) {
                // Feed among characters: each character stored where the
                // next one goes, the feed stored and overwritten.
                for (int b = 0; b < 8; ++b) {
                    uint8_t ch = static_cast<uint8_t>(got >> (8 * b));
                    c[w] = ch;
                    w += ch != 0;
                }
            }
            if (++words == 255) {
                marked += laneSum(lanes);
                lanes = 0;
                words = 0;
            }
        }
        marked += laneSum(lanes);
        for (; i < k; ++i) {
            uint8_t ch = show[s[i]];
            marked += ch >> 7;
            ch &= 0x7F;
            c[w] = ch;
            w += ch != 0;
        }
        if (marked > 0)
            tallyMarked(s, k, cp, marked, t);
        t.feeds += static_cast<long long>(k - w);
        in.p += k;
        cp += static_cast<long long>(k);

        // Cut the characters into lines, all of them in one reservation.
        uint8_t* o0 = out.reserve(w + 2 * ((col + w) / TAPE_LINE_CHARS));
        uint8_t* o = o0;
        size_t r = 0;
        if (col + w >= TAPE_LINE_CHARS) {
            r = TAPE_LINE_CHARS - col;
            std::memcpy(o, c, r);
            o[r] = '\r';
            o[r + 1] = '\n';
            o += r + 2;
            col = 0;
            for (; w - r >= TAPE_LINE_CHARS; r += TAPE_LINE_CHARS) {
                std::memcpy(o, c + r, TAPE_LINE_CHARS);
                o[TAPE_LINE_CHARS] = '\r';
                o[TAPE_LINE_CHARS + 1] = '\n';
                o += TAPE_LINE_CHARS + 2;
            }
        }
        std::memcpy(o, c + r, w - r);
        o += w - r;
        col += w - r;
        out.commit(static_cast<size_t>(o - o0));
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
                noteHigh(in.p, run, line, col, t.high);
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

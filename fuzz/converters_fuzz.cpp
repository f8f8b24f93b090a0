// The four conversions on arbitrary input bytes against plain models of
// them, and the line reader against a plain model of it.
//
// Input: byte 0 chooses the conversion (low two bits), whether the data is
// placed so that it straddles the end of the first input buffer (bit 2),
// where a line or a CR can be cut between two reads, the simulator's glyphs
// (bit 3), the binary card deck as zandle's output (bit 4), the way the
// line reader is checked (bits 5 and 6) and an input that cannot be read
// again, as a pipe (bit 7). The rest is the file.
#include "codes.h"
#include "convert.h"
#include "textio.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

// The text as the converters must see it: CR dropped (or, with crLines,
// CR LF and a lone CR as one line feed), nothing from 0x1A on.
std::string cleaned(const std::vector<uint8_t>& file, bool crLines = false)
{
    std::string t;
    for (size_t i = 0; i < file.size(); ++i) {
        uint8_t c = file[i];
        if (c == 0x1A)
            break;
        if (c != '\r')
            t.push_back(static_cast<char>(c));
        else if (crLines && !(i + 1 < file.size() && file[i + 1] == '\n'))
            t.push_back('\n');
    }
    return t;
}

// A whole file that fits the binary card deck.
bool binaryDeck(const std::vector<uint8_t>& file)
{
    if (file.empty() || file.size() % 160 != 0)
        return false;
    for (size_t i = 0; i < file.size(); i += 2)
        if (file[i] & 0x0F)
            return false;
    return true;
}

uint8_t simOut(uint8_t c, bool sim)
{
    uint8_t g = sim ? toSimGlyph(c) : c;
    return g ? g : c;
}

// The line reader as its callers use it, one character at a time.
std::vector<std::string> modelLines(const std::string& t)
{
    std::vector<std::string> lines;
    size_t i = 0;
    bool ended = false;  // a read has met the end
    while (!ended) {
        std::string line;
        while (line.size() < LINE_CHARS) {
            if (i == t.size()) {
                ended = true;
                break;
            }
            char c = t[i++];
            if (c == '\n')
                break;
            line.push_back(c);
        }
        lines.push_back(line);
    }
    return lines;
}

// The line reader, readLine or nextLine, with the CRs dropped on loading or
// passed over by the reader (way: bit 0 keepCR, bit 1 nextLine).
void lineReader(const std::vector<uint8_t>& file, int way)
{
    In in(file.data(), file.size(), true);
    in.keepCR = way & 1;
    std::vector<std::string> got;
    LineBuf Line;
    while (!in.atEnd()) {
        const char* at = Line;
        size_t n = way & 2 ? nextLine(in, Line, at) : readLine(in, Line);
        check(n <= LINE_CHARS && (at != Line || Line[n] == 0), "line length and terminator");
        got.emplace_back(at, n);
    }
    // The model reads until a read meets the end; the real reader may learn
    // of the end only on the next call (which then returns an empty line).
    std::vector<std::string> want = modelLines(cleaned(file));
    if (got.size() == want.size() + 1 && got.back().empty())
        got.pop_back();
    if (want.size() == got.size() + 1 && want.back().empty())
        want.pop_back();
    check(got == want, "line reader differs from its model");
}

// What each conversion must write, from the model's lines and the code
// table lookups one character at a time (the conversions work on whole
// blocks, eight bytes at a time).
// korvel: the deck from the header line on, or the binary deck; `cards` is
// -1 for a file of neither form.
std::string modelDeck(const std::vector<uint8_t>& file, const std::vector<std::string>& lines, bool sim,
                      long long& cards)
{
    std::string out, end = sim ? "\n" : "\r\n";
    cards = 0;
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, 14, "$COLUMN_BINARY") != 0)
        ++i;
    if (i == lines.size()) {
        if (!binaryDeck(file)) {
            cards = -1;
            return out;
        }
        for (size_t c = 0; c < file.size(); c += 160, ++cards) {
            for (size_t k = 0; k < 80; ++k)
                out.push_back(static_cast<char>(simOut(wordToChar(file[c + 2 * k] | file[c + 2 * k + 1] << 8), sim)));
            out += end;
        }
        return out;
    }
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
        std::string l = lines[i];
        if (l.size() < 160)
            l.resize(160, '@');
        if (l[0] == '$')
            break;
        for (size_t c = 0; c < 80; ++c)
            out.push_back(static_cast<char>(simOut(colToChar(l[2 * c], l[2 * c + 1]), sim)));
        out += end;
        ++cards;
    }
    return out;
}

// zandle: the deck ends at the first empty line; with the simulator's glyphs
// an empty line is a blank card when a card follows it, and the end of a line
// cut at LINE_CHARS is no line of its own.
std::string modelColBin(const std::vector<std::string>& lines, bool sim, bool binary)
{
    std::vector<std::string> cards;
    size_t blanks = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool rest = i > 0 && lines[i - 1].size() == LINE_CHARS;
        if (lines[i].empty()) {
            if (!sim)
                break;
            blanks += rest ? 0 : 1;
            continue;
        }
        for (; blanks > 0; --blanks)
            cards.push_back("");
        cards.push_back(lines[i]);
    }
    std::string out = binary ? "" : "$COLUMN_BINARY\r\n";
    for (size_t i = 0; i < cards.size(); ++i) {
        std::string l = cards[i];
        if (l.size() < 80)
            l.resize(80, ' ');
        for (size_t c = 0; c < 80; ++c) {
            uint8_t ch = static_cast<uint8_t>(l[c]);
            if (sim && fromSimGlyph(ch & 0x7F))
                ch = fromSimGlyph(ch & 0x7F);
            uint8_t u, d;
            charToCol(ch, u, d);
            if (binary) {
                unsigned w = (u & 0x3F) << 10 | (d & 0x3F) << 4;
                out.push_back(static_cast<char>(w & 0xFF));
                out.push_back(static_cast<char>(w >> 8));
            } else {
                out.push_back(static_cast<char>(u));
                out.push_back(static_cast<char>(d));
            }
        }
        if (!binary)
            out += "\r\n";
    }
    return binary ? out : out + "$END\r\n";
}

// Tape feed passed over; a line end after every 80th character written.
std::string modelTapeText(const std::vector<uint8_t>& frames)
{
    std::string out;
    size_t col = 0;
    for (uint8_t f : frames) {
        if ((f & 0x7F) == 0x7F)
            continue;
        out.push_back(static_cast<char>(frameToChar(f)));
        if (++col == 80) {
            out += "\r\n";
            col = 0;
        }
    }
    if (col)
        out += "\r\n";
    return out;
}

long long countOf(const std::string& s, char c)
{
    long long n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

std::string modelTape(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\n')
            out.push_back(static_cast<char>(charToFrame(c)));
    return out;
}

void same(const std::string& got, const std::string& want, const char* what)
{
    if (got != want) {
        fprintf(stderr, "%s: %zu bytes written, %zu expected\n", what, got.size(), want.size());
        check(false, what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int which = data[0] & 3;
    bool straddle = data[0] & 4;
    std::vector<uint8_t> file;
    if (straddle) {
        // Lines of 99 characters up to a little before the buffer's end.
        size_t lead = IO_BUF_SIZE - (size > 64 ? 64 : size - 1);
        for (size_t i = 0; i < lead; ++i)
            file.push_back(i % 100 == 99 ? '\n' : 'A');
    }
    file.insert(file.end(), data + 1, data + size);

    lineReader(file, (data[0] >> 5) & 3);

    std::string out;
    Out oF(&out);
    ConvOpts o;
    o.sim = data[0] & 8;
    o.binary = data[0] & 16;
    Tally t;
    std::string text = cleaned(file);
    In in(file.data(), file.size(), which == 1 || which == 3);
    in.crEndsLine = which == 1 && o.sim;
    in.noRestart = data[0] & 128;
    switch (which) {
    case 0: {
        long long cards;
        std::string want = modelDeck(file, modelLines(text), o.sim, cards);
        colBinToDeck(in, oF, o, t);
        oF.flush();
        check(t.notCards == (cards < 0), "the form of the card file");
        same(out, want, "column binary to deck");
        check(t.count == (cards < 0 ? 0 : cards), "one card counted per line");
        check(t.undef.n == countOf(out, '?'), "every ? counted");
        break;
    }
    case 1: {
        std::vector<std::string> lines = modelLines(cleaned(file, o.sim));
        deckToColBin(in, oF, o, t);
        oF.flush();
        same(out, modelColBin(lines, o.sim, o.binary), "deck to column binary");
        check(static_cast<size_t>(t.count) * (o.binary ? 160 : 162) + (o.binary ? 0 : 22) == out.size(),
              "one card counted per line");
        break;
    }
    case 2:
        tapeToText(in, oF, o, t);
        oF.flush();
        same(out, modelTapeText(file), "tape to text");
        check(t.count == static_cast<long long>(file.size()), "every frame counted");
        check(t.undef.n == countOf(out, '?'), "every ? counted");
        {
            long long changed = 0;
            for (uint8_t f : file)
                changed += (f & 0x7F) != 0x7F && charToFrame(frameToChar(f)) != f;
            check(t.changed.n == changed, "every frame that punches back as another counted");
        }
        break;
    case 3:
        textToTape(in, oF, o, t);
        oF.flush();
        same(out, modelTape(text), "text to tape");
        check(t.count == static_cast<long long>(out.size()), "every frame counted");
        check(t.last == (out.empty() ? 0 : static_cast<uint8_t>(out.back())), "last frame reported");
        check(t.undef.n == countOf(out, '\0'), "every frame 0x00 counted");
        {
            long long high = 0;
            for (char c : text)
                high += (static_cast<uint8_t>(c) & 0x80) != 0;
            check(t.high.n == high, "every byte above 0x7F counted");
        }
        break;
    }
    check(!oF.failed(), "memory output never fails");
    return 0;
}

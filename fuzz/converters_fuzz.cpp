// The four conversions on arbitrary input bytes against plain models of
// them, and the line reader against a plain model of it.
//
// Input: byte 0 chooses the conversion (low two bits) and whether the data
// is placed so that it straddles the end of the first input buffer (bit 2),
// where a line or a CR can be cut between two reads. The rest is the file.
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

// The text as the converters must see it: CR dropped, nothing from 0x1A on.
std::string cleaned(const std::vector<uint8_t>& file)
{
    std::string t;
    for (uint8_t c : file) {
        if (c == 0x1A)
            break;
        if (c != '\r')
            t.push_back(static_cast<char>(c));
    }
    return t;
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

void lineReader(const std::vector<uint8_t>& file)
{
    In in(file.data(), file.size(), true);
    std::vector<std::string> got;
    LineBuf Line;
    while (!in.atEnd()) {
        size_t n = readLine(in, Line);
        check(n <= LINE_CHARS && Line[n] == 0, "line length and terminator");
        got.emplace_back(Line, n);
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
std::string modelDeck(const std::vector<std::string>& lines)
{
    std::string out;
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, 14, "$COLUMN_BINARY") != 0)
        ++i;
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
        std::string l = lines[i];
        if (l.size() < 160)
            l.resize(160, '@');
        if (l[0] == '$')
            break;
        for (size_t c = 0; c < 80; ++c)
            out.push_back(static_cast<char>(colToChar(l[2 * c], l[2 * c + 1])));
        out += "\r\n";
    }
    return out;
}

std::string modelColBin(const std::vector<std::string>& lines)
{
    std::string out = "$COLUMN_BINARY\r\n";
    for (size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
        std::string l = lines[i];
        if (l.size() < 80)
            l.resize(80, ' ');
        for (size_t c = 0; c < 80; ++c) {
            uint8_t u, d;
            charToCol(l[c], u, d);
            out.push_back(static_cast<char>(u));
            out.push_back(static_cast<char>(d));
        }
        out += "\r\n";
    }
    return out + "$END\r\n";
}

std::string modelTapeText(const std::vector<uint8_t>& frames)
{
    std::string out;
    for (size_t i = 0; i < frames.size(); ++i) {
        out.push_back(static_cast<char>(frameToChar(frames[i])));
        if (i % 80 == 79)
            out += "\r\n";
    }
    if (frames.size() % 80)
        out += "\r\n";
    return out;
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

    lineReader(file);

    std::string out;
    Out oF(&out);
    int last = -1;
    std::string text = cleaned(file);
    In in(file.data(), file.size(), which != 2);
    long long n = 0;
    switch (which) {
    case 0: {
        std::vector<std::string> lines = modelLines(text);
        n = colBinToDeck(in, oF, &last);
        oF.flush();
        same(out, modelDeck(lines), "column binary to deck");
        check(static_cast<size_t>(n) * 82 == out.size(), "one card counted per line");
        break;
    }
    case 1: {
        n = deckToColBin(in, oF, &last);
        oF.flush();
        same(out, modelColBin(modelLines(text)), "deck to column binary");
        check(static_cast<size_t>(n) * 162 + 22 == out.size(), "one card counted per line");
        break;
    }
    case 2:
        n = tapeToText(in, oF, &last);
        oF.flush();
        same(out, modelTapeText(file), "tape to text");
        check(n == static_cast<long long>(file.size()), "every frame counted");
        break;
    case 3:
        n = textToTape(in, oF, &last);
        oF.flush();
        same(out, modelTape(text), "text to tape");
        check(n == static_cast<long long>(out.size()), "every frame counted");
        check(last == (out.empty() ? 0 : static_cast<uint8_t>(out.back())), "last frame reported");
        break;
    }
    check(!oF.failed(), "memory output never fails");
    return 0;
}

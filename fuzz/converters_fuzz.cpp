// The four conversions on arbitrary input bytes, and the line reader against
// a plain model of it.
//
// Input: byte 0 chooses the conversion (low two bits) and whether the data
// is placed so that it straddles the end of the first input buffer (bit 2),
// where a line or a CR can be cut between two reads. The rest is the file.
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

size_t countLines(const std::string& out, size_t width, bool anyChar)
{
    size_t lines = 0, i = 0;
    while (i < out.size()) {
        check(out.size() - i >= width + 2, "line complete");
        for (size_t k = 0; k < width; ++k) {
            uint8_t c = static_cast<uint8_t>(out[i + k]);
            check(anyChar || (c >= 0x3F && c <= 0x7F), "column-binary character");
            check(c != '\r' && c != '\n', "no line break inside a line");
        }
        check(out.compare(i + width, 2, "\r\n") == 0, "CR LF line end");
        i += width + 2;
        ++lines;
    }
    return lines;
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
    switch (which) {
    case 0: {  // column-binary to deck: 80 characters a card
        In in(file.data(), file.size(), true);
        long long n = colBinToDeck(in, oF, &last);
        oF.flush();
        check(countLines(out, 80, true) == static_cast<size_t>(n), "one line per card");
        break;
    }
    case 1: {  // deck to column-binary: header, 160-character cards, trailer
        In in(file.data(), file.size(), true);
        long long n = deckToColBin(in, oF, &last);
        oF.flush();
        const std::string head = "$COLUMN_BINARY\r\n", tail = "$END\r\n";
        check(out.compare(0, head.size(), head) == 0, "header line");
        check(out.size() >= head.size() + tail.size() &&
                  out.compare(out.size() - tail.size(), tail.size(), tail) == 0,
              "trailer line");
        std::string cards = out.substr(head.size(), out.size() - head.size() - tail.size());
        check(countLines(cards, 160, false) == static_cast<size_t>(n), "one line per card");
        break;
    }
    case 2: {  // tape to text: one character a frame, 80 to a line
        In in(file.data(), file.size(), false);
        long long n = tapeToText(in, oF, &last);
        oF.flush();
        check(n == static_cast<long long>(file.size()), "every frame counted");
        size_t full = file.size() / 80, rest = file.size() % 80;
        check(out.size() == file.size() + 2 * (full + (rest ? 1 : 0)), "output length");
        break;
    }
    case 3: {  // text to tape: one frame a character but the line feed
        In in(file.data(), file.size(), true);
        long long n = textToTape(in, oF, &last);
        oF.flush();
        size_t chars = 0;
        for (char c : text)
            chars += c != '\n';
        check(n == static_cast<long long>(chars) && out.size() == chars, "one frame a character");
        check(last == (out.empty() ? 0 : static_cast<uint8_t>(out.back())), "last frame reported");
        break;
    }
    }
    check(!oF.failed(), "memory output never fails");
    return 0;
}

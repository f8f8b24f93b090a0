// Text-file conventions on reading and writing, and the line reader.
#include "textio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The lines a card converter sees: read while the input is not at its end,
// by readLine and by nextLine, with the CRs dropped on loading or passed
// over by the reader. All four ways must agree; the lines are returned.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> first;
    for (int way = 0; way < 4; ++way) {
        In in(text.data(), text.size(), true);
        in.keepCR = way & 1;
        bool inPlace = way & 2;
        std::vector<std::string> lines;
        LineBuf Line;
        while (!in.atEnd()) {
            const char* at = Line;
            size_t n = inPlace ? nextLine(in, Line, at) : readLine(in, Line);
            if (at == Line) {
                EXPECT_EQ(Line[n], 0);
            }
            lines.emplace_back(at, n);
        }
        if (way == 0) {
            first = lines;
        } else {
            EXPECT_EQ(lines, first) << "keepCR " << in.keepCR << ", nextLine " << inPlace;
        }
    }
    return first;
}

typedef std::vector<std::string> Lines;

TEST(LineReader, Cases)
{
    const std::string s255(255, 'x'), s256(256, 'y');
    // clang-format off
    struct Case { const char* what; std::string text; Lines lines; };
    const Case cases[] = {
        {"empty input", "", {""}},
        {"final line feed gives an empty last call", "AB\nCD\n", {"AB", "CD", ""}},
        {"last line without line feed", "AB\nCD", {"AB", "CD"}},
        {"CR dropped anywhere, not counted", "A\rB\r\n\r\rC\r", {"AB", "C"}},
        {"empty line", "A\n\nB", {"A", "", "B"}},
        {"255 then line feed: that line and an empty one", s255 + "\nB", {s255, "", "B"}},
        {"255 at the end of input", s255, {s255, ""}},
        {"256 characters: 255 and the rest", s256 + "\n", {s256.substr(0, 255), "y", ""}},
        {"CRs do not count toward 255", std::string(100, '\r') + s255 + "\n", {s255, "", ""}},
        {"255 then CR LF", s255 + "\r\nB\r\n", {s255, "", "B", ""}},
        {"254 then CR LF, a lone CR line", s255.substr(1) + "\r\n\r\nC\rD\r\n", {s255.substr(1), "", "CD", ""}},
        {"0x1A ends the input", std::string("AB\nC\x1A" "D\nE\n"), {"AB", "C"}},
        {"0x1A at a line start", std::string("AB\n\x1A" "CD\n"), {"AB", ""}},
        {"NUL is an ordinary character", std::string("A\0B\n", 4), {std::string("A\0B", 3), ""}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(c.text), c.lines) << c.what;
}

// Lines, CRs and 0x1A falling on the boundaries of the input buffer.
TEST(LineReader, AcrossBufferBoundaries)
{
    std::string text;
    while (text.size() < 3 * IO_BUF_SIZE)
        text += std::string(text.size() % 97 + 1, char('A' + text.size() % 26)) + "\r\n";
    text[IO_BUF_SIZE - 1] = '\r';  // a CR as the last byte of a buffer load
    std::string plain;
    for (char ch : text)
        if (ch != '\r')
            plain += ch;

    std::string joined;
    for (const std::string& l : linesOf(text + "\x1A"
                                               "tail\n"))
        joined += l + "\n";
    EXPECT_EQ(joined, plain + "\n");  // the last, empty call after the final line feed
}

TEST(RawInput, KeepsEveryByte)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    In in(bytes.data(), bytes.size(), false);
    std::string got;
    while (in.fill()) {
        got.append(reinterpret_cast<const char*>(in.p), in.e - in.p);
        in.p = in.e;
    }
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(in.atEnd());
}

TEST(Output, LineEndIsCrLf)
{
    std::string sink;
    Out out(&sink);
    out.put('A');
    out.lineEnd();
    out.write("BC", 2);
    out.flush();
    EXPECT_EQ(sink, "A\r\nBC");
}

TEST(Output, FailedWriteIsKept)
{
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    Out out(fd);
    out.put('A');
    EXPECT_FALSE(out.flush());
    out.put('B');
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    ::close(fd);
}

}  // namespace

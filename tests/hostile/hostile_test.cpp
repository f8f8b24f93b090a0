// The programs against hostile names and files: blanks and leading dashes,
// long paths, directories, FIFOs and symbolic links where a file is
// expected, tapes at and past the size limits, and text with NUL and 8-bit
// bytes. Each either works or says clearly why not, and leaves nothing
// half-written; none of them waits for ever.
#include "program_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Hostile : public ProgramTest {
protected:
    RunResult prog(const std::string& name, const std::vector<std::string>& args, int limitMs = 10000)
    {
        RunResult r = runIn(dir, name, args, limitMs);
        EXPECT_FALSE(r.timedOut) << name << " did not end";
        return r;
    }
};

const std::string CARD_A_QUERY_B = std::string("A?B") + std::string(77, ' ') + "\r\n";

// The same small round of work under names that a careless program would take
// for options, split at blanks, or cut short.
TEST_F(Hostile, NamesWithBlanksDashesAndLongPaths)
{
    std::string deep;
    for (int i = 0; i < 8; ++i) {
        deep += std::string(200, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(::mkdir(at(deep).c_str(), 0755), 0);
    }
    for (const std::string& base : {std::string("a tape"), std::string("-t"), std::string("--"), std::string(" lead"),
                                    deep + "t", std::string(250, 'n')}) {  // names up to 255 characters
        // The converters take options: "--" makes any name a name.
        writeBytes(at(base + ".asc"), {'A', ';', 'B', '\n'});
        RunResult r = prog("miltra", {"--", base + ".asc", base + ".pt"});
        EXPECT_EQ(r.status, 0) << base << r.out;
        EXPECT_EQ(readBytes(at(base + ".pt")), Bytes({0x61, 0x80, 0x62})) << base;

        r = prog("dovrin", {"--", base + ".pt", base + ".txt"});
        EXPECT_EQ(r.status, 0) << base << r.out;
        EXPECT_EQ(readFile(at(base + ".txt")), "A;B\r\n") << base;

        r = prog("zandle", {"--", base + ".asc", base + ".crd"});
        EXPECT_EQ(r.status, 0) << base << r.out;
        r = prog("korvel", {"--", base + ".crd", base + ".deck"});
        EXPECT_EQ(r.status, 0) << base << r.out;
        EXPECT_EQ(readFile(at(base + ".deck")), CARD_A_QUERY_B) << base;

        writeBytes(at(base + ".pt"), {0x7F, 0x61, 0x80, 0x62});
        r = prog("fendle", {"--", base + ".pt"});
        EXPECT_EQ(r.status, 0) << base << r.out << r.err;
        EXPECT_EQ(readBytes(at(base + ".pt")), Bytes({0x61, 0x80, 0x62})) << base;

        r = prog("brasco", {"--", base + ".pt"});
        EXPECT_EQ(r.status, 0) << base << r.err;
        EXPECT_EQ(readFile(at(base + ".HEX")), "61 80 \n62 ") << base;
    }
}

// A name longer than the file system allows, as input and as output.
TEST_F(Hostile, NameTooLongIsRefusedClearly)
{
    const std::string huge(300, 'x');
    writeBytes(at("in.asc"), {'A', '\n'});
    for (const char* c : {"korvel", "zandle", "dovrin", "miltra"}) {
        RunResult r = prog(c, {huge});
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(r.err, "Cannot open input file - " + huge + ": File name too long\n") << c;
        r = prog(c, {"in.asc", huge});
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(r.err, "Cannot open output file - " + huge + ": File name too long\n") << c;
    }
    RunResult r = prog("fendle", {huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, huge + ": File name too long\n");
    r = prog("brasco", {huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, huge + ".PT: File name too long\n");
    EXPECT_EQ(listing(), "in.asc ");
}

// Directories and symbolic links where a tape image is expected.
TEST_F(Hostile, DirectoriesAndLinksAsTapes)
{
    ASSERT_EQ(::mkdir(at("d.PT").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere.PT", at("dangling.PT").c_str()), 0);
    ASSERT_EQ(::symlink("loop.PT", at("loop.PT").c_str()), 0);
    struct Case {
        const char* prog;
        const char* arg;
        const char* err;
    };
    const Case cases[] = {
        {"fendle", "d.PT", "d.PT: Is a directory\n"},
        {"fendle", "dangling.PT", "dangling.PT: No such file or directory\n"},
        {"fendle", "loop.PT", "loop.PT: Too many levels of symbolic links\n"},
        {"brasco", "d", "d.PT: Is a directory\n"},
        {"brasco", "dangling", "dangling.PT: No such file or directory\n"},
        {"brasco", "loop.PT", "loop.PT: Too many levels of symbolic links\n"},
    };
    for (const Case& c : cases) {
        RunResult r = prog(c.prog, {c.arg});
        EXPECT_EQ(r.status, 1) << c.prog << " " << c.arg;
        EXPECT_EQ(r.err, c.err) << c.prog << " " << c.arg;
    }
    for (const char* c : {"dovrin", "miltra", "korvel", "zandle"}) {
        RunResult r = prog(c, {"dangling.PT", "out"});
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(r.err, "No such input file - dangling.PT\n") << c;
    }
    EXPECT_EQ(listing(), "d.PT dangling.PT loop.PT ") << "nothing created";
}

// A FIFO with its other end present works like a file; one without never
// stalls a program (a script over an archive would hang on it for ever): as
// an input it reads as empty, as an output it is refused.
TEST_F(Hostile, FifosNeverStall)
{
    ASSERT_EQ(::mkfifo(at("f.PT").c_str(), 0644), 0);
    writeBytes(at("in.pt"), {0x61, 0x80, 0x62});

    // The test holds the other end itself, so the FIFO is ready before the
    // program opens it: the frames are waiting in it and the writer has
    // closed (end of file after them); the reader stays until the program
    // has written and ended.
    for (const char* c : {"dovrin", "brasco"}) {
        int rd = ::open(at("f.PT").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(rd, 0);
        int wr = ::open(at("f.PT").c_str(), O_WRONLY);
        ASSERT_GE(wr, 0);
        ASSERT_EQ(::write(wr, "\x61\x80\x62", 3), 3);
        ::close(wr);
        RunResult r = prog(c, {"f.PT", "out"});
        ::close(rd);
        EXPECT_EQ(r.status, 0) << c << r.out << r.err;
    }
    EXPECT_EQ(readFile(at("out")), "A;B\r\n");          // dovrin
    EXPECT_EQ(readFile(at("out.HEX")), "61 80 \n62 ");  // brasco
    int rd = ::open(at("f.PT").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    RunResult r = prog("dovrin", {"in.pt", "f.PT"});
    EXPECT_EQ(r.status, 0) << r.out;
    char got[64];
    ssize_t n = ::read(rd, got, sizeof got);
    ::close(rd);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "A;B\r\n");

    // Nobody at the other end.
    r = prog("fendle", {"f.PT"}, 3000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "f.PT: not a regular file; not changed\n");
    for (const char* c : {"korvel", "zandle", "dovrin", "miltra"}) {
        r = prog(c, {"f.PT", "empty"}, 3000);
        EXPECT_EQ(r.status, std::string(c) == "korvel" ? 1 : 0) << c;  // empty: no card file
        r = prog(c, {"in.pt", "f.PT"}, 3000);
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(r.err, "Cannot open output file - f.PT: No such device or address\n") << c;
    }
    r = prog("brasco", {"f.PT", "empty"}, 3000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(at("empty.HEX")), "");
    r = prog("brasco", {"in.pt", "f.PT"}, 3000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "f.PT: No such device or address\n");
    struct stat st;
    ASSERT_EQ(::lstat(at("f.PT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";
}

// Tapes at and past the limits: the editor's 65530 frames, and the empty tape
// that fendle refuses.
TEST_F(Hostile, TapeSizesAtTheLimits)
{
    for (size_t n : {size_t(0), size_t(1), size_t(60001), size_t(65530), size_t(65531)}) {
        Bytes tape(n, 0x61);
        writeBytes(at("t.PT"), tape);
        RunResult r = prog("dovrin", {"t.PT", "t.asc"});
        EXPECT_EQ(r.status, 0) << n;
        EXPECT_NE(r.out.find("  Characters processed: " + std::to_string(n) + "\n"), std::string::npos) << n;
        EXPECT_EQ(readFile(at("t.asc")).size(), n + 2 * ((n + 79) / 80)) << n;

        r = prog("brasco", {"t"});
        EXPECT_EQ(r.status, 0) << n << r.err;
        EXPECT_EQ(readFile(at("t.HEX")).size(), 3 * n + n / 20) << n;

        r = prog("fendle", {"t.PT"});
        EXPECT_EQ(r.status, n > 0 ? 0 : 1) << n;
        EXPECT_EQ(r.err, n > 0 ? "" : "t.PT: size too large or zero\n") << n;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << n;
    }
}

// Text with NUL bytes and 8-bit characters: NUL has no code, an 8-bit byte
// counts by its low seven bits, and neither cuts a line.
TEST_F(Hostile, NulAnd8BitText)
{
    const Bytes text = {'A', 0x00, 'B', 0xC1, 0xBB, '\n'};
    writeBytes(at("t.asc"), text);
    RunResult r = prog("miltra", {"t.asc", "t.pt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBytes(at("t.pt")), Bytes({0x61, 0x00, 0x62, 0x61, 0x80}));
    EXPECT_NE(r.out.find("128\n  Characters processed: 5\n"), std::string::npos) << r.out;

    r = prog("zandle", {"t.asc", "t.crd"});
    EXPECT_EQ(r.status, 0);
    std::string card = "d@??b@d@??" + std::string(150, '@');
    EXPECT_EQ(readFile(at("t.crd")), "$COLUMN_BINARY\r\n" + card + "\r\n$END\r\n");

    // A card line with NUL and 8-bit characters in its columns.
    std::string crd = std::string("$COLUMN_BINARY\n") + std::string("d@\0\0\xE4\xC0", 6) + "\n";
    writeBytes(at("n.crd"), Bytes(crd.begin(), crd.end()));
    r = prog("korvel", {"n.crd", "n.asc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(at("n.asc")), "A?A" + std::string(77, ' ') + "\r\n");
}

}  // namespace

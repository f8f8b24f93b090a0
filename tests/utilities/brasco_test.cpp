#include "program_test.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class Brasco : public ProgramTest {};

static const std::string USAGE =
    "usage: brasco TAPE [DUMP]\n       brasco -i [--address N] [--grid K] TAPE [LISTING]\n";
static const std::string HELP_START =
    "Usage: brasco TAPE [DUMP]\n       brasco -i [--address N] [--grid K] TAPE [LISTING]\n";

static Bytes repeat(size_t n, uint8_t f) { return Bytes(n, f); }

static Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

static std::string groups(size_t n, const char* g)
{
    std::string s;
    while (n--)
        s += g;
    return s;
}

TEST_F(Brasco, DumpLayout)
{
    // clang-format off
    struct Case { const char* what; Bytes tape; std::string dump; };
    const Case cases[] = {
        {"empty tape", {}, ""},
        {"EL ends its line; last line open", {0x61, 0x80, 0x62}, "61 80 \n62 "},
        {"EL in the 20th place gives one line feed, next line counts afresh",
         cat({repeat(19, 0x01), {0x80}, repeat(20, 0x02), {0x03}}),
         groups(19, "01 ") + "80 \n" + groups(20, "02 ") + "\n03 "},
        {"20 frames", repeat(20, 0x05), groups(20, "05 ") + "\n"},
        {"21 frames", repeat(21, 0x05), groups(20, "05 ") + "\n05 "},
        {"leading zeros, lowercase, E with other channels does not break",
         {0x00, 0x0A, 0xFF, 0x81, 0xC0}, "00 0a ff 81 c0 "},
    };
    // clang-format on
    for (const Case& c : cases) {
        writeBytes(at("t.PT"), c.tape);
        RunResult r = run("brasco", {"t"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        EXPECT_EQ(readFile(at("t.HEX")), c.dump) << c.what;
    }
}

// A tape longer than the program's buffers, with records of every length, gives
// the same dump as a plain frame-by-frame rendering.
TEST_F(Brasco, LongTapeMatchesFrameByFrameDump)
{
    std::mt19937 rng(1620);
    Bytes tape;
    while (tape.size() < 600000) {
        size_t rec = rng() % 50;
        for (size_t i = 0; i < rec; i++)
            tape.push_back(static_cast<uint8_t>(rng()));
        tape.push_back(0x80);
    }
    std::string want;
    int onLine = 0;
    char g[4];
    for (uint8_t c : tape) {
        std::snprintf(g, sizeof g, "%2.2x ", c);
        want += g;
        if (++onLine == 20 || c == 0x80) {
            want += "\n";
            onLine = 0;
        }
    }
    writeBytes(at("long.PT"), tape);
    RunResult r = run("brasco", {"long.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got = readFile(at("long.HEX"));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST_F(Brasco, FileNames)
{
    const std::string longName(120, 'n');
    // clang-format off
    struct Case { const char* tape; std::string args; std::string dump; };
    const Case cases[] = {
        {"TAPE1.PT", "TAPE1", "TAPE1.HEX"},
        {"TAPE1.DAT", "TAPE1.DAT", "TAPE1.HEX"},
        {"TAPE1.PT", "TAPE1 OUT", "OUT.HEX"},
        {"TAPE1.PT", "TAPE1 OUT.txt", "OUT.txt"},
        {"low.pt", "low", "low.HEX"},           // only the lower-case extension exists
        {"plain", "plain", "plain.HEX"},        // a tape kept without an extension
        {"-t.PT", "-- -t", "-t.HEX"},           // after "--" a name may start with '-'
        {"d.x/t.PT", "d.x/t", "d.x/t.HEX"},     // a dot in the directory is no extension
        {"d.x/t.PT", "d.x/t o.d/u", "o.d/u.HEX"},
        {"long", longName, longName + ".HEX"},  // names are not limited in length
    };
    // clang-format on
    ASSERT_EQ(::mkdir(at("d.x").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("o.d").c_str(), 0755), 0);
    uint8_t n = 0;
    for (const Case& c : cases) {
        std::string tape = c.tape == std::string("long") ? longName + ".PT" : c.tape;
        writeBytes(at(tape), {++n});
        RunResult r = run("brasco", words(c.args));
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        char want[4];
        std::snprintf(want, sizeof want, "%2.2x ", n);
        EXPECT_EQ(readFile(at(c.dump)), want) << c.args;
        ::unlink(at(tape).c_str());
        ::unlink(at(c.dump).c_str());
    }

    // A name after the dump's is ignored, and named.
    writeBytes(at("TAPE1.PT"), {0x61});
    RunResult r = run("brasco", {"TAPE1", "OUT", "more", "\x1b[2J"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "brasco: extra argument more ignored\nbrasco: extra argument \\x1b[2J ignored\n");
    EXPECT_EQ(readFile(at("OUT.HEX")), "61 ");
}

TEST_F(Brasco, Failures)
{
    writeBytes(at("t.PT"), {0x61, 0x80});
    writeBytes(at("d.HEX"), {0x61, 0x80});
    ASSERT_EQ(::symlink("/dev/full", at("full.out").c_str()), 0);
    struct Case {
        const char* args;
        std::string err;
    };
    const Case cases[] = {
        {"", USAGE},
        {"-x t", "brasco: unknown option -x\n" + USAGE},
        {"-i t --address", "brasco: --address needs a value\n" + USAGE},
        {"t --address 100000", "brasco: --address takes an address from 0 to 99999\n" + USAGE},
        {"t --grid=x", "brasco: --grid takes a digit position from 0 to 99999\n" + USAGE},
        {"-i t nodir/out", "nodir/out.LST: No such file or directory\n"},
        {"nope", "nope.PT: No such file or directory\n"},
        // A name that would drive the terminal is shown visibly.
        {"\x1b[2Jx", "\\x1b[2Jx.PT: No such file or directory\n"},
        {"t nodir/out", "nodir/out.HEX: No such file or directory\n"},
        {"t full.out", "full.out: No space left on device\n"},
        // Creating the dump would empty the tape before it is read.
        {"d.HEX", "d.HEX: the dump would replace the tape image\n"},
        {"t.PT t.PT", "t.PT: the dump would replace the tape image\n"},
        // A tape that cannot be read to its end leaves the earlier dump.
        {"/proc/self/mem d.HEX", "/proc/self/mem: Input/output error\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run("brasco", words(c.args));
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(readBytes(at("t.PT")), Bytes({0x61, 0x80}));
    EXPECT_EQ(readBytes(at("d.HEX")), Bytes({0x61, 0x80}));
    EXPECT_EQ(listing(), "d.HEX full.out t.PT ");
}

TEST_F(Brasco, HelpAndVersion)
{
    struct Case {
        const char* args;
        std::string out;
    };
    const Case cases[] = {
        {"--help", HELP_START},
        {"--version", "brasco 1.0.0\n"},
        {"t --help", HELP_START},
        {"-i t --help", HELP_START},
    };
    for (const Case& c : cases) {
        RunResult r = run("brasco", words(c.args));
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    // The help says how the names are formed, on one screen.
    RunResult r = run("brasco", {"--help"});
    for (const char* word : {"TAPE.pt or TAPE itself", "\"-\"", "hard-linked", "--version", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 24);
    EXPECT_EQ(listing(), "") << "nothing read or written";
}

// The new dump replaces the file an earlier one is in, keeping its mode (and,
// for root, its owner and group); a symbolic link keeps pointing at it. A new
// dump gets the usual mode under the umask.
TEST_F(Brasco, ReplacesAnEarlierDumpKeepingItsMode)
{
    writeBytes(at("t.PT"), {0x61, 0x80});
    writeBytes(at("t.HEX"), {'6', '2', ' '});
    ASSERT_EQ(::chmod(at("t.HEX").c_str(), 0604), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(at("t.HEX").c_str(), 2001, 2000), 0);
    }
    ASSERT_EQ(::mkdir(at("keep").c_str(), 0755), 0);
    writeBytes(at("keep/l.HEX"), {'6', '2', ' '});
    ASSERT_EQ(::symlink("keep/l.HEX", at("l.HEX").c_str()), 0);

    for (const char* args : {"t", "t l", "t new"}) {
        Command s = command("brasco", words(args));
        s.umask = 027;
        RunResult r = runProgram(s);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_EQ(r.err, "") << args;
    }
    EXPECT_EQ(readFile(at("t.HEX")), "61 80 \n");
    EXPECT_EQ(modeOf("t.HEX"), 0604u);
    struct stat st;
    ASSERT_EQ(::stat(at("t.HEX").c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 2001u);
        EXPECT_EQ(st.st_gid, 2000u);
    }
    ASSERT_EQ(::lstat(at("l.HEX").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(readFile(at("keep/l.HEX")), "61 80 \n");
    EXPECT_EQ(readFile(at("new.HEX")), "61 80 \n");
    EXPECT_EQ(modeOf("new.HEX"), 0640u);
    EXPECT_EQ(listing(), "keep l.HEX new.HEX t.HEX t.PT ");
}

// An ordinary user: a dump that user may not write is not replaced, though
// the folder would allow it, and one in a folder that user may not write
// cannot be replaced whole, so it is left as it is. A dump of a group the
// user is not in is replaced readable by its new owner only.
TEST_F(Brasco, AsAnOrdinaryUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run brasco as an ordinary user";
    ASSERT_EQ(::mkdir(at("ro").c_str(), 0755), 0);
    const Bytes tape = {0x61}, old = {'6', '2', ' '};
    struct Case {
        const char* dump;
        mode_t mode;
        const char* err;
    };
    const Case cases[] = {
        {"t.HEX", 0444, "t.HEX: Permission denied\n"},
        {"ro/t.HEX", 0666, "ro/t.HEX: no temporary file can be made beside it: Permission denied\n"},
    };
    writeBytes(at("t.PT"), tape);
    ASSERT_EQ(::chmod(at("t.PT").c_str(), 0644), 0);
    for (const Case& c : cases) {
        writeBytes(at(c.dump), old);
        ASSERT_EQ(::chmod(at(c.dump).c_str(), c.mode), 0);
        RunResult r = runAsNobody("brasco", {"t", c.dump});
        EXPECT_EQ(r.status, 1) << c.dump;
        EXPECT_EQ(r.err, c.err) << c.dump;
        EXPECT_EQ(readBytes(at(c.dump)), old) << c.dump;
        EXPECT_EQ(modeOf(c.dump), c.mode) << c.dump;
    }
    EXPECT_EQ(listing(), "ro t.HEX t.PT ");
    EXPECT_EQ(listingOf(at("ro")), "t.HEX ");

    ASSERT_EQ(::chmod(at("t.HEX").c_str(), 0666), 0);
    ASSERT_EQ(::chown(at("t.HEX").c_str(), 2001, 2000), 0);
    RunResult r = runAsNobody("brasco", {"t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "t.HEX: group 2000 not kept: Operation not permitted; mode narrowed to 0600\n");
    EXPECT_EQ(readFile(at("t.HEX")), "61 ");
    EXPECT_EQ(modeOf("t.HEX"), 0600u);
    EXPECT_EQ(listing(), "ro t.HEX t.PT ");
}

// Told to end while it writes the dump, brasco removes its temporary file
// and ends by the signal; the earlier dump is as it was. The tape is a FIFO
// that the test holds open, so the run is surely still writing.
TEST_F(Brasco, AnEndingSignalLeavesNoTemporaryFile)
{
    ASSERT_EQ(::mkfifo(at("t.PT").c_str(), 0644), 0);
    const Bytes old = {'6', '2', ' '};
    writeBytes(at("t.HEX"), old);
    int feed = ::open(at("t.PT").c_str(), O_RDWR);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "\x61\x80", 2), 2);
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
        // The run starts with every signal at its default and unblocked,
        // whatever the test's own settings.
        Started p = startProgram(command("brasco", {"t"}));
        ASSERT_GE(p.pid, 0);
        // Wait for the temporary file to appear, then send the signal.
        for (int i = 0; i < 2000 && listing() == "t.HEX t.PT "; ++i)
            ::usleep(1000);
        EXPECT_NE(listing(), "t.HEX t.PT ") << sig << ": no temporary file was made";
        ::kill(p.pid, sig);
        RunResult r = finishProgram(p);
        EXPECT_EQ(r.signal, sig) << sig << ": status " << r.status;
        EXPECT_EQ(listing(), "t.HEX t.PT ") << sig;
        EXPECT_EQ(readBytes(at("t.HEX")), old) << sig;
    }
    ::close(feed);
}

// The listing: its name, its records with their headings, --address and
// --grid on the first record alone, and a record held whole across reads.
TEST_F(Brasco, InstructionListing)
{
    // RNPT 00100 and a 7-digit B as one record; H as the next.
    const Bytes program = {0x13, 0x16, 0x20, 0x20, 0x01, 0x20, 0x20, 0x20, 0x20, 0x13,
                           0x20, 0x20, 0x04, 0x19, 0x20, 0x20, 0x20, 0x02, 0x04, 0x80};
    const Bytes halt = {0x04, 0x08, 0x80};
    writeBytes(at("t.PT"), cat({program, halt}));
    // clang-format off
    struct Case { const char* args; const char* file; std::string listing; };
    const Case cases[] = {
        {"-i t", "t.LST",
         "Record 1, 19 digits\n"
         "00000 36 00100 00300    RNPT 00100\n"
         "00012 49 00024;         B    00024                                  7 dig\n"
         "\nRecord 2, 2 digits\n"
         "00000 48;               H                                           2 dig\n"},
        {"--instructions t out", "out.LST", ""},
        {"--address 24 t", "t.LST",
         "Record 1, 19 digits\n"
         "00024 36 00100 00300    RNPT 00100\n"
         "00036 49 00024;         B    00024                                  7 dig\n"
         "\nRecord 2, 2 digits\n"
         "00000 48;               H                                           2 dig\n"},
        {"-i --grid=2 --address=99999 t", "t.LST",
         "Record 1, 19 digits\n"
         "99999 36                                                            2 dig\n"
         "00001 00 10000 30049\n"
         "00013 00 024;                                                       5 dig\n"
         "\nRecord 2, 2 digits\n"
         "00000 48;               H                                           2 dig\n"},
    };
    // clang-format on
    std::string first;
    for (const Case& c : cases) {
        RunResult r = run("brasco", words(c.args));
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out + r.err, "") << c.args;
        std::string got = readFile(at(c.file));
        if (first.empty())
            first = got;
        EXPECT_EQ(got, *c.listing.c_str() ? c.listing : first) << c.args;
    }
    EXPECT_FALSE(::access(at("t.HEX").c_str(), F_OK) == 0) << "no dump beside the listing";

    // An empty tape lists nothing; a record longer than a read is whole.
    writeBytes(at("e.PT"), {});
    EXPECT_EQ(run("brasco", {"-i", "e"}).status, 0);
    EXPECT_EQ(readFile(at("e.LST")), "");
    Bytes big;
    for (int i = 0; i < 7000; ++i)
        big.insert(big.end(), program.begin(), program.begin() + 12);
    writeBytes(at("big.PT"), big);
    EXPECT_EQ(run("brasco", {"-i", "big"}).status, 0);
    std::string l = readFile(at("big.LST"));
    EXPECT_EQ(l.substr(0, l.find('\n')), "Record 1, 84000 digits");
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 7001);
    EXPECT_NE(l.find("\n83988 36 00100 00300    RNPT 00100\n"), std::string::npos);
}

#include "progrun.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

class Brasco : public ScratchDir {};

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
    for (const Case& c : cases) {
        writeBytes(at("t.PT"), c.tape);
        RunResult r = run("brasco", "t");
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
    RunResult r = run("brasco", "long.PT");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got = readFile(at("long.HEX"));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST_F(Brasco, FileNames)
{
    const std::string longName(120, 'n');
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
    ASSERT_EQ(::mkdir(at("d.x").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("o.d").c_str(), 0755), 0);
    uint8_t n = 0;
    for (const Case& c : cases) {
        std::string tape = c.tape == std::string("long") ? longName + ".PT" : c.tape;
        writeBytes(at(tape), {++n});
        RunResult r = run("brasco", c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        char want[4];
        std::snprintf(want, sizeof want, "%2.2x ", n);
        EXPECT_EQ(readFile(at(c.dump)), want) << c.args;
        ::unlink(at(tape).c_str());
        ::unlink(at(c.dump).c_str());
    }
}

TEST_F(Brasco, Failures)
{
    writeBytes(at("t.PT"), {0x61, 0x80});
    writeBytes(at("d.HEX"), {0x61, 0x80});
    ASSERT_EQ(::symlink("/dev/full", at("full.out").c_str()), 0);
    struct Case { const char* args; const char* err; };
    const Case cases[] = {
        {"", "usage: brasco TAPE [DUMP]\n"},
        {"-x t", "brasco: unknown option -x\nusage: brasco TAPE [DUMP]\n"},
        {"nope", "nope.PT: No such file or directory\n"},
        // A name that would drive the terminal is shown visibly.
        {"'\x1b[2Jx'", "\\x1b[2Jx.PT: No such file or directory\n"},
        {"t nodir/out", "nodir/out.HEX: No such file or directory\n"},
        {"t full.out", "full.out: No space left on device\n"},
        // Creating the dump would empty the tape before it is read.
        {"d.HEX", "d.HEX: the dump would replace the tape image\n"},
        {"t.PT t.PT", "t.PT: the dump would replace the tape image\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run("brasco", c.args);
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
    struct Case { const char* args; const char* out; };
    const Case cases[] = {
        {"--help", "usage: brasco TAPE [DUMP]\n"},
        {"--version", "brasco 1.0.0\n"},
        {"t --help", "usage: brasco TAPE [DUMP]\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run("brasco", c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    EXPECT_EQ(listing(), "") << "nothing read or written";
}

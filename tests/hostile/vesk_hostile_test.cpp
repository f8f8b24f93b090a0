// The editor's start-up against hostile files and names. Refusals come from
// vesk itself before it needs a terminal; tapes it takes are opened by the
// editor's own start-up and command loop on the memory console
// (save_driver), quit without saving or saved with "d q y y".
#include "program_test.h"

#include <sys/stat.h>

namespace {

class VeskHostile : public ProgramTest {
protected:
    RunResult prog(const std::string& name, const std::vector<std::string>& args)
    {
        RunResult r = runIn(dir, name, args, 10000);
        EXPECT_FALSE(r.timedOut) << name << " did not end";
        return r;
    }
};

TEST_F(VeskHostile, UnusableTapesAreRefusedBeforeTheScreen)
{
    writeBytes(at("big.PT"), Bytes(65531, 0x61));
    ASSERT_EQ(::mkdir(at("d.PT").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(at("f.PT").c_str(), 0644), 0);
    struct Case {
        const char* arg;
        const char* err;
    };
    const Case cases[] = {
        {"big.PT", "big.PT: too large (65,531 frames; at most 65,530)\n"},
        {"d.PT", "d.PT: Is a directory\n"},
        {"f", "f.PT: not a regular file\n"},  // a FIFO, found as f.PT: no waiting on it
        {"d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT",
         "d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT/../d.PT: Is a "
         "directory\n"},  // a long path is held whole: here it names the directory
    };
    for (const Case& c : cases) {
        RunResult r = prog("vesk", {c.arg});
        EXPECT_EQ(r.status, 1) << c.arg;
        EXPECT_EQ(r.err, c.err) << c.arg;
    }
    EXPECT_EQ(readBytes(at("big.PT")), Bytes(65531, 0x61));
    EXPECT_EQ(listing(), "big.PT d.PT f.PT ");
}

TEST_F(VeskHostile, TapesAtTheLimitsAndOddNamesOpenAndSave)
{
    for (size_t n : {size_t(0), size_t(1), size_t(60001), size_t(65530)}) {
        Bytes tape(n, 0x61);
        writeBytes(at("t.PT"), tape);
        RunResult r = prog(SAVE_DRIVER, {"t.PT", "qn"});
        EXPECT_EQ(r.status, 0) << n << r.err;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << n;

        r = prog(SAVE_DRIVER, {"t.PT", "zdqyy"});  // at the end: nothing to delete
        EXPECT_EQ(r.status, 0) << n << r.err;
        EXPECT_NE(r.out.find("Wrote " + std::to_string(n) + " bytes to t.PT\n"), std::string::npos) << n;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << n;
        EXPECT_EQ(readBytes(at("t.BAK")), tape) << n;
        EXPECT_EQ(listing(), "t.BAK t.PT ") << n;
        ::unlink(at("t.BAK").c_str());
    }

    // A name that begins with "-" is an option; "./-t" is the file.
    for (const std::string name : {"a tape", "./-t", " lead"}) {
        writeBytes(at(name + ".PT"), {0x7F, 0x61});
        RunResult r = prog(SAVE_DRIVER, {name, "dqyy"});
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(readBytes(at(name + ".PT")), Bytes({0x61})) << name;
        EXPECT_EQ(readBytes(at(name + ".BAK")), Bytes({0x7F, 0x61})) << name;
    }
    RunResult r = prog("vesk", {"-t"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "usage: vesk [<filename> ...]\nvesk -h for more help\n");
}

// A typed name as long as a file name can be, for a new tape and for one
// that replaces a file of that name (kept as its backup).
TEST_F(VeskHostile, LongestNameSavesWithItsBackup)
{
    const std::string name = std::string(251, 'n') + ".PT";  // 254 characters
    const std::string bak = std::string(251, 'n') + ".BAK";
    RunResult r = prog(SAVE_DRIVER, {"", "i1\x1bqyy", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at(name)), Bytes({0x01}));
    EXPECT_EQ(listing(), name + " ");

    r = prog(SAVE_DRIVER, {"", "i2\x1bqyy", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at(name)), Bytes({0x02}));
    EXPECT_EQ(readBytes(at(bak)), Bytes({0x01}));
    EXPECT_EQ(listing(), bak + " " + name + " ");
}

}  // namespace

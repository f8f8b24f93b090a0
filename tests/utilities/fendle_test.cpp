#include "progrun.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class Fendle : public ScratchDir {
protected:
    mode_t modeOf(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // A tape owned by the unprivileged user, in a directory with the given mode
    // owned by root.
    void tapeForNobody(const Bytes& b, mode_t fileMode, mode_t dirMode)
    {
        writeBytes(at("t.PT"), b);
        ASSERT_EQ(::chown(at("t.PT").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(at("t.PT").c_str(), fileMode), 0);
        ASSERT_EQ(::chmod(dir.c_str(), dirMode), 0);
    }
};

TEST_F(Fendle, DropsTapeFeedAndKeepsTheRestInOrder)
{
    struct Case { const char* what; Bytes in, out; };
    const Case cases[] = {
        {"no tape feed: written back unchanged", {0x01, 0x7E, 0xFE, 0x80, 0x3F, 0xBF, 0x00},
         {0x01, 0x7E, 0xFE, 0x80, 0x3F, 0xBF, 0x00}},
        {"only tape feed: an empty tape", {0x7F, 0xFF, 0x7F}, {}},
        {"runs at both ends and inside", {0x7F, 0xFF, 0x61, 0x7F, 0x7F, 0xFF, 0x80, 0x62, 0xFF},
         {0x61, 0x80, 0x62}},
    };
    for (const Case& c : cases) {
        writeBytes(at("t.PT"), c.in);
        RunResult r = run("fendle", "t.PT");
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        EXPECT_EQ(readBytes(at("t.PT")), c.out) << c.what;
    }
    EXPECT_EQ(listing(), "t.PT ");
}

TEST_F(Fendle, SizeLimits)
{
    struct Case { size_t size; bool accepted; };
    const Case cases[] = {{0, false}, {60001, false}, {60000, true}};
    for (const Case& c : cases) {
        Bytes in(c.size, 0x61);
        for (size_t i = 0; i < c.size; i += 1000)
            in[i] = 0x7F;
        writeBytes(at("t.PT"), in);
        RunResult r = run("fendle", "t.PT");
        if (c.accepted) {
            EXPECT_EQ(r.status, 0) << c.size;
            EXPECT_EQ(r.out, "") << c.size;
            EXPECT_EQ(readBytes(at("t.PT")), Bytes(c.size - c.size / 1000, 0x61)) << c.size;
        } else {
            EXPECT_EQ(r.status, 1) << c.size;
            EXPECT_EQ(r.out, "size too large or zero") << c.size;
            EXPECT_EQ(readBytes(at("t.PT")), in) << c.size;
        }
    }
}

TEST_F(Fendle, UsageAndMissingFile)
{
    RunResult r = run("fendle", "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: fendle TAPE\n");
    EXPECT_EQ(r.out, "");

    // The name is used as given: no extension is added.
    writeBytes(at("t.PT"), {0x7F, 0x01});
    r = run("fendle", "t");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t: No such file or directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readBytes(at("t.PT")), Bytes({0x7F, 0x01}));
}

TEST_F(Fendle, KeepsPermissionBits)
{
    for (mode_t m : {0640, 0604, 0666}) {
        writeBytes(at("t.PT"), {0x01, 0x7F});
        ASSERT_EQ(::chmod(at("t.PT").c_str(), m), 0);
        EXPECT_EQ(run("fendle", "t.PT").status, 0);
        EXPECT_EQ(modeOf(at("t.PT")), m);
    }
}

TEST_F(Fendle, RewritesTheTapeBehindASymlink)
{
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    writeBytes(at("real/t.PT"), {0x7F, 0x61, 0xFF});
    ASSERT_EQ(::symlink("real/t.PT", at("link.PT").c_str()), 0);
    RunResult r = run("fendle", "link.PT");
    EXPECT_EQ(r.status, 0) << r.err;
    char target[PATH_MAX] = {};
    ASSERT_GT(::readlink(at("link.PT").c_str(), target, sizeof target - 1), 0) << "link replaced";
    EXPECT_STREQ(target, "real/t.PT");
    EXPECT_EQ(readBytes(at("real/t.PT")), Bytes({0x61}));
    EXPECT_EQ(listing(), "link.PT real ");
}

// Each failure leaves the tape as it was and no temporary file behind.
TEST_F(Fendle, FailuresLeaveTheTapeIntact)
{
    const Bytes tape = {0x7F, 0x61, 0x80, 0xFF, 0x62};
    if (!haveSetpriv()) {
        GTEST_SKIP() << "setpriv is not installed: cannot run fendle as an unprivileged user";
    }

    struct Case {
        const char* what;
        mode_t fileMode, dirMode;
        bool rootOwned;
        const char* err;
    };
    const Case cases[] = {
        {"read-only tape", 0444, 0755, false, "t.PT: Permission denied\n"},
        {"directory not writable: no temporary file", 0644, 0755, false,
         "t.PT: Permission denied\n"},
        // In a sticky directory only a file's owner may replace it.
        {"sticky directory: the rename is refused", 0666, 01777, true,
         "t.PT: Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        tapeForNobody(tape, c.fileMode, c.dirMode);
        if (c.rootOwned) {
            ASSERT_EQ(::chown(at("t.PT").c_str(), 0, 0), 0);
        }
        RunResult r = runAsNobody("fendle", "t.PT");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << c.what;
        EXPECT_EQ(modeOf(at("t.PT")), c.fileMode) << c.what;
        EXPECT_EQ(listing(), "t.PT ") << c.what;
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
}

TEST_F(Fendle, ShortWriteLeavesTheTapeIntact)
{
    // A file-size limit of one block makes the write of the new contents fail
    // part way.
    Bytes tape(5000, 0x61);
    tape[0] = 0x7F;
    writeBytes(at("t.PT"), tape);
    RunResult r = run("fendle", "t.PT", "trap '' XFSZ; ulimit -f 1; exec ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "short write");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes(at("t.PT")), tape);
    EXPECT_EQ(listing(), "t.PT ");
}

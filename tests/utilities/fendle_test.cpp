#include "program_test.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class Fendle : public ProgramTest {
protected:
    mode_t modeOf(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    struct stat statOf(const std::string& path)
    {
        struct stat st = {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st;
    }
};

// The tape with its tape-feed frames dropped.
static Bytes stripped(const Bytes& tape)
{
    Bytes out;
    for (uint8_t f : tape)
        if ((f & 0x7F) != 0x7F)
            out.push_back(f);
    return out;
}

// A tape of n frames with tape feed scattered through it, runs included.
static Bytes mixedTape(size_t n)
{
    Bytes t(n);
    for (size_t i = 0; i < n; i++)
        t[i] = i % 7 == 0 ? 0x7F : i % 11 == 0 ? 0xFF : static_cast<uint8_t>(i * 37 % 251);
    return t;
}

#define NEEDS_ROOT(why)                                                                                                \
    if (::geteuid() != 0)                                                                                              \
        GTEST_SKIP() << "needs root to " why;

TEST_F(Fendle, DropsTapeFeedAndKeepsTheRestInOrder)
{
    // clang-format off
    struct Case { const char* what; Bytes in, out; };
    const Case cases[] = {
        {"no tape feed: written back unchanged", {0x01, 0x7E, 0xFE, 0x80, 0x3F, 0xBF, 0x00},
         {0x01, 0x7E, 0xFE, 0x80, 0x3F, 0xBF, 0x00}},
        {"only tape feed: an empty tape", {0x7F, 0xFF, 0x7F}, {}},
        {"runs at both ends and inside", {0x7F, 0xFF, 0x61, 0x7F, 0x7F, 0xFF, 0x80, 0x62, 0xFF},
         {0x61, 0x80, 0x62}},
    };
    // clang-format on
    for (const Case& c : cases) {
        writeBytes(at("t.PT"), c.in);
        RunResult r = run("fendle", {"t.PT"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        EXPECT_EQ(readBytes(at("t.PT")), c.out) << c.what;
    }
    EXPECT_EQ(listing(), "t.PT ");
}

// Any tape but an empty one is taken, the editor's largest and far beyond,
// streamed through buffers much smaller than the tape.
TEST_F(Fendle, TakesAnySizeButEmpty)
{
    for (size_t n : {size_t(60001), size_t(65530), size_t(10000000)}) {
        Bytes tape = mixedTape(n);
        writeBytes(at("t.PT"), tape);
        RunResult r = run("fendle", {"t.PT"});
        EXPECT_EQ(r.status, 0) << n << r.err;
        EXPECT_EQ(r.out + r.err, "") << n;
        Bytes got = readBytes(at("t.PT"));
        EXPECT_TRUE(got == stripped(tape)) << n << ": " << got.size() << " frames";
    }
    writeBytes(at("t.PT"), {});
    RunResult r = run("fendle", {"t.PT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t.PT: size too large or zero\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), "t.PT ");
}

TEST_F(Fendle, CommandLine)
{
    writeBytes(at("-t.PT"), {0x7F, 0x01});
    writeBytes(at("t.PT"), {0x7F, 0x02});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{}, 1, "", "usage: fendle TAPE...\n"},
        {{"--version"}, 0, "fendle 1.0.0\n", ""},
        {{"-t.PT"}, 1, "", "fendle: unknown option -t.PT\nusage: fendle TAPE...\n"},
        // The name is used as given: no extension is added.
        {{"t"}, 1, "", "t: No such file or directory\n"},
        // A name that would drive the terminal is shown visibly.
        {{"\x1b[2Jx.PT"}, 1, "", "\\x1b[2Jx.PT: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string what = c.args.empty() ? "" : c.args[0];
        RunResult r = run("fendle", c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
    EXPECT_EQ(readBytes(at("-t.PT")), Bytes({0x7F, 0x01}));
    EXPECT_EQ(readBytes(at("t.PT")), Bytes({0x7F, 0x02}));

    // After "--" a name may start with '-'.
    RunResult r = run("fendle", {"--", "-t.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at("-t.PT")), Bytes({0x01}));

    // --help describes what fendle does, on one screen.
    r = run("fendle", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: fendle TAPE...\n", 0), 0u) << r.out;
    for (const char* word : {"--help", "--version", "$TMPDIR", "hard-linked", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 24);
}

// Every tape named is stripped, as gzip takes files: a tape that fails is
// reported on its own line and the others are still done; the status tells
// that one failed.
TEST_F(Fendle, StripsEveryTapeNamed)
{
    writeBytes(at("a.PT"), {0x7F, 0x61, 0xFF});
    writeBytes(at("c.PT"), {0x62, 0x7F});
    writeBytes(at("e.PT"), {});
    RunResult r = run("fendle", {"a.PT", "b.PT", "c.PT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "b.PT: No such file or directory\n");
    EXPECT_EQ(readBytes(at("a.PT")), Bytes({0x61}));
    EXPECT_EQ(readBytes(at("c.PT")), Bytes({0x62}));

    r = run("fendle", {"e.PT", "a.PT", "c.PT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "e.PT: size too large or zero\n");
    r = run("fendle", {"a.PT", "c.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(), "a.PT c.PT e.PT ");
}

TEST_F(Fendle, KeepsPermissionBits)
{
    for (mode_t m : {0640, 0604, 0666}) {
        writeBytes(at("t.PT"), {0x01, 0x7F});
        ASSERT_EQ(::chmod(at("t.PT").c_str(), m), 0);
        EXPECT_EQ(run("fendle", {"t.PT"}).status, 0);
        EXPECT_EQ(modeOf(at("t.PT")), m);
    }
}

TEST_F(Fendle, RewritesTheTapeBehindASymlink)
{
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    writeBytes(at("real/t.PT"), {0x7F, 0x61, 0xFF});
    ASSERT_EQ(::symlink("real/t.PT", at("link.PT").c_str()), 0);
    RunResult r = run("fendle", {"link.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    char target[PATH_MAX] = {};
    ASSERT_GT(::readlink(at("link.PT").c_str(), target, sizeof target - 1), 0) << "link replaced";
    EXPECT_STREQ(target, "real/t.PT");
    EXPECT_EQ(readBytes(at("real/t.PT")), Bytes({0x61}));
    EXPECT_EQ(listing(), "link.PT real ");
}

// Where the tape may be written but not replaced by a rename, it is rewritten
// in place through a copy in $TMPDIR; where neither can be done, or the copy
// fails, it is left as it was. Nothing is left behind in either folder.
TEST_F(Fendle, RewritesInPlaceWhereTheFolderRefusesARename)
{
    NEEDS_ROOT("run fendle as an unprivileged user");
    const Bytes tape = {0x7F, 0x61, 0x80, 0xFF, 0x62, 0x7F};
    const std::string tmp = aside + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0777), 0);
    struct Case {
        const char* what;
        mode_t fileMode, dirMode, tmpMode;
        uid_t owner;
        bool limited;  // a file-size limit of one block, SIGXFSZ ignored
        bool changed;
        std::string err;
    };
    const Case cases[] = {
        {"read-only tape", 0444, 0777, 0777, 65534, false, false, "t.PT: Permission denied\n"},
        {"folder not writable: no temporary file", 0644, 0755, 0777, 65534, false, true, ""},
        // In a sticky folder only a file's owner may replace it.
        {"sticky folder: the rename is refused", 0666, 01777, 0777, 0, false, true, ""},
        {"no copy can be made either", 0644, 0755, 0755, 65534, false, false,
         "t.PT: cannot rewrite it through a temporary file, and no copy can be made in " + tmp +
             ": Permission denied; not changed\n"},
        // A file-size limit of one block makes the copy fail part way.
        {"the copy fails", 0644, 0755, 0777, 65534, true, false,
         "t.PT: cannot rewrite it through a temporary file, and no copy can be made in " + tmp +
             ": File too large; not changed\n"},
    };
    for (const Case& c : cases) {
        Bytes in = c.limited ? mixedTape(5000) : tape;
        writeBytes(at("t.PT"), in);
        ASSERT_EQ(::chown(at("t.PT").c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(at("t.PT").c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
        ASSERT_EQ(::chmod(tmp.c_str(), c.tmpMode), 0);
        Command s = command(copyOfProgram("fendle"), {"t.PT"});
        s.user = &NOBODY;
        s.env = {"TMPDIR=" + tmp};
        if (c.limited) {
            s.fileSizeLimit = 1024;
            s.ignoreSignals = {SIGXFSZ};
        }
        RunResult r = runProgram(s);
        EXPECT_EQ(r.status, c.changed ? 0 : 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(readBytes(at("t.PT")), c.changed ? stripped(in) : in) << c.what;
        struct stat st = statOf(at("t.PT"));
        EXPECT_EQ(st.st_mode & 07777, c.fileMode) << c.what;
        EXPECT_EQ(st.st_uid, c.owner) << c.what;
        EXPECT_EQ(listing(), "t.PT ") << c.what;
        EXPECT_EQ(listingOf(tmp), "") << c.what << ": the copy is left";
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    }
}

// A tape bind-mounted over another name cannot be replaced by a rename.
TEST_F(Fendle, RewritesABindMountedTapeInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to bind-mount a tape";
    const Bytes tape = {0x7F, 0x61, 0xFF, 0x62};
    writeBytes(at("real.PT"), tape);
    writeBytes(at("t.PT"), {});
    if (::mount(at("real.PT").c_str(), at("t.PT").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    const std::string tmp = aside + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    RunResult r = run("fendle", {"t.PT"}, {"TMPDIR=" + tmp});
    ::umount2(at("t.PT").c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readBytes(at("real.PT")), Bytes({0x61, 0x62}));
    EXPECT_EQ(listing(), "real.PT t.PT ");
    EXPECT_EQ(listingOf(tmp), "") << "the copy is left";
}

TEST_F(Fendle, ShortWriteLeavesTheTapeIntact)
{
    // A file-size limit of one block makes the write of the new contents fail
    // part way, whether the limit's signal was ignored by whoever started
    // fendle or would end it by default.
    Bytes tape(5000, 0x61);
    tape[0] = 0x7F;
    writeBytes(at("t.PT"), tape);
    for (bool ignored : {true, false}) {
        Command s = command("fendle", {"t.PT"});
        s.fileSizeLimit = 1024;
        if (ignored)
            s.ignoreSignals = {SIGXFSZ};
        RunResult r = runProgram(s);
        EXPECT_EQ(r.signal, 0) << ignored;
        EXPECT_EQ(r.status, 1) << ignored;
        EXPECT_EQ(r.out, "") << ignored;
        EXPECT_EQ(r.err, "t.PT: short write: File too large\n") << ignored;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << ignored;
        EXPECT_EQ(listing(), "t.PT ") << ignored;
    }
}

// Started without its standard streams, fendle must not let the tape take
// the number of the error stream: a message would be written into the tape.
TEST_F(Fendle, ClosedStandardStreamsStayOutOfTheTape)
{
    struct Case {
        Bytes in, out;
        int status;
    };
    const Case cases[] = {
        {{}, {}, 1},  // "size too large or zero", on the error stream
        {{0x7F, 0x61, 0xFF}, {0x61}, 0},
    };
    for (const Case& c : cases) {
        writeBytes(at("t.PT"), c.in);
        Command s = command("fendle", {"t.PT"});
        s.closedStreams = {2};
        RunResult r = runProgram(s);
        EXPECT_EQ(r.status, c.status) << c.in.size();
        EXPECT_EQ(readBytes(at("t.PT")), c.out) << c.in.size();
        EXPECT_EQ(listing(), "t.PT ") << c.in.size();
    }
}

// A tape that another program holds (the editor keeps an exclusive flock on
// every tape it has open, fendle on the tape it works on) is not touched;
// once the lock is gone fendle goes ahead.
TEST_F(Fendle, LeavesATapeHeldByTheEditor)
{
    const Bytes tape = {0x7F, 0x61, 0xFF};
    writeBytes(at("t.PT"), tape);
    int locked[2], release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        int fd = ::open(at("t.PT").c_str(), O_RDWR);
        char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(locked[1], &c, 1) == 1)
            (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(locked[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    RunResult r = run("fendle", {"t.PT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fendle: t.PT is open in another program; not changed\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readBytes(at("t.PT")), tape);

    ::close(release[1]);
    int ws;
    ASSERT_EQ(::waitpid(holder, &ws, 0), holder);
    ::close(locked[0]);
    r = run("fendle", {"t.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at("t.PT")), Bytes({0x61}));
    EXPECT_EQ(listing(), "t.PT ");
}

// A shared group folder: a tape of one member, stripped by another member, by
// root, and by a user outside the group who may write it.
TEST_F(Fendle, KeepsOwnerAndGroupInASharedFolder)
{
    NEEDS_ROOT("run fendle as several users");
    const gid_t GROUP = 2000;
    const uid_t ALICE = 2001, BOB = 2002, CAROL = 2003;
    ASSERT_EQ(::chown(dir.c_str(), 0, GROUP), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::vector<gid_t> member = {GROUP};
    auto ids = [](uid_t u, const std::vector<gid_t>& groups) { return RunUser{u, u, groups}; };
    struct Case {
        const char* what;
        RunUser ids;  // uid 0: root
        mode_t mode;
        uid_t owner;  // afterwards
        gid_t group;
        mode_t modeAfter;
        std::string err;
    };
    // clang-format off
    const Case cases[] = {
        {"another member: the group stays", ids(BOB, member), 0660, BOB, GROUP, 0660, ""},
        {"root: owner and group stay", ids(0, {}), 0640, ALICE, GROUP, 0640, ""},
        {"outside the group: reported, mode narrowed", ids(CAROL, {}), 0666, CAROL,
         CAROL, 0600, "t.PT: group 2000 not kept: Operation not permitted; mode narrowed to 0600\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Bytes tape = mixedTape(300);
        writeBytes(at("t.PT"), tape);
        ASSERT_EQ(::chown(at("t.PT").c_str(), ALICE, GROUP), 0);
        ASSERT_EQ(::chmod(at("t.PT").c_str(), c.mode), 0);
        RunResult r = c.ids.uid == 0 ? run("fendle", {"t.PT"}) : runAs(c.ids, "fendle", {"t.PT"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(readBytes(at("t.PT")), stripped(tape)) << c.what;
        struct stat st = statOf(at("t.PT"));
        EXPECT_EQ(st.st_uid, c.owner) << c.what;
        EXPECT_EQ(st.st_gid, c.group) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.modeAfter) << c.what;
        EXPECT_EQ(listing(), "t.PT ") << c.what;
    }
    // The first member can still rewrite the tape another member stripped.
    writeBytes(at("t.PT"), {0x7F, 0x61, 0x7F, 0x62});
    ASSERT_EQ(::chown(at("t.PT").c_str(), ALICE, GROUP), 0);
    ASSERT_EQ(::chmod(at("t.PT").c_str(), 0660), 0);
    ASSERT_EQ(runAs(ids(BOB, member), "fendle", {"t.PT"}).status, 0);
    writeBytes(at("t.PT"), {0x7F, 0x63});
    RunResult r = runAs(ids(ALICE, member), "fendle", {"t.PT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(at("t.PT")), Bytes({0x63}));
}

// Told to end while it writes the temporary file, fendle removes it and ends
// by the signal; the tape is as it was. (A run that finishes before the
// signal arrives must have stripped the tape instead.)
TEST_F(Fendle, AnEndingSignalLeavesNoTemporaryFile)
{
    const Bytes tape = mixedTape(40000000);
    writeBytes(at("t.PT"), tape);
    Started p = startProgram(command("fendle", {"t.PT"}));
    ASSERT_GE(p.pid, 0);
    // Wait for the temporary file to appear, then send the signal.
    for (int i = 0; i < 2000 && listing() == "t.PT "; ++i)
        ::usleep(1000);
    ::kill(p.pid, SIGTERM);
    RunResult r = finishProgram(p);
    EXPECT_EQ(listing(), "t.PT ");
    Bytes got = readBytes(at("t.PT"));
    if (r.signal) {
        EXPECT_EQ(r.signal, SIGTERM);
        EXPECT_TRUE(got == tape) << "the tape changed";
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(got == stripped(tape)) << "the tape is not stripped";
    }
}

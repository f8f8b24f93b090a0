#include "fileopen.h"
#include "replace.h"
#include "scratch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool writeAllOf(Replacement& r, const std::string& s) { return writeAll(r.fd, s.data(), s.size()); }

// The temporary file while it is written: beside the target, 0600, never
// handed to a program started meanwhile; once committed, the target holds
// the contents with its own mode, and nothing else is left.
TEST(Replace, ATemporaryFileBesideTheTargetTakesItsNameAndMode)
{
    ScratchDir s;
    s.put("tape.PT", "old", 0604);
    Replacement r;
    ASSERT_TRUE(replaceBegin(r, s.path("tape.PT"), REPLACE_OUTPUT));
    EXPECT_EQ(r.state, REPLACE_OPEN);
    EXPECT_TRUE(r.existed);
    EXPECT_EQ(r.temp.rfind(s.dir + "/.tape.PT.", 0), 0u) << r.temp;
    struct stat st;
    ASSERT_EQ(::stat(r.temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(::fcntl(r.fd, F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(writeAllOf(r, "new!"));
    ASSERT_TRUE(replaceCommit(r));
    EXPECT_EQ(r.state, REPLACE_IDLE);
    EXPECT_EQ(s.get("tape.PT"), "new!");
    EXPECT_EQ(s.modeOf("tape.PT"), 0604u);
    EXPECT_EQ(s.listing(), "tape.PT ");

    // A new file takes the usual mode under the umask.
    mode_t mask = ::umask(027);
    ASSERT_TRUE(replaceBegin(r, s.path("new.PT"), REPLACE_TAPE));
    EXPECT_FALSE(r.existed);
    ASSERT_TRUE(writeAllOf(r, "n") && replaceCommit(r));
    ::umask(mask);
    EXPECT_EQ(s.modeOf("new.PT"), 0640u);
}

TEST(Replace, WhatBeginRefuses)
{
    ScratchDir s;
    s.put("in.asc", "x");
    ASSERT_EQ(::mkdir(s.path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(s.path("fifo").c_str(), 0644), 0);
    struct stat in;
    ASSERT_EQ(::stat(s.path("in.asc").c_str(), &in), 0);
    ASSERT_EQ(::symlink("in.asc", s.path("link.asc").c_str()), 0);
    struct Case {
        const char* name;
        ReplaceKind kind;
        ReplaceRefusal refused;
        int err;
    };
    const Case cases[] = {
        {"in.asc", REPLACE_OUTPUT, REFUSED_INPUT, EINVAL},
        {"link.asc", REPLACE_OUTPUT, REFUSED_INPUT, EINVAL},  // the input under another name
        {"sub", REPLACE_OUTPUT, REFUSED_FOLDER, EISDIR},
        {"fifo", REPLACE_TAPE, REFUSED_NOT_REGULAR, EINVAL},
        {"fifo", REPLACE_OUTPUT, REFUSED_OPEN, ENXIO},  // no reader: never waits for one
        {"missing/x", REPLACE_OUTPUT, REFUSED_NO_TEMP, ENOENT},
    };
    for (const Case& c : cases) {
        Replacement r;
        errno = 0;
        EXPECT_FALSE(replaceBegin(r, s.path(c.name), c.kind, &in)) << c.name;
        EXPECT_EQ(r.refused, c.refused) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_EQ(r.state, REPLACE_IDLE) << c.name;
    }
    // The folder where no temporary file could be made is named.
    Replacement r;
    EXPECT_FALSE(replaceBegin(r, s.path("missing/x"), REPLACE_OUTPUT));
    EXPECT_EQ(r.dir, s.path("missing/"));
    EXPECT_EQ(s.listing(), "fifo in.asc link.asc sub ");
}

TEST(Replace, AbandonAndAFailedCommitLeaveTheTargetAsItWas)
{
    ScratchDir s;
    s.put("out", "old");
    Replacement r;
    ASSERT_TRUE(replaceBegin(r, s.path("out"), REPLACE_OUTPUT));
    ASSERT_TRUE(writeAllOf(r, "half"));
    replaceAbandon(r);
    EXPECT_EQ(r.state, REPLACE_IDLE);
    EXPECT_EQ(s.listing(), "out ");
    EXPECT_EQ(s.get("out"), "old");

    // A file cannot take the name of a folder that holds something.
    ASSERT_EQ(::mkdir(s.path("busy").c_str(), 0755), 0);
    s.put("busy/x", "x");
    ASSERT_TRUE(replaceBegin(r, s.path("busy"), REPLACE_RECOVERY));
    ASSERT_TRUE(writeAllOf(r, "abc"));
    errno = 0;
    EXPECT_FALSE(replaceCommit(r));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(s.listing(), "busy out ");
}

// Placing never replaces: a taken name keeps its file, and the new one
// waits for another name.
TEST(Replace, PlaceTakesOnlyAFreeName)
{
    ScratchDir s;
    s.put("r.save", "earlier");
    Replacement r;
    ASSERT_TRUE(replaceBegin(r, s.path("r.save"), REPLACE_RECOVERY));
    r.keepOpen = true;
    ASSERT_TRUE(writeAllOf(r, "frames"));
    errno = 0;
    EXPECT_FALSE(replacePlace(r, s.path("r.save")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(r.state, REPLACE_FINISHED);
    ASSERT_TRUE(replacePlace(r, s.path("r.save.1")));
    EXPECT_EQ(s.get("r.save"), "earlier");
    EXPECT_EQ(s.get("r.save.1"), "frames");
    EXPECT_EQ(s.listing(), "r.save r.save.1 ");
    // Held open for its lock.
    ASSERT_GE(r.fd, 0);
    struct stat a, b;
    ASSERT_EQ(::fstat(r.fd, &a), 0);
    ASSERT_EQ(::stat(s.path("r.save.1").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    ::close(r.fd);
}

// A device is written directly, not replaced.
TEST(Replace, ADeviceIsWrittenDirectly)
{
    Replacement r;
    ASSERT_TRUE(replaceBegin(r, "/dev/null", REPLACE_OUTPUT));
    EXPECT_EQ(r.state, REPLACE_DIRECT);
    EXPECT_TRUE(r.temp.empty());
    EXPECT_TRUE(writeAllOf(r, "x"));
    EXPECT_TRUE(replaceCommit(r));
    EXPECT_EQ(r.fd, -1);
}

// An ending signal while the temporary file exists removes it, and still
// ends the program by that signal; one the program catches is its own.
TEST(Replace, AnEndingSignalRemovesTheTemporaryFile)
{
    ScratchDir s;
    for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGUSR1}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(sig, SIG_DFL);
            Replacement r;
            if (!replaceBegin(r, s.path("out"), REPLACE_OUTPUT))
                ::_exit(2);
            ::raise(sig);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
        EXPECT_EQ(s.listing(), "") << sig;
    }
    static volatile sig_atomic_t seen = 0;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGUSR2, [](int) { seen = 1; });
        Replacement r;
        if (!replaceBegin(r, s.path("out"), REPLACE_OUTPUT))
            ::_exit(2);
        ::raise(SIGUSR2);
        ::_exit(seen && ::access(r.temp.c_str(), F_OK) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Replace, WriteAllSaysWhenTheDiskIsFull)
{
    // A full device refuses the bytes; the helper must say so, not stop short.
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(writeAll(fd, "abc", 3));
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}

}  // namespace

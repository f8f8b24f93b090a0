// The runner itself: what the program tests lean on when they read a
// program's streams, feed it input, limit its time and set its surroundings.
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "run.h"
#include "scratch.h"

namespace {

RunResult shell(const std::string& script, Command s = {})
{
    s.prog = "/bin/sh";
    s.args = {"-c", script};
    return runProgram(s);
}

// Far more than a pipe holds, on both streams, and fed in: a runner that
// read one stream after the other, or wrote all input before reading,
// would wait for ever.
TEST(Runner, AnyAmountOnEveryStreamAtOnce)
{
    RunResult r = shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 3");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.size(), 3000000u);
    EXPECT_EQ(r.err.size(), 2000000u);

    Command fed;
    fed.stdinBytes = std::string(4000000, 'x') + "end";
    fed.stdinFromBytes = true;
    r = shell("cat; cat /dev/null >&2", fed);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == fed.stdinBytes) << r.out.size() << " bytes back";

    // Input the program never reads is dropped when it ends.
    r = shell("exit 5", fed);
    EXPECT_EQ(r.status, 5);
}

// Past its limit a program is killed, with whatever it started; one ended by
// a signal says which.
TEST(Runner, TimeLimitAndSignals)
{
    Command s;
    s.limitMs = 300;
    RunResult r = shell("sleep 30 & sleep 30; echo never", s);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");

    r = shell("kill -TERM $$");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGTERM);
}

TEST(Runner, FolderEnvironmentUmaskAndInput)
{
    ScratchDir d;
    d.put("in", "from a file\n");
    setenv("RUNNER_GONE", "still here", 1);
    Command s;
    s.dir = d.dir;
    s.stdinFile = "in";  // in the run's folder
    s.env = {"RUNNER_A=1", "RUNNER_A=2", "RUNNER_GONE"};
    s.umask = 027;
    RunResult r = shell("pwd; echo \"$RUNNER_A ${RUNNER_GONE-unset}\"; umask; cat", s);
    unsetenv("RUNNER_GONE");
    char* real = realpath(d.dir.c_str(), nullptr);
    EXPECT_EQ(r.out, std::string(real) + "\n2 unset\n0027\nfrom a file\n");
    std::free(real);

    r = runIn(d.dir, d.path("missing"), {});
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
}

// A program a test starts has a HOME, TMPDIR and XDG_CONFIG_HOME of the
// test's own, folders another user may write to too, unless the command
// sets one; and a scratch folder lies under $TMPDIR.
TEST(Runner, HomeTempAndSettingsFoldersAreTheTestsOwn)
{
    const char* realHome = std::getenv("HOME");
    RunResult r = shell(
        "for v in \"$HOME\" \"$TMPDIR\" \"$XDG_CONFIG_HOME\"; do "
        "[ -d \"$v\" ] && [ -w \"$v\" ] && [ -k \"$v\" ] && echo \"$v\"; done");
    ASSERT_EQ(testEnvironment().size(), 3u);
    std::string want;
    for (const std::string& e : testEnvironment()) {
        EXPECT_NE(e.substr(e.find('=') + 1), realHome ? realHome : "") << e;
        want += e.substr(e.find('=') + 1) + "\n";
    }
    EXPECT_EQ(r.out, want);
    Command c;
    c.env = {"HOME=/nowhere"};
    EXPECT_EQ(shell("echo \"$HOME\"", c).out, "/nowhere\n");

    ScratchDir base;
    const char* t = std::getenv("TMPDIR");
    std::string oldTmp = t ? t : "";
    setenv("TMPDIR", base.dir.c_str(), 1);
    {
        ScratchDir inside;
        EXPECT_EQ(inside.aside.rfind(base.dir + "/tapetools-", 0), 0u) << inside.aside;
    }
    if (t)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(base.fileCount(), 0);  // removed with all in it
}

TEST(Runner, AsAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    const RunUser someone = {4321, 4322, {4323, 4324}};
    Command s;
    s.user = &someone;
    RunResult r = shell("id -u; id -g; id -G", s);
    EXPECT_EQ(r.out, "4321\n4322\n4322 4323 4324\n") << r.err;
}

}  // namespace

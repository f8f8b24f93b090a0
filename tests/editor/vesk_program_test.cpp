// vesk as built, on its command line: what it answers before it needs a
// terminal, and where it finds its help text when it is installed or copied.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run.h"
#include "scratch.h"

namespace {

const char USAGE[] = "usage: vesk [<filename> ...]\nvesk -h for more help\n";

class VeskProgram : public ::testing::Test {
protected:
    ScratchDir d;
    std::string work = d.path("work");  // the run's folder; its reports go beside it
    std::string oldPath;
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
        const char* p = std::getenv("PATH");
        oldPath = p ? p : "";
        unsetenv("PAGER");
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
    RunResult vesk(const std::vector<std::string>& args, const std::string& prog = "vesk")
    {
        RunResult r = runIn(work, prog, args, 10000);
        EXPECT_FALSE(r.timedOut);
        return r;
    }
    // A copy of the built vesk at `rel` under the scratch folder.
    std::string copyVesk(const std::string& rel)
    {
        std::string to = d.path(rel);
        std::ifstream in(progPath("vesk"), std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
        chmod(to.c_str(), 0755);
        return to;
    }
};

TEST_F(VeskProgram, VersionHelpAndUsage)
{
    // clang-format off
    struct { std::vector<std::string> args; int status; std::string out, err; } cases[] = {
        {{"--version"}, 0, "vesk 1.0.0\n", ""},
        {{"-x"}, 0, USAGE, ""},
        {{"--", "--version", "a", "b"}, 1, "", USAGE},  // three tapes after "--"
    };
    // clang-format on
    for (const auto& c : cases) {
        RunResult r = vesk(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    RunResult r = vesk({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, sizeof USAGE - 1, USAGE), 0) << r.out;
    EXPECT_EQ(r.err, "");
}

// A copied or installed program finds its help text beside itself first,
// then in ../share/vesk/; without one, -h names the file and both places.
TEST_F(VeskProgram, HelpTextBesideTheProgramThenInShare)
{
    for (const char* dir : {"bin", "share", "share/vesk", "viewer"})
        ASSERT_EQ(::mkdir(d.path(dir).c_str(), 0755), 0);
    std::string exe = copyVesk("bin/vesk");
    d.put("viewer/list", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + d.path("seen") + "'\n", 0755);
    setenv("PATH", (d.path("viewer") + ":/usr/bin:/bin").c_str(), 1);
    char* real = realpath(d.dir.c_str(), nullptr);
    std::string top = real ? real : d.dir;
    std::free(real);

    RunResult r = vesk({"-h"}, exe);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Help file vesk.hlp not found in " + top + "/bin/ or " + top + "/share/vesk/\n");
    EXPECT_EQ(d.get("seen"), "<none>");

    d.put("share/vesk/vesk.hlp", "help\n");
    r = vesk({"-h"}, exe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("seen"), top + "/share/vesk/vesk.hlp\n");

    d.put("bin/vesk.hlp", "help\n");
    r = vesk({"-h"}, exe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.get("seen"), top + "/bin/vesk.hlp\n");
}

}  // namespace

// Started without an error stream, the editor must not let the tape it opens
// take that stream's number: the refusal of a missing terminal would then be
// written into the tape.
TEST_F(VeskProgram, AClosedErrorStreamStaysOutOfTheTape)
{
    writeBytes(work + "/t.PT", Bytes{0x01, 0x02, 0x13});
    Command c;
    c.prog = "vesk";
    c.args = {"t.PT"};
    c.dir = work;
    c.closedStreams = {2};
    RunResult r = runProgram(c);
    EXPECT_EQ(r.status, 1);  // no terminal
    EXPECT_EQ(readBytes(work + "/t.PT"), (Bytes{0x01, 0x02, 0x13}));
}

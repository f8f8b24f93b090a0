// Running the built programs from tests: a scratch directory, file helpers,
// and a runner that captures the exit status, standard output and error.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct RunResult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes readBytes(const std::string& path)
{
    std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

inline void writeBytes(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string binPath(const std::string& prog)
{
    const char* env = std::getenv("TAPETOOLS_BIN");
    return std::string(env && *env ? env : TAPETOOLS_BIN) + "/" + prog;
}

inline bool haveSetpriv()
{
    return std::system("command -v setpriv >/dev/null 2>&1") == 0;
}

// A fresh directory under /tmp, removed with everything in it afterwards. It is
// open to every user, so that tests can run programs as an unprivileged one.
class ScratchDir : public ::testing::Test {
protected:
    std::string dir;    // the directory the programs run in
    std::string capt;   // where their output is captured, outside `dir`

    void SetUp() override
    {
        char tmpl[] = "/tmp/tapetoolsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        capt = tmpl;
        dir = capt + "/work";
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(capt.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        std::system(("chmod -R u+rwx '" + capt + "' 2>/dev/null; rm -rf '" + capt + "'").c_str());
    }

    std::string at(const std::string& name) const { return dir + "/" + name; }

    // Run `prog` with the argument text `args` (shell words) in `dir`, after
    // `prefix` (shell commands ending in "exec ", for instance).
    RunResult run(const std::string& prog, const std::string& args, const std::string& prefix = "")
    {
        return runCmd(prefix + "'" + binPath(prog) + "' " + args);
    }

    // Run `prog` as the unprivileged user 65534 (see haveSetpriv). The program
    // is run from a copy in the scratch directory, which that user can reach
    // wherever the build tree lies.
    RunResult runAsNobody(const std::string& prog, const std::string& args)
    {
        return runAs("--reuid=65534 --regid=65534 --clear-groups", prog, args);
    }

    // Run `prog` as the user that the setpriv options `ids` name (for
    // instance "--reuid=1001 --regid=1001 --groups=2000"), after the shell
    // text `env` (variable settings, or commands ending in ';'), from a copy
    // as runAsNobody does.
    RunResult runAs(const std::string& ids, const std::string& prog, const std::string& args,
                    const std::string& env = "")
    {
        std::string copy = capt + "/" + prog;
        std::system(("cp '" + binPath(prog) + "' '" + copy + "' && chmod 0755 '" + copy + "'").c_str());
        return runCmd(env + " setpriv " + ids + " '" + copy + "' " + args);
    }

    RunResult runCmd(const std::string& command)
    {
        std::string cmd = "cd '" + dir + "' && " + command
                        + " >'" + capt + "/out' 2>'" + capt + "/err'";
        int ws = std::system(cmd.c_str());
        RunResult r;
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        r.out = readFile(capt + "/out");
        r.err = readFile(capt + "/err");
        return r;
    }

    // The names in `dir`, sorted, as one blank-separated string.
    std::string listing() const
    {
        std::string cmd = "ls -A '" + dir + "' | tr '\\n' ' ' >'" + capt + "/ls'";
        std::system(cmd.c_str());
        return readFile(capt + "/ls");
    }
};

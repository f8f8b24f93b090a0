// Runs of a program under the fault-injection library: a counting run that
// lists the calls of interest, then runs that make each of them fail in turn.
#pragma once
#include "program_test.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>

// One call of interest, as the library logged it ("N op what").
struct FaultCall {
    int n;
    std::string op;
    std::string what;
};

const char* const FAULT_ERRNOS[] = {"ENOSPC", "EIO", "EACCES"};

inline std::vector<FaultCall> parseCalls(const std::string& log)
{
    std::vector<FaultCall> calls;
    std::istringstream in(log);
    FaultCall c;
    while (in >> c.n >> c.op && std::getline(in, c.what))
        calls.push_back(c);
    return calls;
}

// `env` with `more` after it.
inline std::vector<std::string> withEnv(std::vector<std::string> env, const std::vector<std::string>& more)
{
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A scratch directory whose files are the ones the library counts.
class FaultDir : public ProgramTest {
protected:
    std::string realDir;

    void SetUp() override
    {
#ifdef TAPETOOLS_STATIC_PROGRAMS
        // Defined for the test program of fendle's runs when the programs are
        // linked statically (a release build): they load no library at all.
        GTEST_SKIP() << "the programs are linked statically (a release build): no library can be preloaded";
#endif
        ProgramTest::SetUp();
        char buf[PATH_MAX];
        ASSERT_NE(::realpath(dir.c_str(), buf), nullptr);
        realDir = buf;
    }

    // The environment that preloads the library with call n failing (0:
    // none). A sanitized program is told not to insist on its runtime coming
    // first.
    std::vector<std::string> faultEnv(int n, const std::string& err, const std::string& log = "") const
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> env = {
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
            "FAULT_DIR=" + realDir,
            "FAULT_N=" + std::to_string(n),
            "FAULT_ERRNO=" + err,
            "LD_PRELOAD=" TAPEFAULT_LIB,
        };
        if (!log.empty())
            env.push_back("FAULT_LOG=" + log);
        return env;
    }

    // The calls of interest along an undisturbed run of `prog`.
    // `extraEnv` comes after the library's settings, so it may change them.
    std::vector<FaultCall> countCalls(const std::string& prog, const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv = {})
    {
        std::string log = aside + "/calls";
        ::unlink(log.c_str());
        RunResult r = run(prog, args, withEnv(faultEnv(0, "EIO", log), extraEnv));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return parseCalls(readFile(log));
    }
};

// The calls whose failure must be reported: from the call `from` on, every
// open, write, fsync, link and rename up to the last rename (which puts the
// new file in place), and the close of every descriptor written to. Later
// calls (flushing the directory) and the close of a file only read cannot
// lose or corrupt anything.
inline std::vector<bool> mustReport(const std::vector<FaultCall>& calls, size_t from = 0)
{
    size_t lastRename = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].op == "rename")
            lastRename = i + 1;
    std::vector<bool> must(calls.size());
    std::vector<std::string> written;  // descriptors written since they were opened
    for (size_t i = 0; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        std::string fd = c.what.substr(c.what.rfind(' ') + 1);
        if (c.op == "write") {
            if (std::find(written.begin(), written.end(), fd) == written.end())
                written.push_back(fd);
        } else if (c.op == "close") {
            for (auto it = written.begin(); it != written.end(); ++it) {
                if (*it == fd) {
                    must[i] = true;
                    written.erase(it);
                    break;
                }
            }
        }
        if (i >= from && i < lastRename &&
            (c.op == "open" || c.op == "write" || c.op == "fsync" || c.op == "link" || c.op == "rename"))
            must[i] = true;
    }
    return must;
}

// The ops among the calls, for checking that a run covers what it should.
inline std::string opsOf(const std::vector<FaultCall>& calls)
{
    std::string seen;
    for (const char* op : {"open", "write", "fsync", "close", "unlink", "link", "rename"}) {
        for (const FaultCall& c : calls) {
            if (c.op == op) {
                seen += std::string(seen.empty() ? "" : " ") + op;
                break;
            }
        }
    }
    return seen;
}

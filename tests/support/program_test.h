// The fixture of tests that run the built programs: a scratch folder open to
// every user, and the runner with that folder as the place to run in.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run.h"
#include "scratch.h"

class ProgramTest : public ::testing::Test, public ScratchDir {
protected:
    ProgramTest() : ScratchDir(0777) {}
    void SetUp() override { ASSERT_FALSE(dir.empty()) << "no scratch folder"; }

    // A run of `prog` in `dir`, for a test to adjust before runProgram.
    Command command(const std::string& prog, const std::vector<std::string>& args) const
    {
        Command s;
        s.prog = prog;
        s.args = args;
        s.dir = dir;
        return s;
    }
    RunResult run(const std::string& prog, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) const
    {
        Command s = command(prog, args);
        s.env = env;
        return runProgram(s);
    }
    // Run `prog` as `user`, from a copy beside `dir`, which that user can
    // reach wherever the build tree lies.
    RunResult runAs(const RunUser& user, const std::string& prog, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) const
    {
        Command s = command(copyOfProgram(prog), args);
        s.env = env;
        s.user = &user;
        return runProgram(s);
    }
    RunResult runAsNobody(const std::string& prog, const std::vector<std::string>& args) const
    {
        return runAs(NOBODY, prog, args);
    }
    // A copy of the program, readable and runnable by every user, beside `dir`.
    std::string copyOfProgram(const std::string& prog) const
    {
        std::string copy = aside + "/" + prog.substr(prog.rfind('/') + 1);
        if (::access(copy.c_str(), X_OK) != 0) {
            std::string bytes = readFile(progPath(prog));
            EXPECT_FALSE(bytes.empty()) << progPath(prog);
            EXPECT_TRUE(writeBytes(copy, Bytes(bytes.begin(), bytes.end()))) << copy;
            EXPECT_EQ(::chmod(copy.c_str(), 0755), 0) << copy;
        }
        return copy;
    }
};

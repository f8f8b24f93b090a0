/*
 * Checks how parseCmdLine sorts a command line into options and operands, and how it answers
 * --help and --version. Each test hands its words to a helper that runs the parser with standard
 * output captured and returns status, lists and printed text together for comparison.
 */
#include "cmdline.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Parsed {
    int status;
    std::vector<std::string> options, operands;
    std::string out;
};

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    // By reference, since argv points into the strings of args itself; the program name goes in
    // first because a later insertion could move them.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    CmdLine cl;
    testing::internal::CaptureStdout();
    int r = parseCmdLine(static_cast<int>(argv.size()), argv.data(), "prog", "usage: prog FILE\n", cl);
    return {r, cl.options, cl.operands, testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(CmdLine, OptionsOperandsAndTheEndOfOptions)
{
    using V = std::vector<std::string>;
    // clang-format off
    struct Case { V args; V options; V operands; };
    const Case cases[] = {
        {{}, {}, {}},
        {{"a.PT", "b.asc"}, {}, {"a.PT", "b.asc"}},
        {{"-", "out"}, {}, {"-", "out"}},                      // "-" is a file: standard input
        {{"--binary", "in", "-s"}, {"--binary", "-s"}, {"in"}},
        {{"--", "--help", "-x"}, {}, {"--help", "-x"}},        // after "--", names only
        {{"in", "--", "--"}, {}, {"in", "--"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, -1);
        EXPECT_EQ(p.options, c.options);
        EXPECT_EQ(p.operands, c.operands);
        EXPECT_EQ(p.out, "");
    }
}

TEST(CmdLine, HelpAndVersionAnswerAndEndTheRun)
{
    Parsed h = parse({"in", "--help", "out"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, "usage: prog FILE\n");
    Parsed v = parse({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, versionText("prog") + "\n");
    // Searching back from position 0 can match only there, so 0 means the text starts with the
    // name.
    EXPECT_EQ(v.out.rfind("prog ", 0), 0u);
    EXPECT_NE(v.out, "prog unknown\n");
}

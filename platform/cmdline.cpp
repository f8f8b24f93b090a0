/*
 * Sorts the arguments in one pass and answers --help or --version on reaching it, so the first of
 * them wins.
 */
#include "cmdline.h"

#include <cstdio>

#ifndef TAPETOOLS_VERSION
#define TAPETOOLS_VERSION "unknown"
#endif

// TAPETOOLS_VERSION must be a string literal, since it is joined to the blank at compile time.
std::string versionText(const char* prog) { return std::string(prog) + " " TAPETOOLS_VERSION; }

int parseCmdLine(int argc, char** argv, const char* prog, const char* usage, CmdLine& cl)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            cl.operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help") {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("%s\n", versionText(prog).c_str());
            std::fflush(stdout);
            return 0;
        } else {
            // Not checked here; of "-x out", "-x" lands here and "out" in operands.
            cl.options.push_back(a);
        }
    }
    return -1;
}

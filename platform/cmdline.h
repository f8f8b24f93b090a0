// The options every program takes, whatever else it knows: --help prints the
// program's usage text on the standard output, --version its name and the
// version, both ending the run with status 0; "--" ends the options, so a
// file whose name starts with '-' can still be named.
#pragma once
#include <string>
#include <vector>

struct CmdLine {
    std::vector<std::string> options;   // the program's own options, in order ("-x", "--long")
    std::vector<std::string> operands;  // file names; a lone "-" is one
};

// Split argv (argv[0] excluded) into options and operands. Returns -1 to go
// on, or 0 after --help or --version has been answered.
int parseCmdLine(int argc, char** argv, const char* prog, const char* usage, CmdLine& cl);

// "PROG VERSION", as --version prints it.
std::string versionText(const char* prog);

// The tape utilities' reports on the error stream, and the command line
// they share. Every report names its file as shownName gives it, so that a
// name cannot drive the terminal.
#pragma once
#include <string>

#include "cmdline.h"
#include <sys/types.h>

// "NAME: REASON" for the last system error (errno); returns 1, the status of
// a failed run.
int failSys(const std::string& name);

// "NAME: WHAT", then ": " and the system's text for `err` when it is not 0;
// returns 1.
int failMsg(const std::string& name, const std::string& what, int err = 0);

// "PROG: WHAT" and the usage text, for a command line the program cannot
// take; returns 1.
int failUsage(const char* prog, const std::string& what, const char* usage);

// A utility's command line of tape names, no option but the common ones
// (parseCmdLine with `help`): -1 to go on with cl's operands, else the exit
// status (help or version answered; an unknown option or no tape, with
// `usage` on the error stream).
int takeTapeNames(int argc, char** argv, const char* prog, const char* help, const char* usage, CmdLine& cl);

// "NAME: group GID not kept: REASON; mode narrowed to MODE", for a file that
// replaced another but could not take its group (`err` tells why).
void reportGroupLost(const std::string& name, gid_t gid, int err, mode_t mode);

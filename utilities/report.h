// The tape utilities' reports on the error stream. Every report names its
// file as shownName gives it, so that a name cannot drive the terminal.
#pragma once
#include <string>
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

// "NAME: group GID not kept: REASON; mode narrowed to MODE", for a file that
// replaced another but could not take its group (`err` tells why).
void reportGroupLost(const std::string& name, gid_t gid, int err, mode_t mode);

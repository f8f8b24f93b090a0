// Starting the outside help viewer.
#pragma once
#include <string>

// Show a text file and wait for the viewer: the user's PAGER when it is set
// (a command line, run by the shell as git and man do), else the first of
// "list", less and more found through PATH. True when the viewer ran and
// ended with status 0. `viewer`, when given, receives what was run (the
// PAGER text or the program's name; "list" when none was found). `idle`,
// when given, is called about every 0.1 s while the viewer runs.
bool runViewer(const std::string& file, std::string* viewer = nullptr, void (*idle)() = nullptr);

// The console face on a real terminal, drawn through curses.
#pragma once
#include <string>

#include "console.h"

// Take the terminal for the editor and install the face (conInstall).
// Returns nullptr, with a message for the error stream in err, when the
// terminal cannot be used (no or unknown TERM, smaller than 80 x 25).
MemConsole* cursesOpen(std::string& err);

// Give the terminal back as it was. Safe to call more than once and on every
// way out.
void cursesClose();

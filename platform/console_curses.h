// The console face on a real terminal, drawn through curses.
//
// It keeps the 80 x 25 grid (console_grid.h) and mirrors it to the terminal's
// top-left corner; only flush() and the key wait send anything, and only the
// cells that changed. getKey() returns KEY_END after SIGTERM, SIGHUP,
// SIGINT or any other request to end (the handlers only set a flag) and
// when the terminal goes away. A fault signal gives the terminal back at
// once, runs the fault work and ends the process by that signal.
// suspend() gives the terminal back in its normal state (normal screen,
// cooked input) until resume(); meanwhile getKey() reads single keys without
// echo, and text for the user is written with stdio. The details are at the
// top of console_curses.cpp.
#pragma once
#include <string>

#include "console.h"

// Take the terminal for the editor and install the face (conInstall).
// Returns nullptr, with a message for the error stream in err (one sentence,
// no line end), when the terminal cannot be used (no or unknown TERM, no
// cursor addressing, input or output not a terminal, smaller than 80 x 25).
// `idle`, when not nullptr, is the idle work: called while a key is awaited
// (about every 100 ms, on the editor's screen and on the normal one) and as
// each key is asked for. `fault`, when not nullptr, is called from the
// handler of a fault signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGSYS, SIGTRAP) after the terminal is given back and before the process
// ends by that signal: it may do only what is safe in a signal handler
// (write(2), open(2), fsync(2) ...).
Console* cursesOpen(std::string& err, void (*idle)() = nullptr, void (*fault)() = nullptr);

// Give the terminal back as it was. Safe to call more than once and on every
// way out; it is also run at exit.
void cursesClose();

// The editor's own writer to the terminal: it keeps what the terminal shows
// and sends only the changes to the screen the console wants, in about the
// fewest bytes the terminal's description allows (one SGR a change carrying
// only what changed, the shortest cursor move, REP for runs, EL and ECH for
// blank runs where the terminal erases in the current background, DCH and
// ICH for a row moved sideways, the scroll region for rows moved up or down).
//
// The capabilities come from the terminfo description curses has loaded
// (tigetstr, tparm, tputs). Set-up, modes, keys, resizing, the notice of a
// small terminal, the bell and leaving the screen stay with curses; the
// curses face calls twHandBack() before curses writes, and twKnownBlank()
// after curses has cleared the screen.
//
// It draws only in the top-left 80 x 25 cells: on a larger terminal nothing
// to the right of or below them is changed (no EL, DCH or ICH then, and
// scrolls in the default colours).
#pragma once
#include <cstdint>
#include <string>

#include "console.h"

// How a cell shows: palette colours (-1: the terminal's default), bold and
// reverse video.
struct TermLook {
    short fg = -1, bg = -1;
    bool bold = false, rev = false;
};

struct TermCell {
    uint8_t ch = ' ';  // a printable character, 0x20 to 0x7E
    TermLook look;
};

// Take the capabilities of the terminal curses has set up, cols x rows in
// size. False, with the reason in why, for a description the writer cannot
// serve (no cup, no el, magic-cookie attributes, no automatic margin that
// waits at the last column, a missing colour or attribute string); the
// console then draws through curses.
bool twStart(int cols, int rows, bool colour, std::string& why);
void twResize(int cols, int rows);
// Curses has just cleared the screen: blank in the default colours, the
// cursor at the top left, attributes off.
void twKnownBlank();
// Send what differs between the terminal and `want`, then put the cursor at
// column x, row y (from 1). Returns the bytes sent.
size_t twUpdate(const TermCell want[CON_ROWS][CON_COLS], int x, int y);
// Attributes off and the cursor at the top left, where curses believes it
// after its last refresh, before curses writes to the terminal.
void twHandBack();

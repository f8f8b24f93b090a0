// The screen as both console faces keep it: 80 x 25 cells, the current
// attribute, the cursor and the band of rows that output is held to.
#pragma once
#include <cstdint>

#include "console.h"

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

struct ScreenGrid {
    Cell cells[CON_ROWS][CON_COLS];
    uint8_t curAttr = 0x07;
    int curX = 1, curY = 1;
    int bandTop = 1, bandBottom = CON_ROWS;

    ScreenGrid();
    const Cell& at(int x, int y) const { return cells[y - 1][x - 1]; }
    void clearBand();  // blank the band's rows, cursor to its top left
    void setBand(int top, int bottom);
    void moveTo(int x, int y);  // held to the band and one past the right edge
    // Write c at the cursor and advance; false when nothing was written (past
    // the band's last cell: the screen never scrolls). x, y: the cell written.
    bool put(uint8_t c, int& x, int& y);
    void clearToEol();  // blank from the cursor to the end of its row
};

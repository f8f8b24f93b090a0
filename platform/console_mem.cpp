#include "console.h"

static MemConsole* current = nullptr;

void conInstall(MemConsole* face) { current = face; }
MemConsole* con() { return current; }

MemConsole::MemConsole()
{
    for (auto& row : grid)
        for (auto& c : row)
            c = Cell{' ', 0x07};
}

void MemConsole::clearScreen()
{
    for (int y = bandTop; y <= bandBottom; ++y)
        for (int x = 1; x <= CON_COLS; ++x) {
            grid[y - 1][x - 1] = Cell{' ', curAttr};
            cellChanged(x, y);
        }
    curX = 1;
    curY = bandTop;
}

void MemConsole::band(int top, int bottom)
{
    if (top < 1) top = 1;
    if (bottom > CON_ROWS) bottom = CON_ROWS;
    if (top > bottom) top = bottom;
    bandTop = top;
    bandBottom = bottom;
    gotoXY(1, top);
}

void MemConsole::gotoXY(int x, int y)
{
    if (x < 1) x = 1;
    if (x > CON_COLS + 1) x = CON_COLS + 1;
    if (y < bandTop) y = bandTop;
    if (y > bandBottom) y = bandBottom;
    curX = x;
    curY = y;
}

void MemConsole::putChar(uint8_t c)
{
    if (curX > CON_COLS) {
        // Past the right edge: wrap within the band; nothing is written
        // below the band's last row (the screen never scrolls).
        if (curY >= bandBottom)
            return;
        curX = 1;
        ++curY;
    }
    grid[curY - 1][curX - 1] = Cell{c, curAttr};
    cellChanged(curX, curY);
    ++curX;
}

void MemConsole::putText(const char* s)
{
    while (*s)
        putChar(static_cast<uint8_t>(*s++));
}

void MemConsole::clearEol()
{
    for (int x = curX; x <= CON_COLS; ++x) {
        grid[curY - 1][x - 1] = Cell{' ', curAttr};
        cellChanged(x, curY);
    }
}

int MemConsole::getKey()
{
    if (keys.empty())
        return KEY_END;
    int k = keys.front();
    keys.pop_front();
    return k;
}

bool MemConsole::readWord(std::string& word)
{
    if (words.empty())
        return false;
    word = words.front();
    words.pop_front();
    return true;
}

void MemConsole::tone(int hz, int ms)
{
    (void)hz;
    (void)ms;
    ++tones;
}

void MemConsole::pushKeys(const std::string& s)
{
    for (unsigned char c : s)
        keys.push_back(c);
}

std::string MemConsole::rowText(int y) const
{
    std::string s;
    for (int x = 0; x < CON_COLS; ++x) {
        uint8_t c = grid[y - 1][x].ch;
        s.push_back(c ? static_cast<char>(c) : ' ');
    }
    return s;
}

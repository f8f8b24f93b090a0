/*
 * Implements the screen grid and the in-memory console, and holds the one pointer that con() hands
 * out. Output lands at a cursor that moveTo holds to the band, or one column past its right edge.
 * Keys queued by pushKeys or pushBytes leave through getKey in order, and dropped sequences travel
 * in the same queue as marks that turn into tones.
 */
#include "console_mem.h"

#include "keys.h"

static Console* current = nullptr;

void conInstall(Console* face) { current = face; }
Console* con() { return current; }

ScreenGrid::ScreenGrid()
{
    for (auto& row : cells)
        for (auto& c : row)
            c = Cell{' ', 0x07};
}

void ScreenGrid::clearBand()
{
    for (int y = bandTop; y <= bandBottom; ++y)
        for (int x = 1; x <= CON_COLS; ++x)
            cells[y - 1][x - 1] = Cell{' ', curAttr};
    curX = 1;
    curY = bandTop;
}

void ScreenGrid::setBand(int top, int bottom)
{
    // clang-format off
    if (top < 1) top = 1;
    if (bottom > CON_ROWS) bottom = CON_ROWS;
    if (top > bottom) top = bottom;
    // clang-format on
    bandTop = top;
    bandBottom = bottom;
    // Must follow the two assignments, since moveTo clamps to the band fields: setBand(30, 40)
    // gives the single row 25.
    moveTo(1, top);
}

void ScreenGrid::moveTo(int x, int y)
{
    // clang-format off
    if (x < 1) x = 1;
    if (x > CON_COLS + 1) x = CON_COLS + 1;
    if (y < bandTop) y = bandTop;
    if (y > bandBottom) y = bandBottom;
    // clang-format on
    curX = x;
    curY = y;
}

bool ScreenGrid::put(uint8_t c, int& x, int& y)
{
    // A write in column 80 leaves curX at 81 and the wrap waits for the next put, so filling the
    // band's last cell still returns true.
    if (curX > CON_COLS) {
        // Past the right edge: wrap within the band; nothing is written
        // below the band's last row (the screen never scrolls).
        if (curY >= bandBottom)
            return false;
        curX = 1;
        ++curY;
    }
    cells[curY - 1][curX - 1] = Cell{c, curAttr};
    x = curX;
    y = curY;
    ++curX;
    return true;
}

void ScreenGrid::clearToEol()
{
    for (int x = curX; x <= CON_COLS; ++x)
        cells[curY - 1][x - 1] = Cell{' ', curAttr};
}

void MemConsole::putChar(uint8_t c)
{
    int x, y;
    grid.put(c, x, y);
}

void MemConsole::soundDrops()
{
    // Only marks at the front are taken, so a drop queued behind a key sounds on a later call,
    // once that key is read.
    while (!keys.empty() && keys.front() == DROPPED_MARK) {
        keys.pop_front();
        tone(880, 100);
    }
}

size_t MemConsole::pendingKeys()
{
    soundDrops();
    return keys.size();
}

int MemConsole::getKey()
{
    soundDrops();
    if (keys.empty())
        return KEY_END;
    int k = keys.front();
    keys.pop_front();
    return k;
}

void MemConsole::tone(int hz, int ms)
{
    (void)hz;
    (void)ms;
    ++tones;
}

void MemConsole::pushKeys(const std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes 0 and 0x48 queue the one key 0x148; a zero at the very end is queued as plain 0.
        if (c == 0 && i + 1 < s.size())
            keys.push_back(KEY_EXTENDED | static_cast<unsigned char>(s[++i]));
        else
            keys.push_back(c);
    }
}

void MemConsole::pushBytes(const std::string& bytes)
{
    // One burst: every byte at once, then the delay passes with no more.
    KeyDecoder dec;
    for (unsigned char b : bytes)
        dec.feed(b, 0);
    // Ticking at the decoder's own deadline settles a lone Escape without real waiting.
    dec.tick(dec.deadline());
    KeyEvent e;
    while (dec.next(e)) {
        if (e.kind == KeyEvent::DROPPED) {
            keys.push_back(DROPPED_MARK);
        } else if (e.kind == KeyEvent::EXTENDED) {
            keys.push_back(KEY_EXTENDED | e.code);
        } else {
            keys.push_back(e.code);
        }
    }
}

std::string MemConsole::rowText(int y) const
{
    std::string s;
    for (int x = 1; x <= CON_COLS; ++x) {
        uint8_t c = grid.at(x, y).ch;
        s.push_back(c ? static_cast<char>(c) : ' ');
    }
    return s;
}

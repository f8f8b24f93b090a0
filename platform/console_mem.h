// The console's memory face: the screen is a grid that tests read, keys come
// from a queue that tests fill, and tones are counted.
#pragma once
#include <deque>
#include <string>

#include "console.h"
#include "console_grid.h"

class MemConsole : public Console {
public:
    uint8_t attr() const override { return grid.curAttr; }
    void setAttr(uint8_t a) override { grid.curAttr = a; }
    void clearScreen() override { grid.clearBand(); }
    void band(int top, int bottom) override { grid.setBand(top, bottom); }
    void gotoXY(int x, int y) override { grid.moveTo(x, y); }
    int whereX() const override { return grid.curX; }
    int whereY() const override { return grid.curY; }
    void putChar(uint8_t c) override;
    void clearEol() override { grid.clearToEol(); }
    void flush() override {}

    int getKey() override;  // next key queued, or KEY_END
    void tone(int hz, int ms) override;

    void suspend() override { suspended = true; }
    void resume() override { suspended = false; }
    bool isSuspended() const override { return suspended; }

    // Test access.
    // Each byte one key, as it stands, but for a 0 byte and the byte after
    // it: one extended key with that scan code (the PC's own two bytes).
    void pushKeys(const std::string& keys);
    // clang-format off
    void pushKey(int k) { keys.push_back(k); }
    void pushExtended(uint8_t scan) { keys.push_back(KEY_EXTENDED | scan); }
    // clang-format on
    // Bytes as a terminal sends them in one burst, through the key decoder:
    // keys as the curses face would give them; each sequence dropped sounds
    // the tone when its place in the queue is read.
    void pushBytes(const std::string& bytes);
    size_t pendingKeys();  // keys still queued (dropped sequences ahead sound first)
    Cell cell(int x, int y) const { return grid.at(x, y); }
    std::string rowText(int y) const;  // the 80 characters of a row, NUL shown as blank
    int tones = 0;                     // number of tones sounded

private:
    enum { DROPPED_MARK = -2 };  // in the key queue: a dropped sequence
    void soundDrops();           // sound the dropped sequences at the head of the queue
    ScreenGrid grid;
    bool suspended = false;
    std::deque<int> keys;
};

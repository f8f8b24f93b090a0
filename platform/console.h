// The editor's text console: an 80 x 25 screen of characters with PC
// attribute bytes (foreground in the low four bits, background in the high
// four), a keyboard read one key at a time, and a tone.
//
// Extended keys (arrows, Home, End, PgUp, PgDn, Ins, Del, keypad centre and
// F1 to F10) arrive as two keys: 0 and then the key's scan code.
//
// Two faces implement it: MemConsole, a grid in memory that tests drive, and
// the curses face (console_curses.h) on a real terminal, which keeps the same
// grid and mirrors it to the terminal. Editor code uses only the functions at
// the end of this header.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

enum { CON_COLS = 80, CON_ROWS = 25 };

// getKey() result when no more input will come: the terminal went away, the
// program was told to end, or (in tests) the key queue ran dry.
enum { KEY_END = -1 };

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

class MemConsole {
public:
    MemConsole();
    virtual ~MemConsole() = default;

    // Output. Coordinates are absolute screen columns and rows from 1.
    uint8_t attr() const { return curAttr; }
    virtual void setAttr(uint8_t a) { curAttr = a; }
    virtual void clearScreen();                // clear the current band, cursor to its top left
    virtual void band(int top, int bottom);    // restrict output to rows top..bottom
    virtual void gotoXY(int x, int y);
    int whereX() const { return curX; }
    int whereY() const { return curY; }
    virtual void putChar(uint8_t c);           // write at the cursor and advance
    void putText(const char* s);
    virtual void clearEol();                   // clear from the cursor to the end of its row
    virtual void flush() {}                    // make the screen visible as it stands

    // Input.
    virtual int getKey();                      // next key, or KEY_END
    virtual bool readWord(std::string& word);  // a word typed with echo; false at end of input
    virtual void tone(int hz, int ms);

    // Leaving and retaking the screen, around a program run in between
    // (the help viewer) or a dialogue on the normal screen (quitting).
    virtual void suspend() { suspended = true; }
    virtual void resume() { suspended = false; }
    bool isSuspended() const { return suspended; }

    // Test access.
    void pushKeys(const std::string& keys);
    void pushKey(int k) { keys.push_back(k); }
    void pushExtended(uint8_t scan) { keys.push_back(0); keys.push_back(scan); }
    void pushWord(const std::string& w) { words.push_back(w); }
    size_t pendingKeys() const { return keys.size(); }
    Cell cell(int x, int y) const { return grid[y - 1][x - 1]; }
    std::string rowText(int y) const;          // the 80 characters of a row, NUL shown as blank
    int tones = 0;                             // number of tones sounded

protected:
    Cell grid[CON_ROWS][CON_COLS];
    uint8_t curAttr = 0x07;
    int curX = 1, curY = 1;
    int bandTop = 1, bandBottom = CON_ROWS;
    bool suspended = false;
    std::deque<int> keys;
    std::deque<std::string> words;
    virtual void cellChanged(int x, int y) { (void)x; (void)y; }
};

// The console in use. Tests install a MemConsole; the program installs the
// curses face. Nothing is installed at start: set one before drawing.
void conInstall(MemConsole* face);
MemConsole* con();

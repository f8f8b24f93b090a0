// The editor's text console: an 80 x 25 screen of characters with PC
// attribute bytes (foreground in the low four bits, background in the high
// four), a keyboard read one key at a time, and a tone.
//
// Extended keys (cursor and keypad keys, function keys, Alt with a letter
// and the other keys a PC keyboard reports by scan code) arrive as one key:
// KEY_EXTENDED with the key's scan code in the low byte.
//
// Two faces implement it: the memory face (console_mem.h), a grid in memory
// that tests drive, and the curses face (console_curses.h) on a real
// terminal. Editor code sees only this interface, through con().
#pragma once
#include <cstdint>
#include <string>

enum { CON_COLS = 80, CON_ROWS = 25 };

// getKey() result when no more input will come: the terminal went away, the
// program was told to end, or (in tests) the key queue ran dry.
enum { KEY_END = -1 };

// getKey() results from 0 to 255 are characters; an extended key is
// KEY_EXTENDED | its scan code.
enum { KEY_EXTENDED = 0x100 };
inline bool isExtended(int key) { return key >= 0 && (key & KEY_EXTENDED) != 0; }
inline uint8_t scanCode(int key) { return static_cast<uint8_t>(key & 0xFF); }

class Console {
public:
    virtual ~Console() = default;

    // Output. Coordinates are absolute screen columns and rows from 1.
    virtual uint8_t attr() const = 0;
    virtual void setAttr(uint8_t a) = 0;
    virtual void clearScreen() = 0;              // clear the current band, cursor to its top left
    virtual void band(int top, int bottom) = 0;  // restrict output to rows top..bottom
    virtual void gotoXY(int x, int y) = 0;
    virtual int whereX() const = 0;
    virtual int whereY() const = 0;
    virtual void putChar(uint8_t c) = 0;  // write at the cursor and advance
    void putText(const char* s)
    {
        while (*s)
            putChar(static_cast<uint8_t>(*s++));
    }
    virtual void clearEol() = 0;  // clear from the cursor to the end of its row
    virtual void flush() = 0;     // make the screen visible as it stands

    // Input.
    virtual int getKey() = 0;  // next key, or KEY_END
    virtual void tone(int hz, int ms) = 0;

    // Leaving and retaking the screen, around a program run in between
    // (the help viewer) or a dialogue on the normal screen (quitting).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual bool isSuspended() const = 0;
};

// The console in use. Tests install a memory face; the program installs the
// curses face. Nothing is installed at start: set one before drawing.
void conInstall(Console* face);
Console* con();

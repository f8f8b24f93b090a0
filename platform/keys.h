// Keys as a terminal sends them, turned into the keys of a PC keyboard.
//
// A terminal sends a plain key as its byte, and most other keys as an
// Escape sequence: CSI (ESC [, parameter bytes, a final byte from 0x40 to
// 0x7E), SS3 (ESC O, perhaps a modifier digit, and one byte), or ESC and a
// character for a key pressed with Alt. The decoder takes the bytes one at a
// time with the time each arrived and gives back PC keys: a character code,
// or an extended key (the PC's 0 followed by the key's scan code).
//
// It knows the sequences of xterm and the terminals that follow it (tmux,
// screen), the Linux console, rxvt and the vt100 and vt220, with the Shift,
// Alt and Ctrl forms they send; a modified key becomes the PC's key for that
// combination (Ctrl-Left 0x73, Shift-F1 0x54, Alt-F12 0x8C ...), or the plain
// key where the PC has no code of its own for it (Shift-Up is Up).
//
// A CSI or SS3 sequence it does not know, a mouse report, the brackets of
// a bracketed paste, and a string a terminal sends (OSC ESC ], DCS ESC P,
// APC ESC _, PM ESC ^, SOS ESC X, each to BEL or ST ESC \, such as a late
// reply to a colour query) are read to their end and dropped whole: the
// caller beeps once. ESC and one of those bytes with nothing after it within
// the delay is Alt with that key. They never turn into Escape and command letters. A sequence that
// stops short (no byte for the delay) is dropped the same way. A lone Escape
// is the Escape key once the delay has passed without another byte.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

struct KeyEvent {
    enum Kind : uint8_t {
        CHAR,      // code is the character (1 to 255)
        EXTENDED,  // code is the scan code of an extended key
        DROPPED,   // a sequence was dropped whole; code is 0
    };
    Kind kind;
    uint8_t code;
};

class KeyDecoder {
public:
    // delayMs: how long a lone Escape, or a sequence begun, waits for its
    // next byte.
    explicit KeyDecoder(int delayMs = 25) : delay(delayMs) {}

    // A byte from the terminal, arrived at nowMs (any clock in milliseconds
    // that does not go back).
    void feed(uint8_t b, int64_t nowMs);
    // The time is nowMs and no byte came since the last: what is pending
    // ends if its delay has run out.
    void tick(int64_t nowMs);
    // When what is pending ends unless another byte comes first; -1 when
    // nothing is pending.
    int64_t deadline() const;
    // The oldest decoded event not yet taken; false when there is none.
    bool next(KeyEvent& e);
    // Forget what is pending and what was not yet taken.
    void reset();

private:
    enum State : uint8_t { GROUND, ESC, CSI, SS3, LINUX_FN, MOUSE, STRING, STRING_ESC };
    // The byte b in the present state: one routine for each state.
    void byte(uint8_t b);
    void groundByte(uint8_t b);
    void escByte(uint8_t b);
    void csiByte(uint8_t b);
    void ss3Byte(uint8_t b);
    void linuxFnByte(uint8_t b);
    void mouseByte(uint8_t b);
    void stringByte(uint8_t b);
    void stringEscByte(uint8_t b);
    // A string ends before its BEL or ST: dropped with a beep, or, with
    // nothing after its ESC and first byte, Alt with that byte.
    void cutString();
    // A CSI or SS3 sequence ends before its final byte: what came is dropped
    // with a beep, or, with nothing after ESC [ or ESC O, is Alt with that
    // character. Back to the ground state.
    void cutShort();
    // A parameter or intermediate byte of a CSI or SS3 sequence: kept in its
    // body up to 16 of them, the sequence marked overlong past that.
    void keep(uint8_t b)
    {
        if (body.size() < 16)
            body.push_back(static_cast<char>(b));
        else
            overlong = true;
    }
    void expire();
    void finishCsi(uint8_t final);
    void finishSs3(uint8_t final);
    void emitKey(int key, unsigned mods);
    void put(KeyEvent::Kind k, uint8_t code) { out.push_back(KeyEvent{k, code}); }
    void drop() { put(KeyEvent::DROPPED, 0); }

    int delay;
    State st = GROUND;
    bool twoEsc = false;    // ESC ESC: the second may begin an Alt sequence
    bool alt = false;       // the sequence under way came after an extra ESC
    std::string body;       // parameter and intermediate bytes of the sequence
    bool overlong = false;  // more body bytes came than are kept
    int mouseLeft = 0;      // bytes of a mouse report still to come
    uint8_t strIntro = 0;   // the byte after ESC that began the string
    int strLen = 0;         // 1 once any of its text came
    int64_t last = 0;
    std::deque<KeyEvent> out;
};

// The tape frame and the tape image, shared by every program.
//
// A frame is one row of eight-channel paper tape, one byte; a set bit is a
// punched hole. A tape image file is the frames in reading order, one byte a
// frame, with no header, trailer or separators (conventional extension ".PT").
#pragma once
#include <cstdint>

enum : uint8_t {
    CH_E = 0x80,  // end of line
    CH_X = 0x40,  // flag
    CH_O = 0x20,  // zero
    CH_C = 0x10,  // check (parity)
    CH_8 = 0x08,
    CH_4 = 0x04,
    CH_2 = 0x02,
    CH_1 = 0x01,
};

// The end-of-line frame is the E channel alone; E with other channels is not.
const uint8_t EL_FRAME = 0x80;

// The editor holds tape images of up to this many frames.
const long MAX_TAPE_FRAMES = 65530;

inline bool isEL(uint8_t f) { return f == EL_FRAME; }

// Tape feed: the low seven channels all punched (0x7F, or 0xFF with E).
inline bool isTapeFeed(uint8_t f) { return (f & 0x7F) == 0x7F; }

// A well-formed frame has an odd number of holes over all eight channels.
inline bool hasOddParity(uint8_t f) { return __builtin_popcount(f) & 1; }

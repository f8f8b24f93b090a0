// Reading a whole tape image into memory, as raw bytes.
#pragma once
#include <cstdint>
#include <vector>

enum TapeReadResult {
    TAPE_READ_OK = 0,
    TAPE_READ_EMPTY,      // the file holds no frames
    TAPE_READ_TOO_LARGE,  // the file holds more frames than the caller's limit
    TAPE_READ_SHORT,      // fewer bytes arrived than the file's length (errno tells why, or 0 at an early end)
};

// Read the whole of the open file `fd`, which stands at its start, into
// `frames`: as many frames as the file's length. A file longer than
// `limit` frames is refused before anything is read. On any result other than
// TAPE_READ_OK, `frames` is empty.
TapeReadResult readTape(int fd, long limit, std::vector<uint8_t>& frames);

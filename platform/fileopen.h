// Opening a file by name without waiting on the far end of a FIFO, and
// writing all of a block.
#pragma once
#include <cstddef>
#include <sys/types.h>

// open(2) that never blocks in the open itself: a FIFO with no writer (for
// reading) opens at once and reads as empty, and one with no reader (for
// writing) is refused with ENXIO. The descriptor returned is blocking again,
// so a FIFO whose other end is there reads and writes as usual.
int openNoWait(const char* path, int flags, mode_t mode = 0);

// Write every byte, retrying short writes and interrupted calls; false with
// errno when the file takes no more.
bool writeAll(int fd, const void* data, size_t len);

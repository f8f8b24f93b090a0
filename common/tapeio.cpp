/*
 * Sizes the buffer from fstat, then loops over partial reads until exactly that many bytes have
 * arrived.
 */
#include "tapeio.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TapeReadResult readTape(int fd, long limit, std::vector<uint8_t>& frames)
{
    frames.clear();
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return TAPE_READ_SHORT;
    off_t size = st.st_size;
    if (size <= 0)
        return TAPE_READ_EMPTY;
    // Tested before the resize, so an oversized file allocates nothing.
    if (size > limit)
        return TAPE_READ_TOO_LARGE;

    frames.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < frames.size()) {
        ssize_t n = ::read(fd, frames.data() + got, frames.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file sets no errno, so a stale value is cleared.
            if (n == 0)
                errno = 0;
            frames.clear();
            return TAPE_READ_SHORT;
        }
        got += static_cast<size_t>(n);
    }
    return TAPE_READ_OK;
}

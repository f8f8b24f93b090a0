/*
 * Opens files with O_NONBLOCK set only for the open itself, and loops over write(2) until a block
 * is out.
 */
#include "fileopen.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int openNoWait(const char* path, int flags, mode_t mode)
{
    int fd = ::open(path, flags | O_NONBLOCK, mode);
    // A caller that passed O_NONBLOCK itself keeps it.
    if (fd >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writeAll(int fd, const void* data, size_t len)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero sets no errno and could repeat forever, so it is reported as EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // If 3 of 10 bytes went out, the next write starts at the fourth with 7 left.
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

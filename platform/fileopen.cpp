/*
 * O_NONBLOCK serves the open alone, then is cleared unless the caller's flags include it.
 */
#include "fileopen.h"

#include <fcntl.h>

int openNoWait(const char* path, int flags, mode_t mode)
{
    int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

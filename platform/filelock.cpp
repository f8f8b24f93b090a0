// The lock on a tape held open by name, and on a recovery file (flock).
#include <cerrno>
#include <sys/file.h>

#include "filelock.h"

FileLock takeLock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return FILE_LOCKED;
    return errno == EWOULDBLOCK ? FILE_LOCK_HELD : FILE_NO_LOCK;
}

bool lockFree(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }

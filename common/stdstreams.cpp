/*
 * Checks descriptors 0 to 2 in ascending order, fills each closed one from /dev/null, and
 * remembers which were closed so that later code can ask.
 */
#include "stdstreams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool closedAtStart[3];
}

void openStdStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
        // The lowest free number is this one.
        int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd)
            ::close(got);
    }
}

bool startedWithout(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

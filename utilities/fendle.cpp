// fendle: remove the tape-feed frames (0x7F, 0xFF) from a tape image in place.
//
// The kept frames close up in their order and replace the file's contents
// under its own name. The new contents are written to a temporary file beside
// the tape, flushed to disk and renamed over it, so a failure at any point
// leaves the tape as it was.
#include "tape.h"
#include "tapeio.h"
#include "tempfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Longest tape image fendle takes, in frames.
const long FENDLE_MAX_FRAMES = 60000;

static int failSys(const char* name)
{
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
    return 1;
}

static int failMsg(const char* msg)
{
    std::fputs(msg, stdout);
    return 1;
}

// Drop every tape-feed frame, keeping the others in order.
static void dropTapeFeed(std::vector<uint8_t>& buf)
{
    size_t kept = 0;
    for (uint8_t f : buf)
        if (!isTapeFeed(f))
            buf[kept++] = f;
    buf.resize(kept);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: fendle TAPE\n", stderr);
        return 1;
    }
    const char* name = argv[1];

    // Opening for writing as well makes a read-only tape fail here, before
    // anything is changed.
    int fd = ::open(name, O_RDWR);
    if (fd < 0)
        return failSys(name);

    std::vector<uint8_t> buf;
    TapeReadResult rr = readTape(fd, FENDLE_MAX_FRAMES, buf);
    ::close(fd);
    if (rr == TAPE_READ_EMPTY || rr == TAPE_READ_TOO_LARGE)
        return failMsg("size too large or zero");
    if (rr != TAPE_READ_OK)
        return failMsg("short read");

    dropTapeFeed(buf);

    // Rewrite the file itself: through a symbolic link the rename would put a
    // regular file in place of the link and leave the tape it names untouched.
    char* real = ::realpath(name, nullptr);
    if (real == nullptr)
        return failSys(name);
    std::string target(real);
    std::free(real);

    switch (replaceFile(target, buf.data(), buf.size())) {
    case TEMP_OK:
        return 0;
    case TEMP_WRITE_FAILED:
        return failMsg("short write");
    case TEMP_CREATE_FAILED:
    case TEMP_RENAME_FAILED:
        break;
    }
    return failSys(name);
}

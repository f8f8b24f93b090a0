// The converter shell: banner, the two file names, the conversion and the
// counter line, all on the standard output.
#include "convert.h"
#include "fileopen.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const Converter KORVEL = {
    "Convert archive column-binary to display ASCII.\n", "input.crd", true,
    "output.asc", "  Lines processed: %lld\n", false, colBinToDeck,
};
const Converter ZANDLE = {
    "Convert ASCII card deck.\n", "input.asc", true,
    "output.crd", "  Lines processed: %lld\n", false, deckToColBin,
};
const Converter DOVRIN = {
    "Convert archive paper tape to display ASCII.\n", "input.pt", false,
    "output.asc", "  Characters processed: %lld\n", false, tapeToText,
};
const Converter MILTRA = {
    "Convert display ASCII to archive paper tape.\n", "input.asc", true,
    "output.pt", "  Characters processed: %lld\n", true, textToTape,
};

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Open the output for writing, emptied, unless it is the input itself (by
// device and inode, whatever the name): emptying that would destroy the
// input before it was read, so it is refused and left untouched.
int openOutput(const char* name, const struct stat& inSt)
{
    int fd = openNoWait(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode)) {
        ok = !(st.st_dev == inSt.st_dev && st.st_ino == inSt.st_ino) && ::ftruncate(fd, 0) == 0;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int runConverter(const Converter& cv, int argc, char** argv)
{
    std::fputs(cv.banner, stdout);

    const char* iN = argc > 1 ? argv[1] : cv.defIn;
    std::printf("  Input file: %s\n", iN);
    Fd in;
    struct stat inSt;
    in.fd = openNoWait(iN, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0 || ::fstat(in.fd, &inSt) != 0) {
        std::printf("No such input file - %s\n", iN);
        return 1;
    }

    const char* oN = argc > 2 ? argv[2] : cv.defOut;
    std::printf("  Output file: %s\n", oN);
    Fd out;
    out.fd = openOutput(oN, inSt);
    if (out.fd < 0) {
        std::printf("Cannot open output file - %s\n", oN);
        return 1;
    }

    // What runs is on the console (or its log) before a long conversion starts.
    std::fflush(stdout);

    In iF(in.fd, cv.textIn);
    Out oF(out.fd);
    int last = 0;
    long long count = cv.convert(iF, oF, &last);
    oF.flush();
    bool wrote = !oF.failed() && ::close(out.fd) == 0;
    out.fd = -1;

    if (iF.failed()) {
        std::printf("Cannot read input file - %s\n", iN);
        return 1;
    }
    if (!wrote) {
        std::printf("Cannot write output file - %s\n", oN);
        return 1;
    }
    if (cv.showsLast)
        std::printf("%d\n", last);
    std::printf(cv.counter, count);
    std::fputs("Conversion complete.\n\n", stdout);
    return 0;
}

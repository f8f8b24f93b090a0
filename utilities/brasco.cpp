// brasco: write a hexadecimal dump of a tape image.
//
// Every frame becomes two lowercase hex digits and a blank, 20 frames to a
// line, and the EL frame ends its line early so that every record starts a new
// one. The tape is streamed through fixed buffers, so its length is not
// limited.
//
// The dump is written to a temporary file beside it, which takes an earlier
// dump's mode and group (and owner, for root) or the usual mode of a new
// file, and is renamed over the dump only when complete (replace.h): a run
// that fails, or is ended by a signal, leaves an earlier dump as it was and
// no temporary file behind. A symbolic link keeps pointing at the new dump.
// A dump that is a device or a FIFO is written directly.
//
// With -i it writes a listing instead (listing.cpp): the tape as rows of
// 1620 instructions, through the same temporary file.
#include "cmdline.h"
#include "fileopen.h"
#include "listing.h"
#include "path.h"
#include "replace.h"
#include "report.h"
#include "stdstreams.h"
#include "tape.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char USAGE[] =
    "usage: brasco TAPE [DUMP]\n"
    "       brasco -i [--address N] [--grid K] TAPE [LISTING]\n";

static const char HELP[] =
    "Usage: brasco TAPE [DUMP]\n"
    "       brasco -i [--address N] [--grid K] TAPE [LISTING]\n"
    "Write a hexadecimal dump of an IBM 1620 paper-tape image: every frame as two\n"
    "lowercase hex digits and a blank, 20 frames to a line, and a line break\n"
    "after every end-of-line frame (0x80) as well. Nothing is printed.\n"
    "\n"
    "TAPE is read as TAPE.PT, TAPE.pt or TAPE itself, the first that exists; a\n"
    "TAPE with an extension is read as named. The dump is DUMP.HEX, or DUMP as\n"
    "named when it has an extension; without DUMP it is TAPE with its extension\n"
    "replaced by .HEX. \"-\" is a file of that name, not a standard stream.\n"
    "The dump is written beside its name and renamed over an earlier one only\n"
    "when complete, so a hard-linked copy keeps the old dump.\n"
    "\n"
    "With -i it writes LISTING.LST (without LISTING, TAPE.LST) the same way:\n"
    "every record as rows of 1620 instructions, as vesk's format 5 shows them.\n"
    "\n"
    "  -i, --instructions  write the listing, not the dump\n"
    "      --address N  the first record's first digit has address N (0 to 99999)\n"
    "      --grid K     the first record's rows start at its digit K\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Exit status: 0 after success, 1 after a failure.\n";

const int FRAMES_PER_LINE = 20;
const size_t IN_CHUNK = 64 * 1024;
// A frame gives at most three characters and a line feed; one byte more for
// the four-byte store of the last group.
const size_t OUT_CHUNK = IN_CHUNK * 4 + 1;

// The group of each frame value, two hex digits and a blank: as characters
// with a spare byte, so that one four-byte store copies a group, and as a
// number whose bytes in memory order are the group, so that eight groups are
// packed into three eight-byte stores.
struct HexTable {
    char g[256][4];
    uint64_t w[256];
    constexpr HexTable() : g(), w()
    {
        const char* digits = "0123456789abcdef";
        for (int c = 0; c < 256; c++) {
            g[c][0] = digits[c >> 4];
            g[c][1] = digits[c & 15];
            g[c][2] = ' ';
            g[c][3] = '\n';
            w[c] = uint64_t(uint8_t(g[c][0])) | uint64_t(uint8_t(g[c][1])) << 8 | uint64_t(' ') << 16;
        }
    }
};
static constexpr HexTable hexTab;

// Write the groups of `n` frames at `o`; returns the place after them.
static inline char* putGroups(char* o, const uint8_t* p, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t* t = hexTab.w;
    for (; n >= 8; n -= 8, p += 8, o += 24) {
        uint64_t w0 = t[p[0]] | t[p[1]] << 24 | t[p[2]] << 48;
        uint64_t w1 = t[p[2]] >> 16 | t[p[3]] << 8 | t[p[4]] << 32 | t[p[5]] << 56;
        uint64_t w2 = t[p[5]] >> 8 | t[p[6]] << 16 | t[p[7]] << 40;
        std::memcpy(o, &w0, 8);
        std::memcpy(o + 8, &w1, 8);
        std::memcpy(o + 16, &w2, 8);
    }
#endif
    for (; n > 0; n--, p++, o += 3)
        std::memcpy(o, hexTab.g[*p], 4);
    return o;
}

// The dump's name: the second name given, with `ext` (".HEX", or ".LST" for
// a listing) when it has no extension of its own; else the tape's name as
// given with its extension replaced by `ext`.
static std::string dumpName(const std::vector<std::string>& names, const char* ext)
{
    if (names.size() > 1) {
        std::string out = names[1];
        if (splitPath(out).ext.empty())
            out += ext;
        return out;
    }
    PathParts p = splitPath(names[0]);
    p.ext = ext;
    return joinPath(p);
}

enum DumpResult { DUMP_OK, DUMP_READ_FAILED, DUMP_WRITE_FAILED };

// Dump everything readable from `in` to `out`; on failure errno tells why.
static DumpResult dumpFrames(int in, int out)
{
    // Left as allocated, not zeroed: a small tape touches a page or two of
    // them, not all of their pages at start.
    std::unique_ptr<uint8_t[]> ibufBlock(new uint8_t[IN_CHUNK]);
    std::unique_ptr<char[]> obufBlock(new char[OUT_CHUNK]);
    uint8_t* const ibuf = ibufBlock.get();
    char* const obuf = obufBlock.get();
    int onLine = 0;
    for (;;) {
        ssize_t n = ::read(in, ibuf, IN_CHUNK);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return DUMP_READ_FAILED;
        }
        if (n == 0)
            return DUMP_OK;
        char* o = obuf;
        const uint8_t* p = ibuf;
        const uint8_t* stop = p + n;
        while (p < stop) {
            // The frames up to the end of the line: its 20th frame or the
            // first EL frame, whichever comes first, or the end of the chunk.
            size_t span = std::min<size_t>(FRAMES_PER_LINE - onLine, stop - p);
            const void* el = std::memchr(p, EL_FRAME, span);
            bool ends = el != nullptr || span == size_t(FRAMES_PER_LINE - onLine);
            if (el != nullptr)
                span = static_cast<const uint8_t*>(el) - p + 1;
            o = putGroups(o, p, span);
            p += span;
            if (ends) {
                *o++ = '\n';
                onLine = 0;
            } else {
                onLine += static_cast<int>(span);
            }
        }
        if (!writeAll(out, obuf, static_cast<size_t>(o - obuf)))
            return DUMP_WRITE_FAILED;
    }
}

static ListingOptions listing;

// The dump, or the listing when one was asked for.
static DumpResult writeOutput(int in, int out)
{
    if (!listing.on)
        return dumpFrames(in, out);
    switch (listFrames(in, out, listing)) {
    case LIST_OK: return DUMP_OK;
    case LIST_READ_FAILED: return DUMP_READ_FAILED;
    default: return DUMP_WRITE_FAILED;
    }
}

int main(int argc, char** argv)
{
    openStdStreams();
    int taken = takeListingOptions(argc, argv, listing, USAGE);
    if (taken >= 0)
        return taken;
    CmdLine cl;
    int done = takeTapeNames(argc, argv, "brasco", HELP, USAGE, cl);
    if (done >= 0)
        return done;
    // TAPE is TAPE.PT, TAPE.pt or TAPE itself, the first that exists; further
    // names after the dump's are ignored, with a word.
    for (size_t i = 2; i < cl.operands.size(); ++i)
        std::fprintf(stderr, "brasco: extra argument %s ignored\n", shownName(cl.operands[i]).c_str());
    std::string inName = withDefaultExt(cl.operands[0]);
    std::string outName = dumpName(cl.operands, listing.on ? ".LST" : ".HEX");

    int in = openNoWait(inName.c_str(), O_RDONLY);
    if (in < 0)
        return failSys(inName);
    struct stat ist;
    if (::fstat(in, &ist) != 0)
        return failSys(inName);
    if (S_ISDIR(ist.st_mode)) {
        errno = EISDIR;
        return failSys(inName);
    }

    Replacement out;
    if (!replaceBegin(out, outName, REPLACE_OUTPUT, &ist)) {
        switch (out.refused) {
        // The dump takes the place of its file: never let that be the tape itself.
        case REFUSED_INPUT: return failMsg(outName, "the dump would replace the tape image");
        case REFUSED_NO_TEMP:
            if (out.existed)
                return failMsg(outName, "no temporary file can be made beside it", errno);
            return failSys(outName);
        default: return failSys(outName);
        }
    }
    DumpResult r = writeOutput(in, out.fd);
    int saved = errno;
    ::close(in);
    if (r != DUMP_OK) {
        replaceAbandon(out);
        errno = saved;
        return failSys(r == DUMP_READ_FAILED ? inName : outName);
    }
    if (!replaceCommit(out))
        return failSys(outName);
    if (out.groupLost)
        reportGroupLost(outName, out.old.st_gid, out.groupErr, out.mode);
    return 0;
}

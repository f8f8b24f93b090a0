// The converter shell: the command line, the console report (banner, the two
// names, the counter line), the errors and warnings, and an output that is
// replaced only by a complete conversion.
//
// An output file is written to a temporary file beside it and renamed over
// it only after the whole conversion succeeded (replace.h), so a failure at
// any point leaves an earlier output as it was and no temporary file behind.
// A replaced output keeps its permission bits and group. "-" names the
// standard input or output; with the output on the standard output, the
// console report goes to the error stream.
#include "cmdline.h"
#include "convert.h"
#include "fileopen.h"
#include "path.h"
#include "replace.h"
#include "stdstreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fd {
    int fd = -1;
    bool own = true;
    ~Fd()
    {
        if (fd >= 0 && own)
            ::close(fd);
    }
};

// Errors go to the error stream, after whatever the console report has said.
void fail(const char* fmt, const std::string& name, int err = 0)
{
    std::fflush(stdout);
    std::fprintf(stderr, fmt, shownName(name).c_str());
    if (err)
        std::fprintf(stderr, ": %s", std::strerror(err));
    std::fputc('\n', stderr);
}

// Where the conversion writes: the standard output, or a file replaced
// through a temporary file (a FIFO or a device written directly).
struct Output {
    Fd fd;
    Replacement r;
};

// The output is the input: a file, or a FIFO we would read back. A device
// (/dev/null as both) is not.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode));
}

// Make ready to write the output `oN`. An output that is the input file
// itself, under any name, is refused: the conversion would read its own
// output. So are a folder and an existing file the user may not write.
// Reports its own failures.
bool openOutput(const std::string& oN, const struct stat& inSt, Output& o)
{
    if (oN == "-") {
        o.fd.fd = STDOUT_FILENO;
        o.fd.own = false;
        struct stat st;
        if (::fstat(STDOUT_FILENO, &st) == 0 && sameFile(st, inSt)) {
            fail("Cannot open output file - %s: it is the input file", oN);
            return false;
        }
        return true;
    }
    if (!replaceBegin(o.r, oN, REPLACE_OUTPUT, &inSt)) {
        if (o.r.refused == REFUSED_INPUT)
            fail("Cannot open output file - %s: it is the input file", oN);
        else
            fail("Cannot open output file - %s", oN, errno);
        return false;
    }
    o.fd.fd = o.r.fd;
    o.fd.own = false;  // the replacement closes it
    return true;
}

// Give the complete output its name. errno tells why not.
bool commitOutput(const char* prog, const std::string& oN, Output& o)
{
    if (o.r.state == REPLACE_IDLE)
        return true;
    if (!replaceCommit(o.r))
        return false;
    if (o.r.groupLost) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: the group of %s could not be kept (%s); it is open to its owner only\n", prog,
                     shownName(oN).c_str(), std::strerror(o.r.groupErr));
    }
    return true;
}

void abandonOutput(Output& o) { replaceAbandon(o.r); }

std::string shownChar(int c)
{
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + char(c) + "'";
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", c & 0xFF);
    return b;
}

const char* pl(long long n) { return n == 1 ? "" : "s"; }

// The warnings after the summary: how many characters (columns, frames)
// could not be carried over, and where the first one was.
void warn(const Converter& cv, const ConvOpts& o, const Tally& t)
{
    const char* p = cv.name;
    const Loss& u = t.undef;
    bool cards = cv.convert == colBinToDeck || cv.convert == deckToColBin;
    if (u.n > 0) {
        if (cv.convert == colBinToDeck)
            std::fprintf(stderr, "%s: %lld column%s without a character, written as ?; first: card %lld, column %lld\n",
                         p, u.n, pl(u.n), u.at, u.col);
        else if (cv.convert == deckToColBin)
            std::fprintf(
                stderr, "%s: %lld character%s without a card code, punched as %s; first: line %lld, column %lld %s%s\n",
                p, u.n, pl(u.n), o.binary ? "every row" : "??", u.at, u.col, shownChar(u.ch).c_str(),
                !o.sim && u.allSim ? "; all are glyphs of the simulator's set: read them with --simulator" : "");
        else if (cv.convert == tapeToText)
            std::fprintf(stderr, "%s: %lld frame%s without a character, written as ?; first: frame %lld (0x%02X)\n", p,
                         u.n, pl(u.n), u.at, u.ch & 0xFF);
        else
            std::fprintf(
                stderr, "%s: %lld character%s without a tape code, punched as 0x00; first: line %lld, column %lld %s\n",
                p, u.n, pl(u.n), u.at, u.col, shownChar(u.ch).c_str());
    }
    const Loss& f = t.foreign;
    if (cards && f.n > 0)
        std::fprintf(
            stderr,
            "%s: %lld character%s without a glyph in the simulator's set, %s as ours; first: %s %lld, column %lld %s\n",
            p, f.n, pl(f.n), cv.convert == colBinToDeck ? "written" : "read",
            cv.convert == colBinToDeck ? "card" : "line", f.at, f.col, shownChar(f.ch).c_str());
    const Loss& c = t.cut;
    if (c.n > 0)
        std::fprintf(stderr, "%s: %lld character%s past column 80, not punched; first: line %lld, column %lld %s\n", p,
                     c.n, pl(c.n), c.at, c.col, shownChar(c.ch).c_str());
}

// The program's own options; false (reported) for one it does not know.
bool takeOptions(const Converter& cv, const CmdLine& cl, ConvOpts& o)
{
    bool sim = cv.convert == colBinToDeck || cv.convert == deckToColBin;
    bool bin = cv.convert == deckToColBin;
    for (const std::string& a : cl.options) {
        if (sim && (a == "-s" || a == "--simulator")) {
            o.sim = true;
        } else if (bin && (a == "-b" || a == "--binary")) {
            o.binary = true;
        } else {
            std::fprintf(stderr, "%s: unknown option %s\nTry '%s --help'.\n", cv.name, shownName(a).c_str(), cv.name);
            return false;
        }
    }
    return true;
}

}  // namespace

int runConverter(const Converter& cv, int argc, char** argv)
{
    openStdStreams();
    CmdLine cl;
    int r = parseCmdLine(argc, argv, cv.name, cv.usage, cl);
    if (r >= 0)
        return r;
    ConvOpts opts;
    if (!takeOptions(cv, cl, opts))
        return 1;

    const std::string iN = cl.operands.size() > 0 ? cl.operands[0] : cv.defIn;
    const std::string oN = cl.operands.size() > 1 ? cl.operands[1] : cv.defOut;
    // With the output on the standard output the report must stay out of it.
    FILE* con = oN == "-" ? stderr : stdout;

    std::fputs(cv.banner, con);
    std::fprintf(con, "  Input file: %s\n", shownName(iN).c_str());
    Fd in;
    struct stat inSt;
    if (iN == "-") {
        in.fd = STDIN_FILENO;
        in.own = false;
    } else {
        in.fd = openNoWait(iN.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (in.fd < 0) {
        if (errno == ENOENT)
            fail("No such input file - %s", iN);
        else
            fail("Cannot open input file - %s", iN, errno);
        return 1;
    }
    if (::fstat(in.fd, &inSt) != 0) {
        fail("Cannot open input file - %s", iN, errno);
        return 1;
    }
    if (S_ISDIR(inSt.st_mode)) {
        fail("Cannot open input file - %s", iN, EISDIR);
        return 1;
    }
    std::fprintf(con, "  Output file: %s\n", shownName(oN).c_str());
    Output out;
    if (!openOutput(oN, inSt, out))
        return 1;

    // What runs is on the console (or its log) before a long conversion starts.
    std::fflush(con);

    In iF(in.fd, cv.textIn);
    iF.crEndsLine = opts.sim && cv.convert == deckToColBin;
    Out oF(out.fd.fd);
    Tally t;
    cv.convert(iF, oF, opts, t);
    oF.flush();

    if (iF.failed()) {
        abandonOutput(out);
        fail("Cannot read input file - %s", iN, iF.err);
        return 1;
    }
    if (t.notCards) {
        abandonOutput(out);
        fail("%s: not a card file (no $COLUMN_BINARY line, and not a binary deck)", iN);
        return 1;
    }
    if (oF.failed()) {
        abandonOutput(out);
        fail("Cannot write output file - %s", oN, oF.err);
        return 1;
    }
    if (!commitOutput(cv.name, oN, out)) {
        fail("Cannot write output file - %s", oN, errno);
        return 1;
    }

    if (cv.convert == textToTape)
        std::fprintf(con, "%d\n", t.last);
    if (cv.convert == colBinToDeck)
        std::fprintf(con, "  Input form: %s\n",
                     t.binaryIn ? "binary card deck, 160 bytes a card" : "$COLUMN_BINARY card file");
    std::fprintf(con, cv.counter, t.count);
    if (cv.convert == tapeToText)
        std::fprintf(con, "  Tape-feed frames passed over: %lld\n", t.feeds);
    std::fputs("Conversion complete.\n\n", con);
    std::fflush(con);
    warn(cv, opts, t);
    return 0;
}

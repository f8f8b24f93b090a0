// The converter shell: the command line, the console report (banner, the two
// names, the counter line), the errors, and an output that is replaced only
// by a complete conversion. What differs between the converters (options,
// further report lines, warnings) is asked of their descriptions.
//
// An output file is written to a temporary file beside it and renamed over
// it only after the whole conversion succeeded (replace.h), so a failure at
// any point leaves an earlier output as it was and no temporary file behind.
// A replaced output keeps its permission bits and group. "-" names the
// standard input or output, unless the program was started without it; with
// the output on the standard output, the console report goes to the error
// stream.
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

// Why replacing the output `oN` could not begin, on the error stream.
void failBegin(const std::string& oN, const Replacement& r)
{
    int e = errno;
    if (r.refused == REFUSED_INPUT) {
        fail("Cannot open output file - %s: it is the input file", oN);
    } else if (r.refused == REFUSED_NO_TEMP && e != ENOENT && e != ENOTDIR) {
        // The cause lies with the folder the output is replaced in.
        std::string dir = r.dir;
        if (dir.size() > 1)
            dir.pop_back();
        if (dir.empty())
            dir = ".";
        std::fflush(stdout);
        std::fprintf(stderr, "Cannot open output file - %s: no temporary file can be made in %s: %s\n",
                     shownName(oN).c_str(), shownName(dir).c_str(), std::strerror(e));
    } else {
        fail("Cannot open output file - %s", oN, e);
    }
}

// Make ready to write the output `oN`. An output that is the input file
// itself, under any name, is refused: the conversion would read its own
// output. So are a folder and an existing file the user may not write.
// Reports its own failures.
bool openOutput(const std::string& oN, const struct stat& inSt, Output& o)
{
    if (oN == "-" && startedWithout(STDOUT_FILENO)) {
        fail("Cannot open output file - %s", oN, EBADF);
        return false;
    }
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
        failBegin(oN, o.r);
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

// The program's own options; false (reported) for one it does not know.
bool takeOptions(const Converter& cv, const CmdLine& cl, ConvOpts& o)
{
    bool sim = (cv.options & CONV_SIM) != 0;
    bool bin = (cv.options & CONV_BINARY) != 0;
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

// The input named iN ("-": the standard input) opened for reading, with
// what it is; false after saying why it cannot be.
bool openInput(const std::string& iN, Fd& in, struct stat& inSt)
{
    if (iN == "-" && startedWithout(STDIN_FILENO)) {
        fail("Cannot open input file - %s", iN, EBADF);
        return false;
    }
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
        return false;
    }
    if (::fstat(in.fd, &inSt) != 0) {
        fail("Cannot open input file - %s", iN, errno);
        return false;
    }
    if (S_ISDIR(inSt.st_mode)) {
        fail("Cannot open input file - %s", iN, EISDIR);
        return false;
    }
    return true;
}

// The input is no card file: in neither form, or it left the binary form
// after some cards.
void failNotCards(const std::string& iN, const Tally& t)
{
    if (t.binCut > 0) {
        // The bytes fitted the binary form for a while, and were
        // converted so far (on a pipe, already handed on).
        char why[160];
        std::snprintf(why, sizeof why,
                      ": not a card file: card %lld does not fit the binary form; %lld card%s %s converted before it",
                      t.binCut + 1, t.binCut, plural(t.binCut), t.binCut == 1 ? "was" : "were");
        fail((std::string("%s") + why).c_str(), iN);
    } else {
        fail("%s: not a card file (no $COLUMN_BINARY line, and not a binary deck)", iN);
    }
}

// A complete conversion's report on the console, then its warnings on the
// error stream.
void report(const Converter& cv, FILE* con, const ConvOpts& opts, const Tally& t)
{
    if (cv.reportBefore)
        cv.reportBefore(con, t);
    std::fprintf(con, cv.counter, t.count);
    if (cv.reportAfter)
        cv.reportAfter(con, t);
    std::fputs("Conversion complete.\n\n", con);
    std::fflush(con);
    if (cv.warn)
        cv.warn(cv.name, opts, t);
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
    for (size_t i = 2; i < cl.operands.size(); ++i)
        std::fprintf(stderr, "%s: extra argument %s ignored\n", cv.name, shownName(cl.operands[i]).c_str());

    const std::string iN = cl.operands.size() > 0 ? cl.operands[0] : cv.defIn;
    const std::string oN = cl.operands.size() > 1 ? cl.operands[1] : cv.defOut;
    // With the output on the standard output the report must stay out of it.
    FILE* con = oN == "-" ? stderr : stdout;

    std::fputs(cv.banner, con);
    std::fprintf(con, "  Input file: %s\n", shownName(iN).c_str());
    Fd in;
    struct stat inSt;
    if (!openInput(iN, in, inSt))
        return 1;
    std::fprintf(con, "  Output file: %s\n", shownName(oN).c_str());
    Output out;
    if (!openOutput(oN, inSt, out))
        return 1;

    // What runs is on the console (or its log) before a long conversion starts.
    std::fflush(con);

    In iF(in.fd, cv.textIn);
    iF.crEndsLine = opts.sim && (cv.options & CONV_SIM_CR) != 0;
    Out oF(out.fd.fd);
    oF.writeBehind = out.r.state == REPLACE_OPEN && flushesFile(out.r);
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
        failNotCards(iN, t);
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

    report(cv, con, opts, t);
    return 0;
}

std::string shownChar(int c)
{
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + char(c) + "'";
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", c & 0xFF);
    return b;
}

const char* plural(long long n) { return n == 1 ? "" : "s"; }

void warnHigh(const char* prog, const Loss& h)
{
    if (h.n > 0)
        std::fprintf(
            stderr, "%s: %lld byte%s above 0x7F read by their low seven bits; first: line %lld, column %lld (0x%02X)\n",
            prog, h.n, plural(h.n), h.at, h.col, h.ch & 0xFF);
}

void warnForeign(const char* prog, const Loss& f, const char* taken, const char* unit)
{
    if (f.n > 0)
        std::fprintf(
            stderr,
            "%s: %lld character%s without a glyph in the simulator's set, %s as ours; first: %s %lld, column %lld %s\n",
            prog, f.n, plural(f.n), taken, unit, f.at, f.col, shownChar(f.ch).c_str());
}

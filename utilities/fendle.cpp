// fendle: remove the tape-feed frames (0x7F, 0xFF) from a tape image in place.
//
// The kept frames close up in their order and replace the file's contents
// under its own name. The tape is streamed through fixed buffers, so its
// length is not limited and memory stays the same for any tape.
//
// Normally the new contents go to a temporary file beside the tape, which
// takes the tape's mode, group (and owner, for root), is flushed to disk and
// renamed over the tape: a failure at any point leaves the tape as it was.
// Where no file can be made beside the tape (a folder the user may not write)
// or the rename cannot replace it (a sticky folder, a bind-mounted tape), the
// tape is first copied to $TMPDIR (or /tmp) and flushed, then rewritten in
// place, flushed and cut to its new length, and the copy is removed. A
// failure after the rewrite has begun names the copy, which holds the tape
// as it was.
//
// The tape is locked (filelock.h) while fendle works on it; a tape that
// another program (the editor, another fendle) holds locked is left alone.
#include "cmdline.h"
#include "filelock.h"
#include "fileopen.h"
#include "path.h"
#include "replace.h"
#include "report.h"
#include "signals.h"
#include "stdstreams.h"
#include "tape.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static const char USAGE[] = "usage: fendle TAPE...\n";

static const char HELP[] =
    "Usage: fendle TAPE...\n"
    "Remove the tape-feed frames (0x7F, 0xFF: leaders, trailers, rubbed-out\n"
    "frames) from IBM 1620 paper-tape images in place: the other frames close up\n"
    "in their order, and each tape keeps its name, mode and group. Every tape\n"
    "named is stripped; one that cannot be is reported, and the others are still\n"
    "done. Names are used as given: no extension is added.\n"
    "\n"
    "The new contents are written beside the tape and renamed over it, so a\n"
    "hard-linked copy keeps the old contents. Where the folder takes no new file\n"
    "or the rename may not replace the tape, the tape is first copied to $TMPDIR\n"
    "(or /tmp), then rewritten in place (keeping its links); after a failure the\n"
    "message names the copy. A tape another program holds locked is left alone.\n"
    "\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Exit status: 0 when every tape was stripped, 1 when any failed.\n";

// Frames read and written at a time.
const size_t CHUNK = 64 * 1024;

// Until the tape is being rewritten in place, a signal that asks the
// program to end stops the work between two chunks, the temporary file is
// removed and the signal then ends the program; during the rewrite it waits
// until the tape is whole again. Left out: SIGPIPE, which can come only
// from a report on an error stream whose reader is gone, once the work is
// decided; it ends fendle as usual, and the guard of the temporary file
// (replace.h) removes that file. And SIGXFSZ, which is ignored: a file-size
// limit fails the write that passes it (EFBIG), which is reported and
// cleaned up as any failed write, instead of ending the program with its
// temporary file or copy left behind.
static const int NOT_STOPPING[] = {SIGPIPE, SIGXFSZ, 0};
static volatile sig_atomic_t stopSignal = 0;

static void noteStop(int sig) { stopSignal = sig; }

static void catchStopSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = noteStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    SignalList stops = endingSignals(SIGNALS_REQUEST, NOT_STOPPING);
    for (int i = 0; i < stops.count; ++i) {
        // A signal ignored by whoever started us stays ignored.
        struct sigaction old;
        if (::sigaction(stops.sig[i], nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(stops.sig[i], &sa, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

// End the program as the signal that stopped it would have.
static void endBySignal()
{
    int sig = stopSignal;
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(1);
}

// Drop every tape-feed frame of the n at p, keeping the others in order;
// returns how many are kept.
static size_t dropTapeFeed(uint8_t* p, size_t n)
{
    size_t kept = 0;
    for (size_t i = 0; i < n; i++)
        if (!isTapeFeed(p[i]))
            p[kept++] = p[i];
    return kept;
}

enum CopyResult { COPY_OK, COPY_READ_FAILED, COPY_WRITE_FAILED, COPY_STOPPED };

// Read `in` from its start to its end and write its frames to `out`, which
// stands at its start, without the tape-feed frames when `strip`. `nread`
// gets the frames read and `kept` those written. When `stoppable`, a signal
// that asks the program to end stops the copy between two chunks. On failure
// errno tells why. `in` is read at explicit offsets, so its own file position
// stays where it was.
static CopyResult copyFrames(int in, int out, bool strip, bool stoppable, off_t& nread, off_t& kept)
{
    // Left as allocated, not zeroed: a small tape touches a page of it, not
    // all of its pages at start.
    std::unique_ptr<uint8_t[]> block(new uint8_t[CHUNK]);
    uint8_t* const buf = block.get();
    nread = kept = 0;
    for (;;) {
        if (stoppable && stopSignal != 0)
            return COPY_STOPPED;
        ssize_t n = ::pread(in, buf, CHUNK, nread);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return COPY_READ_FAILED;
        }
        if (n == 0)
            return COPY_OK;
        nread += n;
        size_t len = strip ? dropTapeFeed(buf, static_cast<size_t>(n)) : static_cast<size_t>(n);
        if (!writeAll(out, buf, len))
            return COPY_WRITE_FAILED;
        kept += static_cast<off_t>(len);
    }
}

// Report a copy that went wrong on the tape `name`, of `size` frames: a
// failed read, fewer frames than the tape's length, or a failed write, with
// the system's reason `err`, then `after`.
static int failCopy(const std::string& name, CopyResult r, int err, off_t nread, off_t size,
                    const std::string& after = "")
{
    std::string what;
    if (r == COPY_OK && nread < size)
        what = "short read";
    else
        what = std::string(r == COPY_READ_FAILED ? "short read: " : "short write: ") + std::strerror(err);
    return failMsg(name, what + after);
}

enum StripResult { STRIP_DONE, STRIP_FAILED, STRIP_IN_PLACE };

// Errors of rename that mean it may not replace the tape here, rather than
// that the disk failed: the tape is then rewritten in place.
static bool renameRefused(int err)
{
    return err == EACCES || err == EPERM || err == EBUSY || err == EXDEV || err == EROFS;
}

// Remove a file that is no longer wanted, saying so if it stays.
static bool removeTemp(const std::string& tmp)
{
    if (::unlink(tmp.c_str()) == 0)
        return true;
    failMsg(tmp, "cannot remove the temporary file", errno);
    return false;
}

// Give up the temporary file beside the tape, saying so if it stays.
static bool dropReplacement(Replacement& r)
{
    replaceAbandon(r);
    if (r.left.empty())
        return true;
    failMsg(r.left, "cannot remove the temporary file", r.leftErr);
    return false;
}

// The usual way: a temporary file beside `target` (the tape's real path),
// renamed over it when complete. STRIP_IN_PLACE when no temporary file could
// be made or the rename may not replace the tape; nothing is then left over.
static StripResult stripBeside(int fd, const struct stat& st, const std::string& name, const std::string& target)
{
    Replacement out;
    if (!replaceBegin(out, target, REPLACE_TAPE)) {
        if (out.refused == REFUSED_NO_TEMP)
            return STRIP_IN_PLACE;
        failMsg(name, "cannot replace it", errno);
        return STRIP_FAILED;
    }
    off_t nread = 0, kept = 0;
    CopyResult c = copyFrames(fd, out.fd, true, true, nread, kept);
    bool ok = c == COPY_OK && nread >= st.st_size;
    if (ok && !replaceFinish(out)) {
        ok = false;
        c = COPY_WRITE_FAILED;
    }
    int saved = errno;
    if (!ok) {
        dropReplacement(out);
        if (c == COPY_STOPPED)
            endBySignal();
        failCopy(name, c, saved, nread, st.st_size);
        return STRIP_FAILED;
    }
    if (stopSignal != 0) {
        dropReplacement(out);
        endBySignal();
    }
    if (!replaceCommit(out)) {
        saved = errno;
        if (!dropReplacement(out))
            return STRIP_FAILED;
        if (renameRefused(saved))
            return STRIP_IN_PLACE;
        failMsg(name, "cannot replace it", saved);
        return STRIP_FAILED;
    }
    if (out.groupLost)
        reportGroupLost(name, st.st_gid, out.groupErr, out.mode);
    return STRIP_DONE;
}

// The folder for the copy made before a rewrite in place.
static std::string copyDir()
{
    const char* t = std::getenv("TMPDIR");
    std::string d = t != nullptr && *t != '\0' ? t : "/tmp";
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

// The fallback: copy the tape aside, rewrite it in place, cut it to its new
// length and remove the copy. The tape keeps its inode, and with it its
// owner, group, mode and links. Closes the tape's file (fd is then -1).
static StripResult stripInPlace(int& fd, const struct stat& st, const std::string& name)
{
    std::string dir = copyDir();
    PathParts p = splitPath(name);
    std::string base = (p.name + p.ext).substr(0, NAME_MAX - 14);
    std::string tmpl = dir + "/fendle-" + base + ".XXXXXX";
    std::vector<char> tbuf(tmpl.begin(), tmpl.end());
    tbuf.push_back('\0');
    const std::string noCopy =
        "cannot rewrite it through a temporary file, and no copy can be made in " + shownName(dir);
    int cfd = ::mkstemp(tbuf.data());
    if (cfd < 0) {
        int err = errno;
        failMsg(name, noCopy + ": " + std::strerror(err) + "; not changed");
        return STRIP_FAILED;
    }
    std::string copy(tbuf.data());

    // The copy, whole and on disk, before the tape is touched.
    off_t nread = 0, kept = 0;
    CopyResult c = copyFrames(fd, cfd, false, true, nread, kept);
    bool ok = c == COPY_OK && nread >= st.st_size;
    if (ok && !syncFile(cfd)) {
        ok = false;
        c = COPY_WRITE_FAILED;
    }
    int saved = errno;
    if (::close(cfd) != 0 && ok) {
        ok = false;
        c = COPY_WRITE_FAILED;
        saved = errno;
    }
    if (ok && stopSignal == 0) {
        cfd = openNoWait(copy.c_str(), O_RDONLY);
        if (cfd < 0) {
            ok = false;
            c = COPY_WRITE_FAILED;
            saved = errno;
        }
    }
    if (!ok || stopSignal != 0) {
        removeTemp(copy);
        if (stopSignal != 0)
            endBySignal();
        if (c == COPY_WRITE_FAILED)
            failMsg(name, noCopy + ": " + std::strerror(saved) + "; not changed");
        else
            failCopy(name, c, saved, nread, st.st_size);
        return STRIP_FAILED;
    }

    // From here on the tape is whole again only once the rewrite is done: a
    // signal waits for it.
    const std::string keptIn = "; the tape as it was is kept in " + shownName(copy);
    c = copyFrames(cfd, fd, true, false, nread, kept);
    ok = c == COPY_OK && nread >= st.st_size;
    if (ok && (::ftruncate(fd, kept) != 0 || !syncFile(fd))) {
        ok = false;
        c = COPY_WRITE_FAILED;
    }
    saved = errno;
    ::close(cfd);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && ok) {
        ok = false;
        c = COPY_WRITE_FAILED;
        saved = errno;
    }
    if (!ok) {
        failCopy(name, c, saved, nread, st.st_size, keptIn);
        return STRIP_FAILED;
    }
    if (::unlink(copy.c_str()) != 0) {
        failMsg(name, "stripped, but its copy " + shownName(copy) + " cannot be removed: " + std::strerror(errno));
        return STRIP_FAILED;
    }
    return STRIP_DONE;
}

// Strip one tape; 0 when done, 1 after a failure, reported. The tape's file
// is closed again whatever happened, so its lock goes with it.
static int stripTape(const std::string& name)
{
    // Opening for writing as well makes a read-only tape fail here, before
    // anything is changed.
    int fd = openNoWait(name.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return failSys(name);
    struct TapeFd {
        int& fd;
        ~TapeFd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failSys(name);
    if (!S_ISREG(st.st_mode))
        return failMsg(name, "not a regular file; not changed");
    // The editor holds a lock on each tape it has open, and so does fendle
    // while it works on one. Where the file system offers no locks, fendle
    // goes on without one.
    if (takeLock(fd) == FILE_LOCK_HELD) {
        std::fprintf(stderr, "fendle: %s is open in another program; not changed\n", shownName(name).c_str());
        return 1;
    }
    if (st.st_size == 0)
        return failMsg(name, "size too large or zero");

    // Rewrite the file itself: through a symbolic link, the tape it names
    // (the link stays a link).
    std::string target = followLinks(name);
    struct stat now;
    if (::stat(target.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return failMsg(name, "was replaced while fendle read it; not changed");

    StripResult r = stripBeside(fd, st, name, target);
    if (r == STRIP_IN_PLACE)
        r = stripInPlace(fd, st, name);
    return r == STRIP_DONE ? 0 : 1;
}

int main(int argc, char** argv)
{
    openStdStreams();
    CmdLine cl;
    int done = takeTapeNames(argc, argv, "fendle", HELP, USAGE, cl);
    if (done >= 0)
        return done;
    // Every tape named is stripped, each used as it is given; one that fails
    // is reported and the others are still done.
    catchStopSignals();
    int status = 0;
    for (const std::string& name : cl.operands) {
        if (stopSignal != 0)
            endBySignal();
        status |= stripTape(name);
    }
    return status;
}

// Writing buffers to disk: the save on quitting, and the recovery files that
// hold a changed buffer while the editor runs and when it is ended.
//
// A save never leaves a half-written tape under its name: the frames go to a
// temporary file beside the target, which is written, flushed to disk and
// closed first; then the file being replaced becomes NAME.BAK as well, and
// then the temporary file takes the name.
//
// A save never loses the buffer either. When it fails, the reason is shown
// and the name prompt comes again; an empty answer, the end of the input or
// a second failure puts the frames in a recovery file, whose path is shown.
//
// Recovery files: NAME.save beside the tape (vesk.save for a buffer without
// a name), else the same name in the current folder, in $HOME, in $TMPDIR or
// /tmp, cut to fit; NAME.save.1, .2 ... when the name is taken, so a file of
// an earlier session is never written over. Each one is written to a
// temporary file beside it, flushed and renamed over it, so a kill at any
// moment leaves a whole file; the editor holds it open with a lock, which
// tells a later editor that it is not from an earlier session. While keys
// are typed, a background writer makes those writes (see below).
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "path.h"
#include "tempfile.h"
#include "vesk.h"

namespace {

const char HINT[] = "(Enter alone: keep the frames in a recovery file)";

std::string shown(const std::string& s) { return shownName(s); }

// A question waits at the end of the line on the standard output: a
// failure then starts a line of its own.
bool lineOpen = false;

void endLine()
{
    if (lineOpen)
        fputs("\n", stdout);
    fflush(stdout);
    lineOpen = false;
}

// A failure for the error stream, on a line of its own.
void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* fmt, ...)
{
    endLine();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// ---- names that fit ----

// dir + stem + suffix, the stem cut (at a character boundary) so that the
// last component stays within the longest name a folder entry holds.
std::string fitName(const std::string& dir, const std::string& stem, const std::string& suffix)
{
    std::string s = stem;
    if (s.size() + suffix.size() > NAME_MAX) {
        s.resize(NAME_MAX - suffix.size());
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
            s.pop_back();
        if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0)
            s.pop_back();  // the lead byte of a character that was cut
    }
    return dir + s + suffix;
}

// ---- backups ----

struct FileId {
    dev_t dev;
    ino_t ino;
};
// The backups this run has made: a later save never replaces one.
std::vector<FileId> madeBackups;

bool madeThisRun(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    for (const FileId& f : madeBackups)
        if (f.dev == st.st_dev && f.ino == st.st_ino)
            return true;
    return false;
}

// The backup name for `target`: NAME with its extension replaced by ".BAK"
// (appended when it has none, or when the target is itself that name:
// deck.BAK keeps deck.BAK.BAK). A backup made earlier in this run is kept:
// this one then takes the next free NAME.BAK.1, NAME.BAK.2 ... "" when
// none is free.
std::string backupName(const std::string& target)
{
    PathParts p = splitPath(target);
    std::string stem = p.name;
    if (p.ext.empty() || fitName(p.dir, stem, ".BAK") == target)
        stem += p.ext;
    for (int n = 0; n < 1000; ++n) {
        std::string bak = fitName(p.dir, stem, n ? ".BAK." + std::to_string(n) : std::string(".BAK"));
        if (bak == target)
            continue;
        struct stat st;
        if (n == 0 ? !madeThisRun(bak) : ::lstat(bak.c_str(), &st) != 0)
            return bak;
    }
    return "";
}

enum BackupKind { BACKUP_NONE, BACKUP_FAILED, BACKUP_LINKED, BACKUP_RENAMED };

// Make `second` a new hard link to `target`, with a name like the temporary
// file `tmp` (same length, so it stays a valid name) but for its last
// character. False with errno when none could be made.
bool linkBeside(const std::string& target, const std::string& tmp, std::string& second)
{
    static const char ALT[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    second = tmp;
    for (const char* c = ALT; *c; ++c) {
        if (*c == tmp.back())
            continue;
        second.back() = *c;
        if (::link(target.c_str(), second.c_str()) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Give the file at `target` the backup name `bak` as well, replacing an older
// backup in one step: a second name made beside it is renamed over the
// backup. The tape keeps its own name until the new frames take it, so no
// failure leaves the name empty. Where the file system has no hard links,
// the tape itself is renamed to the backup name. A failure leaves the tape
// and its old backup as they were.
BackupKind makeBackup(const std::string& target, const std::string& bak, const std::string& tmp)
{
    std::string second;
    BackupKind kind = BACKUP_LINKED;
    if (!linkBeside(target, tmp, second)) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return BACKUP_FAILED;
        if (::rename(target.c_str(), bak.c_str()) != 0)
            return BACKUP_FAILED;
        kind = BACKUP_RENAMED;
    } else if (::rename(second.c_str(), bak.c_str()) != 0) {
        int e = errno;
        if (::unlink(second.c_str()) != 0)
            fail("Could not remove %s, a second name of %s: %s\n", shown(second).c_str(), shown(target).c_str(),
                 strerror(errno));
        errno = e;
        return BACKUP_FAILED;
    }
    struct stat st;
    if (::lstat(bak.c_str(), &st) == 0)
        madeBackups.push_back(FileId{st.st_dev, st.st_ino});
    return kind;
}

// ---- saving ----

std::string folderOf(const std::string& path)
{
    std::string d = dirOf(path);
    return d.empty() ? "." : d;
}

// The slot's tape took the new frames: it is the file the editor knows by
// that name now, and holds its lock again.
void takeNewFile(EditBuffer& b, const std::string& target)
{
    FILE* f = std::fopen(target.c_str(), "rbe");
    if (!f)
        return;
    struct stat st;
    if (::fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return;
    }
    recordSeen(b.bufSeen, st);
    if (b.bufFile)
        std::fclose(b.bufFile);
    b.bufFile = f;
    ::flock(fileno(f), LOCK_EX | LOCK_NB);  // none where the file system has no locks
}

// Write the frames under `name`, keeping a file already there as its
// backup. Returns 1 when saved, -1 when not, with the reason on the error
// stream: the path and the system's message. `target` becomes the file
// written (through a symbolic link, the tape it names).
int16_t writeBuffer(const uint8_t* data, size_t len, const std::string& name, std::string& target)
{
    // Through a symbolic link, save the tape it names (its backup beside it):
    // renaming over the link would put a regular file in its place and leave
    // that tape as it was.
    target = name;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fail("Not saved: %s is not a regular file\n", shown(target).c_str());
        return -1;
    }
    // In a sticky folder only the owner of a file may rename it: neither the
    // backup nor the replacement could take a name, and a second name made
    // for the backup could not be removed again.
    struct stat dst;
    uid_t me = ::geteuid();
    if (exists && me != 0 && st.st_uid != me && ::stat(folderOf(target).c_str(), &dst) == 0 &&
        (dst.st_mode & S_ISVTX) && dst.st_uid != me) {
        fail("Not saved: %s: %s (in this sticky folder only its owner may replace it)\n", shown(target).c_str(),
             strerror(EPERM));
        return -1;
    }
    std::string bak;
    if (exists) {
        bak = backupName(target);
        if (bak.empty()) {
            fail("Not saved: no backup name beside %s is free\n", shown(target).c_str());
            return -1;
        }
    }
    std::string tmp;
    bool groupLost = false;
    switch (writeTempFile(target, data, len, replacementMode(target), tmp, &groupLost)) {
    case TEMP_OK: break;
    case TEMP_CREATE_FAILED:
        fail("Error opening temp file in %s: %s\n", shown(folderOf(target)).c_str(), strerror(errno));
        return -1;
    default: fail("Error writing temp file for %s: %s\n", shown(target).c_str(), strerror(errno)); return -1;
    }
    if (groupLost)
        fail("%s: the group could not be kept (%s); only its owner may read it\n", shown(target).c_str(),
             strerror(errno));
    // The buffer still holds the frames and the prompt follows: a temporary
    // file that cannot be used is removed.
    auto dropTemp = [&tmp] {
        if (::unlink(tmp.c_str()) != 0)
            fail("The new frames are also in %s\n", shown(tmp).c_str());
    };
    BackupKind kept = BACKUP_NONE;
    if (exists) {
        kept = makeBackup(target, bak, tmp);
        if (kept == BACKUP_FAILED) {
            fail("Could not rename %s to %s: %s\n", shown(target).c_str(), shown(bak).c_str(), strerror(errno));
            dropTemp();
            return -1;
        }
    }
    // With the backup a second name, the name still holds the previous tape
    // here, and this rename replaces it in one step.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        fail("Could not rename %s to %s: %s\n", shown(tmp).c_str(), shown(target).c_str(), strerror(errno));
        dropTemp();
        // Without hard links the tape went to the backup name: it goes back.
        if (kept == BACKUP_RENAMED && ::rename(bak.c_str(), target.c_str()) != 0)
            fail("The previous version is %s\n", shown(bak).c_str());
        return -1;
    }
    syncDirOf(target);
    printf("Wrote %ld bytes to %s\n", static_cast<long>(len), shown(target).c_str());
    fflush(stdout);
    lineOpen = false;
    return 1;
}

// Read a file name typed with echo: Backspace takes back a character, Enter
// ends the name, Escape cancels. Control characters (C1 ones too),
// extended keys and bytes that do not make UTF-8 are refused with a beep;
// a character of several bytes is shown once it is whole. Blanks around the
// name are dropped. 1: a name; 0: Enter alone or Escape; -1: the input ended
// (the editor has then been ended through hangup).
int readName(std::string& name)
{
    name.clear();
    std::string part;  // the bytes so far of a character of several
    size_t want = 0;   // how many bytes that character has
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (k == 0) {  // an extended key, its scan code next
            if (takeKey() < 0)
                return -1;
            beep();
            continue;
        }
        if (k == 0x1B || k == 13) {
            if (k == 13 && !part.empty()) {
                beep();
                continue;
            }
            fputs("\n", stdout);
            fflush(stdout);
            if (k == 0x1B)
                return 0;
            size_t a = name.find_first_not_of(' ');
            name = a == std::string::npos ? "" : name.substr(a, name.find_last_not_of(' ') - a + 1);
            return name.empty() ? 0 : 1;
        }
        if (k == 0x08 || k == 0x7F) {
            if (!part.empty()) {
                part.clear();  // never shown
                continue;
            }
            if (name.empty()) {
                beep();
                continue;
            }
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                name.pop_back();
            if (!name.empty())
                name.pop_back();
            fputs("\b \b", stdout);
            fflush(stdout);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(k);
        if (part.empty() && c >= 0xC2 && c <= 0xF4) {
            part.assign(1, static_cast<char>(c));
            want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            continue;
        }
        if (!part.empty() && c >= 0x80 && c <= 0xBF) {
            part.push_back(static_cast<char>(c));
            if (part.size() < want)
                continue;
            // Whole: well-formed and no control (shownName shows it as it is).
            bool ok = shownName(part) == part && name.size() + part.size() < sizeof bufArray[0].bufPath;
            if (ok) {
                name += part;
                fputs(part.c_str(), stdout);
                fflush(stdout);
            } else {
                beep();
            }
            part.clear();
            continue;
        }
        if (!part.empty() || c < 0x20 || c >= 0x7F || name.size() >= sizeof bufArray[0].bufPath - 1) {
            part.clear();
            beep();
            continue;
        }
        name.push_back(static_cast<char>(c));
        fputc(c, stdout);
        fflush(stdout);
    }
}

// A typed name the save must not use: the tape these frames were loaded
// from without its name, or any other existing file we may not write.
bool mayNotWrite(const EditBuffer& b, const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return false;
    // The tape itself, or whatever holds its name now (another editor may
    // have saved it since).
    if (b.bufOrigin[0] && b.bufSeen.known && st.st_dev == b.bufSeen.dev && st.st_ino == b.bufSeen.ino)
        return true;
    struct stat origin;
    if (b.bufOrigin[0] && ::stat(b.bufOrigin, &origin) == 0 && st.st_dev == origin.st_dev && st.st_ino == origin.st_ino)
        return true;
    return S_ISREG(st.st_mode) && ::access(name.c_str(), W_OK) != 0;
}

// The file under the slot's name is no longer the one it read or last
// wrote: replaced, changed, gone, or (for a new tape) made meanwhile.
bool changedOnDisk(const EditBuffer& b)
{
    struct stat st;
    bool there = ::stat(b.bufPath, &st) == 0;
    if (!b.bufSeen.known)
        return there;
    return !there || st.st_dev != b.bufSeen.dev || st.st_ino != b.bufSeen.ino || st.st_size != b.bufSeen.size ||
           st.st_mtim.tv_sec != b.bufSeen.mtime.tv_sec || st.st_mtim.tv_nsec != b.bufSeen.mtime.tv_nsec;
}

// A y or n typed to a question (extended keys and others beep): 1 for y,
// 0 for n, 2 for Escape when escapeAnswers, -1 when the input ended.
int yesNo(bool escapeAnswers)
{
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        // An extended key is its scan code too; neither answers.
        if (k == 0) {
            if (takeKey() < 0)
                return -1;
            beep();
            continue;
        }
        k = std::tolower(k);
        if (k == 'y')
            return 1;
        if (k == 'n')
            return 0;
        if (k == 0x1B && escapeAnswers)
            return 2;
        beep();
    }
}

// ---- recovery files ----
//
// The recovery files kept as the user goes are written by one background
// thread, so that no key waits for the disk's flush: the key path only
// copies the frames (64 KB at most) into the writer's block. The editor's
// state stays on the main thread; the writer touches only its jobs, each
// slot's file (name, descriptor, the edits it holds) and its results, all
// guarded by `mx`. A write is never torn by a kill: it goes to a temporary
// file that is flushed and renamed over the old one. Whatever is to write
// or remove a recovery file outside the writer (saving, declining, a hangup)
// first waits for it to be idle with nothing queued (finishWrites); the
// main thread then has the files to itself until it queues the next job.

// The editor's own account of a slot's recovery file (main thread only).
struct Recovery {
    bool kept;             // a file was written, or a write handed over, since it was last removed
    bool handed;           // the latest write handed over has not failed
    uint32_t handedEdits;  // the bufEdits that write holds
    double handedDue;      // the firstDue that write cleared
    double writtenAt;      // when a write was last handed over
    uint32_t seenEdits;    // bufEdits when last looked at
    double firstDue;       // when the oldest change not yet written was seen
    double lastChange;     // when the newest change was seen
    bool declined;         // its changes were declined on quitting: none is kept
};
const Recovery NO_RECOVERY = {false, false, 0, 0, 0, 0, 0, 0, false};
Recovery recs[2] = {NO_RECOVERY, NO_RECOVERY};

// A slot's recovery file: the writer's while it works on the slot, else
// read under `mx`, or freely once finishWrites has returned.
struct RecoveryFile {
    std::string path;    // this run's recovery file of the slot, "" when none
    int fd = -1;         // that file, held open with its lock; -1 when none
    uint32_t edits = 0;  // the slot's bufEdits the file holds
};

// What one write needs, copied from the buffer on the main thread.
struct RecoveryJob {
    bool remove = false;  // remove the file instead of writing it
    std::vector<uint8_t> frames;
    uint32_t edits = 0;
    std::string tape;               // the tape the file is named after and takes its mode from
    std::vector<std::string> dirs;  // the folders the file may go to, in order
    bool modeKnown = false;         // the tape's mode as read, when known
    mode_t mode = 0;
};

struct RecoveryWriter {
    std::mutex mx;
    std::condition_variable wake;  // a job is queued, or the writer is to stop
    std::condition_variable idle;  // a job is done
    std::thread thread;
    bool stopping = false;
    bool queued[2] = {false, false};  // jobs[i] waits to be done
    RecoveryJob jobs[2];
    int busy = -1;  // the slot being written, -1 when none
    RecoveryFile files[2];
    // The result of each slot's latest write not yet looked at.
    bool newResult[2] = {false, false};
    bool resultOk[2] = {false, false};
    uint32_t resultEdits[2] = {0, 0};

    ~RecoveryWriter()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lk(mx);
            stopping = true;  // what is queued is still written first
        }
        wake.notify_one();
        thread.join();
    }
};
RecoveryWriter writer;

// The slot whose save is under way: at a hangup its frames are kept even
// when unchanged, since the user asked for them to be written.
int savingSlot = -1;

// The tape a slot's recovery file is named after: its own name, or the
// read-only tape it was loaded from; "" for an unnamed buffer.
std::string tapeOf(const EditBuffer& b) { return b.bufPath[0] ? b.bufPath : b.bufOrigin; }

// The folders a recovery file of the tape may go to, in order, each "" (the
// current folder) or ending in "/".
std::vector<std::string> recoveryDirs(const std::string& tape)
{
    std::vector<std::string> dirs;
    auto add = [&dirs](std::string d) {
        if (!d.empty() && d.back() != '/')
            d += '/';
        for (const std::string& x : dirs)
            if (x == d)
                return;
        dirs.push_back(d);
    };
    add(dirOf(tape));
    add("");
    const char* home = std::getenv("HOME");
    if (home && *home)
        add(home);
    const char* tmp = std::getenv("TMPDIR");
    add(tmp && *tmp ? tmp : "/tmp");
    return dirs;
}

std::string recoveryStem(const std::string& tape)
{
    if (tape.empty())
        return "vesk";
    PathParts p = splitPath(tape);
    return p.name + p.ext;
}

std::string recoveryName(const std::string& dir, const std::string& stem, int n)
{
    return fitName(dir, stem, n ? ".save." + std::to_string(n) : std::string(".save"));
}

// Set by the fault handler: the writer then puts no file in place.
std::atomic<bool> faulted{false};

// Put the complete temporary file `tmp` in place as `name` without
// replacing any file there: false with EEXIST when the name is taken.
bool placeNew(const std::string& tmp, const std::string& name)
{
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a hard link refuses a taken name too.
    if (::link(tmp.c_str(), name.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return true;
    }
    if (errno == EEXIST || (errno != EPERM && errno != EOPNOTSUPP))
        return false;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(tmp.c_str(), name.c_str()) == 0;
}

// A temporary file beside `name` holding the frames, flushed to disk and
// locked, with the tape's permission bits (and its group where it can be
// kept). The open descriptor, or -1 with errno.
int writeRecoveryTemp(const RecoveryJob& j, const std::string& name, std::string& tmp)
{
    int fd = createTempBeside(name, tmp);
    if (fd < 0)
        return -1;
    mode_t mode = j.modeKnown ? (j.mode & 0777) | 0600 : 0600;
    struct stat tape;
    if (!j.tape.empty() && ::stat(j.tape.c_str(), &tape) == 0 && !keepOwner(fd, tape, mode))
        mode &= 0700;
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = writeAll(fd, j.frames.data(), j.frames.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (!ok) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        return -1;
    }
    return fd;
}

void forget(RecoveryFile& f)
{
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
    f.path.clear();
}

// Write the job's frames to the slot's recovery file: the one this run
// already keeps, replaced in one step, or else a new one in the first place
// that takes it. True with `where` its path; false with `where` the last
// place tried and errno why. Run by the writer, or by the main thread once
// the writer is idle.
bool writeRecovery(const RecoveryJob& j, RecoveryFile& f, std::string& where)
{
    std::string tmp;
    int err = 0;
    if (!f.path.empty()) {
        int fd = writeRecoveryTemp(j, f.path, tmp);
        if (fd >= 0 && faulted.load()) {
            // The fault handler is writing the newer frames there.
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = EINTR;
            return false;
        }
        if (fd >= 0 && ::rename(tmp.c_str(), f.path.c_str()) == 0) {
            syncDirOf(f.path);
            ::close(f.fd);
            f.fd = fd;
            f.edits = j.edits;
            where = f.path;
            return true;
        }
        err = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        where = f.path;
        // Its place takes no more: the frames go elsewhere, and the file
        // left behind (an earlier state) is removed once they are there.
    }
    std::string stem = recoveryStem(j.tape), old = f.path;
    for (const std::string& dir : j.dirs) {
        std::string first = recoveryName(dir, stem, 0);
        int fd = writeRecoveryTemp(j, first, tmp);
        if (fd < 0) {
            err = errno;
            where = first;
            continue;
        }
        bool placed = false;
        for (int n = 0; n < 1000 && !placed; ++n) {
            where = recoveryName(dir, stem, n);
            if (where == old)
                continue;
            placed = placeNew(tmp, where);
            err = errno;
            if (!placed && err != EEXIST)
                break;
        }
        if (!placed) {
            ::close(fd);
            ::unlink(tmp.c_str());
            continue;
        }
        syncDirOf(where);
        if (!old.empty())
            ::unlink(old.c_str());
        forget(f);
        f.path = where;
        f.fd = fd;
        f.edits = j.edits;
        return true;
    }
    errno = err;
    return false;
}

// Fill `j` with slot i's frames and what naming its file needs. The
// block's room is kept from job to job, so this is a copy and no more.
void takeJob(int i, RecoveryJob& j)
{
    const EditBuffer& b = bufArray[i];
    j.remove = false;
    j.frames.assign(b.bufPtr, b.bufEnd);
    j.edits = b.bufEdits;
    j.tape = tapeOf(b);
    j.dirs = recoveryDirs(j.tape);  // the environment is read here, never by the writer
    j.modeKnown = b.bufSeen.known;
    j.mode = b.bufSeen.mode;
}

void writerLoop()
{
    std::unique_lock<std::mutex> lk(writer.mx);
    RecoveryJob job;  // its block and the queued one's trade places
    for (;;) {
        writer.wake.wait(lk, [] { return writer.stopping || writer.queued[0] || writer.queued[1]; });
        int i = writer.queued[0] ? 0 : writer.queued[1] ? 1 : -1;
        if (i < 0)
            return;  // stopping, and nothing left to write
        std::swap(job, writer.jobs[i]);
        writer.queued[i] = false;
        writer.busy = i;
        lk.unlock();
        RecoveryFile& f = writer.files[i];
        bool ok = true;
        if (job.remove) {
            if (!f.path.empty())
                ::unlink(f.path.c_str());
            forget(f);
        } else {
            auto t0 = std::chrono::steady_clock::now();
            std::string where;
            ok = writeRecovery(job, f, where);
            if (recoveryWritten)
                recoveryWritten(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        lk.lock();
        writer.busy = -1;
        if (!job.remove) {
            writer.newResult[i] = true;
            writer.resultOk[i] = ok;
            writer.resultEdits[i] = job.edits;
        }
        writer.idle.notify_all();
    }
}

// A failed write is tried again, as if it had never been handed over: the
// next one is due a second after it, and the change it was for keeps its
// time. Called with `mx` held.
void takeResults()
{
    for (int i = 0; i < 2; ++i) {
        if (!writer.newResult[i])
            continue;
        writer.newResult[i] = false;
        Recovery& r = recs[i];
        if (writer.resultOk[i] || !r.handed || r.handedEdits != writer.resultEdits[i])
            continue;
        r.handed = false;
        if (r.firstDue == 0 || r.handedDue < r.firstDue)
            r.firstDue = r.handedDue;
    }
}

// Hand slot i's job to the writer, started on first use. A job of the slot
// still queued is replaced: only the latest frames are worth writing.
void queueJob(int i, bool remove)
{
    {
        std::lock_guard<std::mutex> lk(writer.mx);
        if (remove) {
            writer.jobs[i].remove = true;
            writer.jobs[i].frames.clear();
        } else {
            takeJob(i, writer.jobs[i]);
        }
        writer.queued[i] = true;
        if (!writer.thread.joinable()) {
            // Signals stay with the main thread, whose key wait sees them.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            writer.thread = std::thread(writerLoop);
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    }
    writer.wake.notify_one();
}

// Wait until the writer is idle with nothing queued, slot `drop`'s queued
// job (if any) given up first. The main thread then has the files to
// itself until it queues again.
void finishWrites(int drop = -1)
{
    std::unique_lock<std::mutex> lk(writer.mx);
    if (drop >= 0)
        writer.queued[drop] = false;
    writer.idle.wait(lk, [] { return writer.busy < 0 && !writer.queued[0] && !writer.queued[1]; });
    takeResults();
}

// Write slot i's recovery file now, on this thread, and give the line that
// reports it.
std::string recoverSlot(int i)
{
    finishWrites();
    RecoveryJob j;
    takeJob(i, j);
    std::string where;
    std::string s = "vesk: buffer " + std::to_string(i);
    bool ok = writeRecovery(j, writer.files[i], where);
    int e = errno;
    if (ok) {
        Recovery& r = recs[i];
        r.kept = r.handed = true;
        r.handedEdits = j.edits;
        return s + " saved in " + shown(where) + "\n";
    }
    return s + " not recovered: " + shown(where) + ": " + strerror(e) + "\n";
}

// ---- recovery at a fault ----
//
// A fault signal (SIGSEGV, SIGABRT ...) may come in any state, even in the
// middle of a malloc: its handler may only copy bytes and make system
// calls. So each slot's recovery names are made in advance, on the main
// thread, whenever what they depend on may have changed: this run's file of
// the slot (written over in place), and the new names to take in order when
// there is none. The handler runs on the main thread too (the writer blocks
// every signal), so it never sees a plan half made.
struct FaultPlan {
    std::string tape;                // the tape the names were made for
    std::string held, heldShown;     // this run's recovery file of the slot, "" when none
    std::vector<std::string> names;  // names for a new file, in order
    std::vector<std::string> shownNames;
    std::vector<int> place;  // the folder each name lies in (its index)
};
FaultPlan plans[2];
volatile sig_atomic_t planReady[2] = {0, 0};

// How many names a new file may take in each folder at a fault.
const int FAULT_NAMES = 10;

// Make slot i's plan afresh when its tape or its file changed. Call on the
// main thread with the writer's files stable (`mx` held, or the writer idle).
void planFault(int i)
{
    const EditBuffer& b = bufArray[i];
    std::string tape = b.bufExist ? tapeOf(b) : std::string();
    const std::string& held = writer.files[i].path;
    FaultPlan& p = plans[i];
    if (planReady[i] && p.tape == tape && p.held == held && !p.names.empty())
        return;
    planReady[i] = 0;
    p.tape = tape;
    p.held = held;
    p.heldShown = shown(held);
    p.names.clear();
    p.shownNames.clear();
    p.place.clear();
    std::vector<std::string> dirs = recoveryDirs(tape);
    std::string stem = recoveryStem(tape);
    for (size_t d = 0; d < dirs.size(); ++d)
        for (int n = 0; n < FAULT_NAMES; ++n) {
            p.names.push_back(recoveryName(dirs[d], stem, n));
            p.shownNames.push_back(shown(p.names.back()));
            p.place.push_back(static_cast<int>(d));
        }
    planReady[i] = 1;
}

void sayAtFault(const char* s)
{
    ssize_t n = ::write(STDERR_FILENO, s, strlen(s));
    (void)n;
}

// Slot i's frames into a file opened for writing; false when any call failed.
bool writeAtFault(int fd, const EditBuffer& b)
{
    size_t n = static_cast<size_t>(b.bufEnd - b.bufPtr);
    return writeAll(fd, b.bufPtr, n) && ::fsync(fd) == 0;
}

}  // namespace

void faultRecovery()
{
    faulted.store(true);
    for (int i = 0; i < 2; ++i) {
        const EditBuffer& b = bufArray[i];
        if (!planReady[i] || !b.bufExist || recs[i].declined || (!b.bufChanged && savingSlot != i))
            continue;
        if (!b.bufPtr || b.bufEnd < b.bufPtr)
            continue;
        const FaultPlan& p = plans[i];
        const char* where = nullptr;
        if (!p.held.empty()) {
            int fd = ::open(p.held.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                if (writeAtFault(fd, b))
                    where = p.heldShown.c_str();
                ::close(fd);
            }
        }
        int givenUp = -1;  // a folder that takes no file
        for (size_t k = 0; !where && k < p.names.size(); ++k) {
            if (p.place[k] == givenUp)
                continue;
            int fd = ::open(p.names[k].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno != EEXIST)
                    givenUp = p.place[k];
                continue;
            }
            if (writeAtFault(fd, b)) {
                where = p.shownNames[k].c_str();
            } else {
                ::unlink(p.names[k].c_str());
                givenUp = p.place[k];
            }
            ::close(fd);
        }
        sayAtFault(i ? "vesk: buffer 1 " : "vesk: buffer 0 ");
        if (where) {
            sayAtFault("saved in ");
            sayAtFault(where);
            sayAtFault("\n");
        } else {
            sayAtFault("not recovered\n");
        }
    }
}

void (*recoveryWritten)(double ms) = nullptr;

void resetSaving()
{
    madeBackups.clear();
    {
        // What is queued is given up; a write under way ends first.
        std::lock_guard<std::mutex> lk(writer.mx);
        writer.queued[0] = writer.queued[1] = false;
    }
    finishWrites();
    for (int i = 0; i < 2; ++i) {
        forget(writer.files[i]);
        writer.files[i].edits = 0;
        recs[i] = NO_RECOVERY;
    }
    savingSlot = -1;
    lineOpen = false;
    planReady[0] = planReady[1] = 0;
    faulted.store(false);
}

void dropRecovery(int16_t i)
{
    // Nothing of the slot may be written after its file is gone.
    finishWrites(i);
    RecoveryFile& f = writer.files[i];
    if (!f.path.empty())
        ::unlink(f.path.c_str());
    forget(f);
    recs[i].kept = recs[i].handed = false;
}

int16_t save(int16_t i)
{
    EditBuffer& b = bufArray[i];
    if (!b.bufExist)
        return 0;
    std::string name = b.bufPath;
    printf("\nSave changes to buffer %d (%s)?", i, name.empty() ? "no name" : shown(name).c_str());
    fflush(stdout);
    lineOpen = true;
    int a = yesNo(false);
    if (a < 0)
        return -1;
    if (a == 0) {
        dropRecovery(i);
        recs[i].declined = true;
        return 0;
    }
    savingSlot = i;
    // The tape under its name is not the one read (another program or user
    // wrote it since): replacing it needs a yes, else another name.
    bool ask = name.empty();
    if (!ask && changedOnDisk(b)) {
        printf("\n%s changed on disk since it was read. Replace it? (y/n)", shown(name).c_str());
        fflush(stdout);
        lineOpen = true;
        a = yesNo(true);
        if (a < 0)
            return -1;
        ask = a != 1;
    }
    int failures = 0;
    for (;;) {
        if (ask) {
            printf("\n%s\nSpecify file name: ", HINT);
            fflush(stdout);
            lineOpen = false;  // the answer's Enter ends it
            int got = readName(name);
            if (got < 0) {
                fail("No file name given: buffer %d not saved\n", i);
                return -1;
            }
            if (got == 0) {
                fail("%s", recoverSlot(i).c_str());
                savingSlot = -1;
                return -1;
            }
            if (mayNotWrite(b, name)) {
                printf("%s is read-only; give another name", shown(name).c_str());
                fflush(stdout);
                continue;
            }
        }
        std::string target;
        int16_t r = writeBuffer(b.bufPtr, static_cast<size_t>(b.bufEnd - b.bufPtr), name, target);
        if (r > 0) {
            b.bufChanged = false;
            dropRecovery(i);
            if (b.bufPath[0] && name == b.bufPath)
                takeNewFile(b, target);
            savingSlot = -1;
            return failures ? -1 : 1;
        }
        if (++failures >= 2) {
            fail("%s", recoverSlot(i).c_str());
            savingSlot = -1;
            return -1;
        }
        ask = true;
    }
}

void hangup()
{
    if (progDone)
        return;
    // A write under way ends first: the final one goes to the same file.
    finishWrites();
    std::vector<std::string> report;
    for (int i = 0; i < 2; ++i) {
        const EditBuffer& b = bufArray[i];
        if (!b.bufExist || recs[i].declined || (!b.bufChanged && savingSlot != i))
            continue;
        // A file that already holds the buffer as it is stays as it is.
        const RecoveryFile& f = writer.files[i];
        if (!f.path.empty() && f.edits == b.bufEdits && savingSlot != i)
            report.push_back("vesk: buffer " + std::to_string(i) + " saved in " + shown(f.path) + "\n");
        else
            report.push_back(recoverSlot(i));
    }
    savingSlot = -1;
    endProg(1);
    if (!con()->isSuspended())
        con()->suspend();
    endLine();
    for (const std::string& s : report)
        fputs(s.c_str(), stderr);
}

int keepRecovery(double now)
{
    {
        std::lock_guard<std::mutex> lk(writer.mx);
        takeResults();
        planFault(0);
        planFault(1);
    }
    int handed = 0;
    for (int i = 0; i < 2; ++i) {
        const EditBuffer& b = bufArray[i];
        Recovery& r = recs[i];
        if (!b.bufExist || r.declined)
            continue;
        if (!b.bufChanged) {
            if (r.kept) {
                queueJob(i, true);
                r.kept = r.handed = false;
            }
            continue;
        }
        if (r.handed && b.bufEdits == r.handedEdits)
            continue;  // the file holds the buffer as it is, or soon will
        if (b.bufEdits != r.seenEdits || r.firstDue == 0) {
            if (r.firstDue == 0)
                r.firstDue = now;
            r.seenEdits = b.bufEdits;
            r.lastChange = now;
        }
        // Once keys pause for a second, or 4 s after the oldest change not
        // yet written (a key wait sees the time every 0.1 s), and never
        // twice within a second.
        bool due = now - r.lastChange >= 1.0 || now - r.firstDue >= 4.0;
        if (!due || now - r.writtenAt < 1.0)
            continue;
        queueJob(i, false);
        r.kept = r.handed = true;
        r.handedEdits = b.bufEdits;
        r.handedDue = r.firstDue;
        r.writtenAt = now;
        r.firstDue = 0;
        ++handed;
    }
    return handed;
}

void finishRecovery() { finishWrites(); }

void recoveryTick()
{
    using namespace std::chrono;
    keepRecovery(duration<double>(steady_clock::now().time_since_epoch()).count());
}

void noteEarlierRecovery(int16_t i)
{
    std::string tape = tapeOf(bufArray[i]);
    if (tape.empty())
        return;
    std::string stem = recoveryStem(tape);
    std::vector<FileId> seen;  // two places may be one folder
    for (const std::string& dir : recoveryDirs(tape)) {
        // Names are taken from the first free one on, so a gap is rare:
        // the first ten are looked at whatever is missing.
        for (int n = 0; n < 1000; ++n) {
            std::string name = recoveryName(dir, stem, n);
            int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT && n >= 9)
                    break;
                continue;
            }
            struct stat st;
            // One that a running editor keeps is locked: not an earlier session's.
            bool earlier = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            ::close(fd);
            for (const FileId& f : seen)
                if (earlier && f.dev == st.st_dev && f.ino == st.st_ino)
                    earlier = false;
            if (!earlier)
                continue;
            seen.push_back(FileId{st.st_dev, st.st_ino});
            addNote(shown(name) + ": unsaved frames of an earlier session; open it with vesk " + shown(name));
        }
    }
}

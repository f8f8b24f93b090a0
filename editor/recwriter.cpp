// The background writer of the recovery files, and the writes it makes.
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "path.h"
#include "recovery.h"
#include "recwriter.h"
#include "tempfile.h"
#include "vesk.h"

RecoveryWriter writer;

void (*recoveryWritten)(double ms) = nullptr;

namespace {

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

}  // namespace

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

// The background writer of the recovery files, and the writes it makes.
//
// The recovery files kept as the user goes are written by one background
// thread, so that no key waits for the disk's flush: the key path only
// copies the frames (64 KB at most) into the writer's block. The editor's
// state stays on the main thread; the writer touches only its jobs, each
// slot's file (name, descriptor, the edits it holds) and its results, all
// guarded by `mx`. A write is never torn by a kill: it goes to a temporary
// file that is flushed and renamed over the old one, or put where no file
// stands (replace.h). Whatever is to write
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

#include "fileopen.h"
#include "path.h"
#include "recovery.h"
#include "recwriter.h"
#include "replace.h"
#include "vesk.h"

RecoveryWriter writer;

void (*recoveryWritten)(double ms) = nullptr;

namespace {

// A temporary file beside `name` holding the frames, locked, with the
// tape's permission bits (and its group where it can be kept), complete and
// flushed to disk, and held open for the caller. False with errno, and
// nothing left behind, when it cannot be made.
bool writeRecoveryTemp(const RecoveryJob& j, const std::string& name, Replacement& r)
{
    if (!replaceBegin(r, name, REPLACE_RECOVERY))
        return false;
    r.mode = j.modeKnown ? (j.mode & 0777) | 0600 : 0600;
    r.ownerKnown = !j.tape.empty() && ::stat(j.tape.c_str(), &r.owner) == 0;
    r.keepOpen = true;
    ::flock(r.fd, LOCK_EX | LOCK_NB);
    if (!writeAll(r.fd, j.frames.data(), j.frames.size())) {
        replaceAbandon(r);
        return false;
    }
    return replaceFinish(r);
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
    int err = 0;
    if (!f.path.empty()) {
        Replacement r;
        if (writeRecoveryTemp(j, f.path, r) && replaceCommit(r)) {
            ::close(f.fd);
            f.fd = r.fd;
            f.edits = j.edits;
            where = f.path;
            return true;
        }
        err = errno;
        where = f.path;
        // Its place takes no more: the frames go elsewhere, and the file
        // left behind (an earlier state) is removed once they are there.
    }
    std::string stem = recoveryStem(j.tape), old = f.path;
    for (const std::string& dir : j.dirs) {
        std::string first = recoveryName(dir, stem, 0);
        Replacement r;
        if (!writeRecoveryTemp(j, first, r)) {
            err = errno;
            where = first;
            continue;
        }
        // Never over another file: an earlier session's is kept.
        bool placed = false;
        for (int n = 0; n < 1000 && !placed; ++n) {
            where = recoveryName(dir, stem, n);
            if (where == old)
                continue;
            placed = replacePlace(r, where);
            err = errno;
            if (!placed && err != EEXIST)
                break;
        }
        if (!placed) {
            replaceAbandon(r);
            continue;
        }
        if (!old.empty())
            ::unlink(old.c_str());
        forget(f);
        f.path = where;
        f.fd = r.fd;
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

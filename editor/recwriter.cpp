// The background writer of the recovery files, and the writes it makes.
//
// The editor's state stays on its own thread: the key path only copies the
// frames (64 KB at most) into a job, and the writer touches only its jobs,
// each slot's file (name, descriptor, the edits it holds) and its results,
// all guarded by `mx`, except the slot it is writing, whose file is its own
// until it is idle again. Whatever writes or removes a recovery file on the
// editor's thread (saving, declining, a hangup) goes through a method that
// first waits for the writer to be idle with nothing queued. A write is
// never torn by a kill: it goes to a temporary file that is flushed and
// renamed over the old one, or put where no file stands (replace.h).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "filelock.h"
#include "fileopen.h"
#include "path.h"
#include "recovery.h"
#include "recwriter.h"
#include "replace.h"

namespace {

// Set once the fault handler writes the files itself.
std::atomic<bool> faulted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the fault handler stores to it");

// A slot's recovery file.
struct RecoveryFile {
    std::string path;    // this run's recovery file of the slot, "" when none
    int fd = -1;         // that file, held open with its lock; -1 when none
    uint32_t edits = 0;  // the slot's bufEdits the file holds
};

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
    takeLock(r.fd);
    if (!writeAll(r.fd, j.frames.data(), j.frames.size())) {
        replaceAbandon(r);
        return false;
    }
    return replaceFinish(r);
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
    int err = 0;
    if (!f.path.empty()) {
        Replacement r;
        bool made = writeRecoveryTemp(j, f.path, r);
        if (made && faulted.load()) {
            // The fault handler is writing the newer frames there.
            replaceAbandon(r);
            errno = EINTR;
            return false;
        }
        if (made && replaceCommit(r)) {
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
    std::string old = f.path;
    // The stems come with the job; one made without them gets its own.
    const std::vector<std::string> stems = j.stems.size() == j.dirs.size() ? j.stems : recoveryStems(j.tape, j.dirs);
    for (size_t d = 0; d < j.dirs.size(); ++d) {
        const std::string &dir = j.dirs[d], &stem = stems[d];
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

// Each slot's part of the writer's state.
struct WriterSlot {
    bool queued = false;  // `job` waits to be done
    RecoveryJob job;
    RecoveryFile file;
    // The file's path as of the writer's last idle moment, read without
    // waiting (placedPath).
    std::string placed;
    // The result of the slot's latest write not yet looked at.
    bool newResult = false;
    bool resultOk = false;
    uint32_t resultEdits = 0;
};

}  // namespace

struct RecoveryWriter::Shared {
    std::mutex mx;
    std::condition_variable wake;  // a job is queued, or the writer is to stop
    std::condition_variable idle;  // a job is done
    std::thread thread;
    bool stopping = false;
    int busy = -1;  // the slot being written, -1 when none
    WriterSlot slots[2];
    void (*written)(double ms) = nullptr;

    bool anyQueued() const { return slots[0].queued || slots[1].queued; }

    // Called with `mx` held.
    void waitIdle(std::unique_lock<std::mutex>& lk)
    {
        idle.wait(lk, [this] { return busy < 0 && !anyQueued(); });
    }

    // The writer's thread, until it is told to stop.
    void loop()
    {
        std::unique_lock<std::mutex> lk(mx);
        RecoveryJob job;  // its block and the queued one's trade places
        for (;;) {
            wake.wait(lk, [this] { return stopping || anyQueued(); });
            int i = slots[0].queued ? 0 : slots[1].queued ? 1 : -1;
            if (i < 0)
                return;  // stopping, and nothing left to write
            WriterSlot& s = slots[i];
            std::swap(job, s.job);
            s.queued = false;
            busy = i;
            lk.unlock();
            RecoveryFile& f = s.file;
            bool ok = true;
            if (job.remove) {
                if (!f.path.empty())
                    ::unlink(f.path.c_str());
                forget(f);
            } else {
                auto t0 = std::chrono::steady_clock::now();
                std::string where;
                ok = writeRecovery(job, f, where);
                if (written)
                    written(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
            lk.lock();
            busy = -1;
            s.placed = f.path;
            if (!job.remove) {
                s.newResult = true;
                s.resultOk = ok;
                s.resultEdits = job.edits;
            }
            idle.notify_all();
        }
    }

    // Called with `mx` held: slot i's job is in place.
    void start(int i)
    {
        slots[i].queued = true;
        if (thread.joinable())
            return;
        // Signals stay with the main thread, whose key wait sees them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        thread = std::thread([this] { loop(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

RecoveryWriter::RecoveryWriter(void (*written)(double ms)) : shared(new Shared) { shared->written = written; }

RecoveryWriter::~RecoveryWriter()
{
    if (shared->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lk(shared->mx);
            shared->stopping = true;  // what is queued is still written first
        }
        shared->wake.notify_one();
        shared->thread.join();
    }
    for (WriterSlot& s : shared->slots)
        forget(s.file);
    delete shared;
}

void RecoveryWriter::queue(int i, RecoveryJob& job)
{
    {
        std::lock_guard<std::mutex> lk(shared->mx);
        std::swap(shared->slots[i].job, job);
        shared->slots[i].job.remove = false;
        shared->start(i);
    }
    shared->wake.notify_one();
}

void RecoveryWriter::queueRemove(int i)
{
    {
        std::lock_guard<std::mutex> lk(shared->mx);
        RecoveryJob& j = shared->slots[i].job;
        j.remove = true;
        j.frames.clear();
        shared->start(i);
    }
    shared->wake.notify_one();
}

void RecoveryWriter::giveUp(int i)
{
    std::lock_guard<std::mutex> lk(shared->mx);
    shared->slots[i].queued = false;
}

void RecoveryWriter::finish()
{
    std::unique_lock<std::mutex> lk(shared->mx);
    shared->waitIdle(lk);
}

bool RecoveryWriter::takeResult(int i, bool& ok, uint32_t& edits)
{
    std::lock_guard<std::mutex> lk(shared->mx);
    WriterSlot& s = shared->slots[i];
    if (!s.newResult)
        return false;
    s.newResult = false;
    ok = s.resultOk;
    edits = s.resultEdits;
    return true;
}

bool RecoveryWriter::writeNow(int i, const RecoveryJob& job, std::string& where)
{
    std::unique_lock<std::mutex> lk(shared->mx);
    shared->waitIdle(lk);
    bool ok = writeRecovery(job, shared->slots[i].file, where);
    int e = errno;
    shared->slots[i].placed = shared->slots[i].file.path;
    lk.unlock();
    errno = e;
    return ok;
}

void RecoveryWriter::remove(int i)
{
    std::unique_lock<std::mutex> lk(shared->mx);
    shared->slots[i].queued = false;
    shared->waitIdle(lk);
    RecoveryFile& f = shared->slots[i].file;
    if (!f.path.empty())
        ::unlink(f.path.c_str());
    forget(f);
    shared->slots[i].placed.clear();
}

std::string RecoveryWriter::placedPath(int i)
{
    std::lock_guard<std::mutex> lk(shared->mx);
    return shared->slots[i].placed;
}

RecoveryKept RecoveryWriter::kept(int i)
{
    std::unique_lock<std::mutex> lk(shared->mx);
    shared->waitIdle(lk);
    const RecoveryFile& f = shared->slots[i].file;
    return RecoveryKept{f.path, f.edits};
}

void RecoveryWriter::reset()
{
    std::unique_lock<std::mutex> lk(shared->mx);
    shared->slots[0].queued = shared->slots[1].queued = false;
    shared->waitIdle(lk);
    for (WriterSlot& s : shared->slots) {
        forget(s.file);
        s.file.edits = 0;
        s.placed.clear();
    }
}

void setFaulted(bool on) { faulted.store(on); }

#include "replace.h"
#include "fileopen.h"
#include "path.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- the guard: temporary files an ending signal removes ----

// A few temporary files may be under way at once (the editor's save and its
// recovery writer). Each slot holds a name in a fixed buffer the handler can
// read once the slot is armed.
const int GUARD_SLOTS = 4;
struct GuardSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
    char name[PATH_MAX + 1];
};
GuardSlot guards[GUARD_SLOTS];

extern "C" void removeTempsAndEnd(int sig)
{
    for (GuardSlot& g : guards)
        if (g.state.load() == 2)
            ::unlink(g.name);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, and ends the run, once the handler returns
}

// Catch every ending signal that would otherwise end the program at once;
// one the program catches or ignores is its own.
void installGuard(const SignalList& sigs)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = removeTempsAndEnd;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < sigs.count; ++i)
        sigaddset(&sa.sa_mask, sigs.sig[i]);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < sigs.count; ++i) {
        struct sigaction old;
        if (::sigaction(sigs.sig[i], nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
            ::sigaction(sigs.sig[i], &sa, nullptr);
    }
}

// Arm a free slot with the name; more files at once than the slots, or a
// name too long for one, go unguarded.
void claimSlot(const std::string& name)
{
    if (name.size() > PATH_MAX)
        return;
    for (GuardSlot& g : guards) {
        int free = 0;
        if (g.state.compare_exchange_strong(free, 1)) {
            std::memcpy(g.name, name.c_str(), name.size() + 1);
            g.state.store(2);
            return;
        }
    }
}

void releaseSlot(const std::string& name)
{
    // Only an armed slot's name is whole; only its owner disarms it.
    for (GuardSlot& g : guards) {
        int armed = 2;
        if (g.state.load() == 2 && std::strcmp(g.name, name.c_str()) == 0 && g.state.compare_exchange_strong(armed, 0))
            return;
    }
}

// Make a fresh file ".NAME.XXXXXX" beside `target`, mode 0600, closed on
// exec (a program started meanwhile must not hold it, nor a lock taken on
// it), and guarded from the moment it exists: the ending signals wait while
// it is made and named in its slot. The descriptor, or -1 with errno.
int makeGuardedTemp(const std::string& target, std::string& tmp)
{
    // Once a run: after the first time every ending signal is guarded or the
    // program's own, so doing it again would change nothing.
    static const SignalList sigs = endingSignals(SIGNALS_ALL);
    static const bool guarded = (installGuard(sigs), true);
    (void)guarded;
    PathParts p = splitPath(target);
    // NAME cut so that the whole stays a valid file name even when the
    // target's own name is as long as one can be.
    std::string base = (p.name + p.ext).substr(0, NAME_MAX - 8);
    std::string tmpl = p.dir + "." + base + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    sigset_t block, old;
    sigemptyset(&block);
    for (int i = 0; i < sigs.count; ++i)
        if (!isFaultSignal(sigs.sig[i]))
            sigaddset(&block, sigs.sig[i]);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    int saved = errno;
    if (fd >= 0) {
        tmp.assign(buf.data());
        claimSlot(tmp);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return fd;
}

// Remove the temporary file and its guard; errno is kept.
void dropTemp(Replacement& r)
{
    int saved = errno;
    if (r.fd >= 0) {
        ::close(r.fd);
        r.fd = -1;
    }
    if (!r.temp.empty()) {
        if (::unlink(r.temp.c_str()) != 0) {
            r.left = r.temp;
            r.leftErr = errno;
        }
        releaseSlot(r.temp);
        r.temp.clear();
    }
    r.state = REPLACE_IDLE;
    errno = saved;
}

// The permission bits of a new file: 0666 under the process umask.
mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Give the file open as `fd` the group of `old` (any member of the group may
// set it) and, as root, its owner as well. Failing to set the owner is no
// error. False with errno when the group cannot be set.
bool keepOwner(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_gid == old.st_gid && (::geteuid() != 0 || now.st_uid == old.st_uid))
        return true;
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    return ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

}  // namespace

bool flushesFile(const Replacement& r) { return r.kind != REPLACE_OUTPUT || r.existed; }

std::string followLinks(const std::string& name)
{
    std::string p = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size())
            return p;
        std::string dest(to.data(), static_cast<size_t>(n));
        p = dest[0] == '/' ? dest : dirOf(p) + dest;
    }
    return p;  // a loop: the stat or open that follows reports it
}

bool syncFile(int fd) { return ::fsync(fd) == 0; }

void startWriteBack(int fd, long long offset, long long len)
{
#ifdef __linux__
    ::sync_file_range(fd, offset, len, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)len;
#endif
}

void syncDirOf(const std::string& path)
{
    std::string dir = dirOf(path);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool replaceBegin(Replacement& r, const std::string& name, ReplaceKind kind, const struct stat* input)
{
    r = Replacement();
    r.kind = kind;
    r.target = kind == REPLACE_RECOVERY ? name : followLinks(name);
    r.dir = dirOf(r.target);
    struct stat& st = r.old;
    r.existed = kind != REPLACE_RECOVERY && ::stat(r.target.c_str(), &st) == 0;
    if (!r.existed && kind != REPLACE_RECOVERY && errno != ENOENT) {
        r.refused = REFUSED_STAT;
        return false;
    }
    if (r.existed) {
        if (input && st.st_dev == input->st_dev && st.st_ino == input->st_ino &&
            (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
            r.refused = REFUSED_INPUT;
            errno = EINVAL;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            r.refused = REFUSED_FOLDER;
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            if (kind == REPLACE_TAPE) {
                r.refused = REFUSED_NOT_REGULAR;
                errno = EINVAL;
                return false;
            }
            r.fd = openNoWait(r.target.c_str(), O_WRONLY | O_CLOEXEC);
            if (r.fd < 0) {
                r.refused = REFUSED_OPEN;
                return false;
            }
            r.state = REPLACE_DIRECT;
            return true;
        }
        // A file we may not write is not replaced behind its back, although
        // the folder would allow the rename.
        if (::faccessat(AT_FDCWD, r.target.c_str(), W_OK, AT_EACCESS) != 0) {
            r.refused = REFUSED_READ_ONLY;
            return false;
        }
        r.mode = st.st_mode & 07777;
        r.owner = st;
        r.ownerKnown = true;
    } else {
        r.mode = newFileMode();
    }
    r.fd = makeGuardedTemp(r.target, r.temp);
    if (r.fd < 0) {
        r.refused = REFUSED_NO_TEMP;
        return false;
    }
    r.state = REPLACE_OPEN;
    return true;
}

bool replaceFinish(Replacement& r)
{
    if (r.state == REPLACE_FINISHED || r.state == REPLACE_DIRECT)
        return true;
    if (r.state != REPLACE_OPEN) {
        errno = EBADF;
        return false;
    }
    // The owner and group first: fchown may clear the set-id bits that
    // fchmod then gives back, and a narrowed mode replaces the one asked for.
    mode_t mode = r.mode;
    if (r.ownerKnown && !keepOwner(r.fd, r.owner)) {
        r.groupLost = true;
        r.groupErr = errno;
        mode &= 0700;
        r.mode = mode;
    }
    bool ok = ::fchmod(r.fd, mode) == 0 && (!flushesFile(r) || ::fsync(r.fd) == 0);
    int e = errno;
    if (!r.keepOpen) {
        if (::close(r.fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        r.fd = -1;
    }
    if (!ok) {
        errno = e;
        dropTemp(r);
        return false;
    }
    r.state = REPLACE_FINISHED;
    return true;
}

bool replaceCommit(Replacement& r)
{
    if (r.state == REPLACE_DIRECT) {
        int fd = r.fd;
        r.fd = -1;
        r.state = REPLACE_IDLE;
        return ::close(fd) == 0;
    }
    if (!replaceFinish(r))
        return false;
    if (::rename(r.temp.c_str(), r.target.c_str()) != 0) {
        dropTemp(r);
        return false;
    }
    releaseSlot(r.temp);
    r.temp.clear();
    r.state = REPLACE_IDLE;
    if (r.kind != REPLACE_OUTPUT)
        syncDirOf(r.target);
    return true;
}

bool replacePlace(Replacement& r, const std::string& name)
{
    if (!replaceFinish(r))
        return false;
    bool placed = ::renameat2(AT_FDCWD, r.temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!placed && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a hard link refuses a taken
        // name too.
        if (::link(r.temp.c_str(), name.c_str()) == 0) {
            ::unlink(r.temp.c_str());
            placed = true;
        } else if (errno != EEXIST && (errno == EPERM || errno == EOPNOTSUPP)) {
            // Nor hard links: a rename where nothing stands, looked at first.
            struct stat st;
            if (::lstat(name.c_str(), &st) == 0)
                errno = EEXIST;
            else
                placed = ::rename(r.temp.c_str(), name.c_str()) == 0;
        }
    }
    if (!placed) {
        if (errno == EEXIST)
            return false;
        dropTemp(r);
        return false;
    }
    releaseSlot(r.temp);
    r.temp.clear();
    r.target = name;
    r.state = REPLACE_IDLE;
    syncDirOf(name);
    return true;
}

void replaceAbandon(Replacement& r)
{
    if (r.state == REPLACE_IDLE)
        return;
    dropTemp(r);
}

// A preloaded library that makes one chosen file-system call fail, for
// proving that a program that rewrites a file loses nothing when the disk
// misbehaves.
//
// Only calls that concern the directory FAULT_DIR count: opens and creations
// of paths under it, unlinks and renames of such paths, and writes, syncs and
// closes of descriptors (or streams) opened on them. The terminal, the
// program's own files and the C library's private files are left alone.
//
// Environment:
//   FAULT_DIR    absolute directory whose files are of interest (required)
//   FAULT_N      the counted call that fails, from 1; unset or 0: none fails.
//                A list such as "3,9" makes each of those calls fail.
//   FAULT_ERRNO  ENOSPC, EIO, EACCES, EPERM, EINVAL, ENOSYS, EXDEV, EBUSY,
//                EROFS, EMLINK or EOPNOTSUPP (default EIO)
//   FAULT_CALLS  functions every call of which fails, each with its error:
//                "link:EPERM,renameat2:EINVAL" stands for a file system
//                without hard links or that rename (still counted and logged)
//   FAULT_LOG    file to which each counted call is appended as "N op path"
//
// The ops, as logged: open (open, openat, creat, fopen, mkstemp and kin),
// write (write, pwrite, writev, fwrite, fflush, fchmod, ftruncate), fsync
// (fsync, fdatasync), close (close, fclose), unlink (unlink, unlinkat,
// remove), rename (rename, renameat, renameat2), link (link, linkat).
//
// A failing open, write, fsync, unlink, rename or link does nothing and
// returns the error; a failing close still closes (as the kernel does) and
// returns it.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename F>
F real(F, const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#define REAL(fn) static auto real_##fn = real(&fn, #fn)

const int MAX_FD = 65536;
bool tracked[MAX_FD];
long counter = 0;

const char* faultDir()
{
    static const char* d = getenv("FAULT_DIR");
    return d && *d ? d : nullptr;
}

std::string absolute(int dirfd, const char* path)
{
    if (!path)
        return std::string();
    if (path[0] == '/')
        return path;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return path;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, base, sizeof base - 1);
        if (n < 0)
            return path;
        base[n] = '\0';
    }
    return std::string(base) + "/" + path;
}

bool underDir(int dirfd, const char* path)
{
    const char* d = faultDir();
    if (!d || !path)
        return false;
    std::string a = absolute(dirfd, path);
    size_t n = strlen(d);
    return a.compare(0, n, d) == 0 && (a.size() == n || a[n] == '/');
}

bool fdOfInterest(int fd) { return fd >= 0 && fd < MAX_FD && tracked[fd]; }

void track(int fd, bool on)
{
    if (fd >= 0 && fd < MAX_FD)
        tracked[fd] = on;
}

void logCall(const char* op, const std::string& what)
{
    const char* log = getenv("FAULT_LOG");
    if (!log || !*log)
        return;
    static auto real_open = real(&open, "open");
    static auto real_write = real(&write, "write");
    static auto real_close = real(&close, "close");
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string line = std::to_string(counter) + " " + op + " " + what + "\n";
    ssize_t ignored = real_write(fd, line.data(), line.size());
    (void)ignored;
    real_close(fd);
}

// The error named `name` (ENOSPC, EIO, EACCES, EPERM, EINVAL, ...); 0 for
// a name not known here.
int errnoNamed(const char* name, size_t len)
{
    static const struct {
        const char* name;
        int code;
    } NAMES[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},        {"EPERM", EPERM},
                 {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EXDEV", EXDEV},          {"EBUSY", EBUSY},
                 {"EROFS", EROFS},   {"EMLINK", EMLINK}, {"EOPNOTSUPP", EOPNOTSUPP}};
    for (const auto& e : NAMES)
        if (strlen(e.name) == len && strncmp(e.name, name, len) == 0)
            return e.code;
    return 0;
}

// The error with which every call of the function `fn` fails, from the list
// FAULT_CALLS ("link:EPERM,renameat2:EINVAL"); 0 when it is not listed.
int alwaysFails(const char* fn)
{
    const char* l = getenv("FAULT_CALLS");
    size_t n = strlen(fn);
    while (l && *l) {
        const char* colon = strchr(l, ':');
        if (!colon)
            return 0;
        const char* end = strchr(colon, ',');
        size_t elen = end ? static_cast<size_t>(end - colon - 1) : strlen(colon + 1);
        if (static_cast<size_t>(colon - l) == n && strncmp(l, fn, n) == 0)
            return errnoNamed(colon + 1, elen);
        l = end ? end + 1 : nullptr;
    }
    return 0;
}

// Count one call of interest, made through the function `fn`; true when
// this is one that fails (errno is then set to the chosen error).
bool shouldFail(const char* fn, const char* op, const std::string& what)
{
    ++counter;
    int saved = errno;
    logCall(op, what);
    errno = saved;
    if (int always = alwaysFails(fn)) {
        errno = always;
        return true;
    }
    const char* n = getenv("FAULT_N");
    bool listed = false;
    while (n && *n && !listed) {
        char* end;
        long v = strtol(n, &end, 10);
        if (end == n)
            break;
        listed = v == counter;
        n = *end == ',' ? end + 1 : end;
    }
    if (!listed)
        return false;
    const char* e = getenv("FAULT_ERRNO");
    int code = e ? errnoNamed(e, strlen(e)) : 0;
    errno = code ? code : EIO;
    return true;
}

std::string fdName(int fd) { return "fd " + std::to_string(fd); }

mode_t modeArg(int flags, va_list ap)
{
    if (flags & (O_CREAT | O_TMPFILE))
        return static_cast<mode_t>(va_arg(ap, int));
    return 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    REAL(open);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    bool interest = underDir(AT_FDCWD, path);
    if (interest && shouldFail("open", "open", absolute(AT_FDCWD, path)))
        return -1;
    int fd = real_open(path, flags, mode);
    if (interest)
        track(fd, true);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return open(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    REAL(openat);
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    bool interest = underDir(dirfd, path);
    if (interest && shouldFail("openat", "open", absolute(dirfd, path)))
        return -1;
    int fd = real_openat(dirfd, path, flags, mode);
    if (interest)
        track(fd, true);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openat(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return creat(path, mode); }

static int mkTemp(const char* name, int (*fn)(char*, int, int), char* tmpl, int a, int b)
{
    bool interest = underDir(AT_FDCWD, tmpl);
    if (interest && shouldFail(name, "open", std::string(name) + " " + absolute(AT_FDCWD, tmpl)))
        return -1;
    int fd = fn(tmpl, a, b);
    if (interest)
        track(fd, true);
    return fd;
}

// clang-format off
static int callMkstemp(char* t, int, int) { REAL(mkstemp); return real_mkstemp(t); }
static int callMkostemp(char* t, int fl, int) { REAL(mkostemp); return real_mkostemp(t, fl); }
static int callMkstemps(char* t, int sl, int) { REAL(mkstemps); return real_mkstemps(t, sl); }
static int callMkostemps(char* t, int sl, int fl) { REAL(mkostemps); return real_mkostemps(t, sl, fl); }
// clang-format on

int mkstemp(char* t) { return mkTemp("mkstemp", callMkstemp, t, 0, 0); }
int mkstemp64(char* t) { return mkstemp(t); }
int mkostemp(char* t, int flags) { return mkTemp("mkostemp", callMkostemp, t, flags, 0); }
int mkostemp64(char* t, int flags) { return mkostemp(t, flags); }
int mkstemps(char* t, int suffixlen) { return mkTemp("mkstemps", callMkstemps, t, suffixlen, 0); }
int mkostemps(char* t, int suffixlen, int flags) { return mkTemp("mkostemps", callMkostemps, t, suffixlen, flags); }

FILE* fopen(const char* path, const char* mode)
{
    REAL(fopen);
    bool interest = underDir(AT_FDCWD, path);
    if (interest && shouldFail("fopen", "open", absolute(AT_FDCWD, path)))
        return nullptr;
    FILE* f = real_fopen(path, mode);
    if (interest && f)
        track(fileno(f), true);
    return f;
}
FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

ssize_t write(int fd, const void* buf, size_t n)
{
    REAL(write);
    if (fdOfInterest(fd) && shouldFail("write", "write", fdName(fd)))
        return -1;
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off)
{
    REAL(pwrite);
    if (fdOfInterest(fd) && shouldFail("pwrite", "write", fdName(fd)))
        return -1;
    return real_pwrite(fd, buf, n, off);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

ssize_t writev(int fd, const struct iovec* iov, int cnt)
{
    REAL(writev);
    if (fdOfInterest(fd) && shouldFail("writev", "write", fdName(fd)))
        return -1;
    return real_writev(fd, iov, cnt);
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* f)
{
    REAL(fwrite);
    if (fdOfInterest(fileno(f)) && shouldFail("fwrite", "write", "stream " + fdName(fileno(f)))) {
        int saved = errno;
        // Mark the stream as failed, as a real write error would.
        f->_flags |= 0x20;  // _IO_ERR_SEEN
        errno = saved;
        return 0;
    }
    return real_fwrite(buf, size, n, f);
}

int fflush(FILE* f)
{
    REAL(fflush);
    if (f && fdOfInterest(fileno(f)) && shouldFail("fflush", "write", "flush " + fdName(fileno(f)))) {
        int saved = errno;
        f->_flags |= 0x20;
        errno = saved;
        return EOF;
    }
    return real_fflush(f);
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    if (fdOfInterest(fd) && shouldFail("fchmod", "write", "fchmod " + fdName(fd)))
        return -1;
    return real_fchmod(fd, mode);
}

int ftruncate(int fd, off_t len)
{
    REAL(ftruncate);
    if (fdOfInterest(fd) && shouldFail("ftruncate", "write", "ftruncate " + fdName(fd)))
        return -1;
    return real_ftruncate(fd, len);
}
int ftruncate64(int fd, off_t len) { return ftruncate(fd, len); }

int fsync(int fd)
{
    REAL(fsync);
    if (fdOfInterest(fd) && shouldFail("fsync", "fsync", fdName(fd)))
        return -1;
    return real_fsync(fd);
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    if (fdOfInterest(fd) && shouldFail("fdatasync", "fsync", fdName(fd)))
        return -1;
    return real_fdatasync(fd);
}

int close(int fd)
{
    REAL(close);
    if (!fdOfInterest(fd))
        return real_close(fd);
    track(fd, false);
    bool fail = shouldFail("close", "close", fdName(fd));
    int saved = errno;
    int r = real_close(fd);
    if (fail) {
        errno = saved;
        return -1;
    }
    return r;
}

int fclose(FILE* f)
{
    REAL(fclose);
    int fd = fileno(f);
    if (!fdOfInterest(fd))
        return real_fclose(f);
    track(fd, false);
    bool fail = shouldFail("fclose", "close", "stream " + fdName(fd));
    int saved = errno;
    int r = real_fclose(f);
    if (fail) {
        errno = saved;
        return EOF;
    }
    return r;
}

int unlink(const char* path)
{
    REAL(unlink);
    if (underDir(AT_FDCWD, path) && shouldFail("unlink", "unlink", absolute(AT_FDCWD, path)))
        return -1;
    return real_unlink(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    REAL(unlinkat);
    if (underDir(dirfd, path) && shouldFail("unlinkat", "unlink", absolute(dirfd, path)))
        return -1;
    return real_unlinkat(dirfd, path, flags);
}

int remove(const char* path)
{
    REAL(remove);
    if (underDir(AT_FDCWD, path) && shouldFail("remove", "unlink", absolute(AT_FDCWD, path)))
        return -1;
    return real_remove(path);
}

int rename(const char* from, const char* to)
{
    REAL(rename);
    if ((underDir(AT_FDCWD, from) || underDir(AT_FDCWD, to)) &&
        shouldFail("rename", "rename", absolute(AT_FDCWD, from) + " -> " + absolute(AT_FDCWD, to)))
        return -1;
    return real_rename(from, to);
}

int renameat(int fd1, const char* from, int fd2, const char* to)
{
    REAL(renameat);
    if ((underDir(fd1, from) || underDir(fd2, to)) &&
        shouldFail("renameat", "rename", absolute(fd1, from) + " -> " + absolute(fd2, to)))
        return -1;
    return real_renameat(fd1, from, fd2, to);
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags)
{
    REAL(renameat2);
    if ((underDir(fd1, from) || underDir(fd2, to)) &&
        shouldFail("renameat2", "rename", absolute(fd1, from) + " -> " + absolute(fd2, to)))
        return -1;
    return real_renameat2(fd1, from, fd2, to, flags);
}

int link(const char* from, const char* to)
{
    REAL(link);
    if ((underDir(AT_FDCWD, from) || underDir(AT_FDCWD, to)) &&
        shouldFail("link", "link", absolute(AT_FDCWD, from) + " -> " + absolute(AT_FDCWD, to)))
        return -1;
    return real_link(from, to);
}

int linkat(int fd1, const char* from, int fd2, const char* to, int flags)
{
    REAL(linkat);
    if ((underDir(fd1, from) || underDir(fd2, to)) &&
        shouldFail("linkat", "link", absolute(fd1, from) + " -> " + absolute(fd2, to)))
        return -1;
    return real_linkat(fd1, from, fd2, to, flags);
}

}  // extern "C"

#include "tempfile.h"
#include "fileopen.h"
#include "path.h"
#include "replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int createTempBeside(const std::string& target, std::string& tmpName)
{
    PathParts p = splitPath(target);
    // ".NAME.XXXXXX", with NAME cut so that the whole stays a valid file
    // name even when the target's own name is as long as one can be.
    std::string base = (p.name + p.ext).substr(0, NAME_MAX - 8);
    std::string tmpl = p.dir + "." + base + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // Close-on-exec: a program started meanwhile (the help viewer) must not
    // hold the file, nor a lock taken on it.
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    tmpName.assign(buf.data());
    return fd;
}

mode_t replacementMode(const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool keepOwner(int fd, const struct stat& old, mode_t mode)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_gid == old.st_gid && (::geteuid() != 0 || now.st_uid == old.st_uid))
        return true;
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        return true;
    int e = errno;
    ::fchmod(fd, mode & 0700);
    errno = e;
    return false;
}

TempResult writeTempFile(const std::string& target, const void* data, size_t len, mode_t mode, std::string& tmpName,
                         bool* groupLost)
{
    int fd = createTempBeside(target, tmpName);
    if (fd < 0)
        return TEMP_CREATE_FAILED;
    // The owner and group first: fchown may clear the set-id bits that fchmod
    // then gives back, and a narrowed mode replaces the one asked for.
    struct stat old;
    bool lost = ::stat(target.c_str(), &old) == 0 && !keepOwner(fd, old, mode);
    int lostWhy = errno;
    if (groupLost)
        *groupLost = lost;
    if (lost)
        mode &= 0700;
    bool ok = writeAll(fd, data, len) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmpName.c_str());
        errno = saved;
        return TEMP_WRITE_FAILED;
    }
    if (lost)
        errno = lostWhy;
    return TEMP_OK;
}

TempResult replaceFile(const std::string& target, const void* data, size_t len)
{
    std::string tmpName;
    TempResult r = writeTempFile(target, data, len, replacementMode(target), tmpName);
    if (r != TEMP_OK)
        return r;
    if (::rename(tmpName.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmpName.c_str());
        errno = saved;
        return TEMP_RENAME_FAILED;
    }
    syncDirOf(target);
    return TEMP_OK;
}

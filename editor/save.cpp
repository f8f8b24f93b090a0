// Writing buffers to disk: the save on quitting, and the recovery files
// written when the terminal goes away or the editor is told to end.
//
// A save never leaves a half-written tape under its name: the frames go to a
// temporary file beside the target, which is written, flushed to disk and
// closed first; then the file being replaced becomes NAME.BAK as well, and
// then the temporary file takes the name.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "path.h"
#include "tempfile.h"
#include "vesk.h"

namespace {

// NAME with its extension replaced by ".BAK" (appended when it has none).
// A backup that is itself saved gets its own: deck.BAK keeps deck.BAK.BAK.
std::string backupName(const std::string& name)
{
    PathParts p = splitPath(name);
    p.ext = ".BAK";
    std::string bak = joinPath(p);
    return bak == name ? name + ".BAK" : bak;
}

void renameFailed(const std::string& from, const std::string& to, const std::string& tmp)
{
    int e = errno;
    fprintf(stderr, "Could not rename %s to %s: %s\nThe new frames are kept in %s\n",
            from.c_str(), to.c_str(), strerror(e), tmp.c_str());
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
    if (!linkBeside(target, tmp, second)) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return BACKUP_FAILED;
        return ::rename(target.c_str(), bak.c_str()) == 0 ? BACKUP_RENAMED : BACKUP_FAILED;
    }
    if (::rename(second.c_str(), bak.c_str()) != 0) {
        int e = errno;
        ::unlink(second.c_str());
        errno = e;
        return BACKUP_FAILED;
    }
    return BACKUP_LINKED;
}

// Write the frames under `target`, keeping a file already there as its
// backup. Returns 1 when saved, -1 when not (reported on the error stream).
int16_t writeBuffer(const uint8_t* data, size_t len, const std::string& name)
{
    // Through a symbolic link, save the tape it names (its backup beside it):
    // renaming over the link would put a regular file in its place and leave
    // that tape as it was.
    std::string target = name;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(name.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(stderr, "Not saved: %s is not a regular file\n", target.c_str());
        return -1;
    }
    std::string tmp;
    switch (writeTempFile(target, data, len, replacementMode(target), tmp)) {
    case TEMP_OK: break;
    case TEMP_CREATE_FAILED: fputs("Error opening temp file\n", stderr); return -1;
    default: fputs("Error writing temp file\n", stderr); return -1;
    }
    BackupKind kept = BACKUP_NONE;
    if (exists) {
        std::string bak = backupName(target);
        kept = makeBackup(target, bak, tmp);
        if (kept == BACKUP_FAILED) {
            renameFailed(target, bak, tmp);
            return -1;
        }
    }
    // With the backup a second name, the name still holds the previous tape
    // here, and this rename replaces it in one step.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        renameFailed(tmp, target, tmp);
        if (kept == BACKUP_RENAMED)
            fprintf(stderr, "The previous version is %s\n", backupName(target).c_str());
        return -1;
    }
    syncDirOf(target);
    printf("Wrote %ld bytes to %s\n", static_cast<long>(len), target.c_str());
    fflush(stdout);
    return 1;
}

}  // namespace

int16_t save(int16_t i)
{
    const EditBuffer& b = bufArray[i];
    if (!b.bufExist)
        return 0;
    std::string target = b.bufPath;
    printf("\nSave changes to buffer %d (%s)?", i, target.empty() ? "no name" : target.c_str());
    fflush(stdout);
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        // An extended key is its scan code too; neither answers.
        if (k == 0 && takeKey() < 0)
            return -1;
        k = k ? std::tolower(k) : 0;
        if (k == 'n')
            return 0;
        if (k == 'y')
            break;
        beep();
    }
    while (target.empty()) {
        printf("\nSpecify file name: ");
        fflush(stdout);
        if (!con()->readWord(target)) {
            // The input has ended, most likely with the terminal: keep the
            // frames in recovery files as on any other hangup.
            fprintf(stderr, "\nNo file name given: buffer %d not saved\n", i);
            hangup();
            return -1;
        }
    }
    return writeBuffer(b.bufPtr, static_cast<size_t>(b.bufEnd - b.bufPtr), target);
}

namespace {

// Create a recovery file named `base`, or base.1, base.2, ... when taken.
int createRecovery(const std::string& base, std::string& name)
{
    for (int n = 0; n < 1000; ++n) {
        name = n ? base + "." + std::to_string(n) : base;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The report line of one buffer's recovery file.
std::string recoveryLine(int i, const std::string& name, bool ok, int err)
{
    std::string s = "vesk: buffer " + std::to_string(i);
    if (ok)
        return s + " saved in " + name + "\n";
    return s + " not recovered: " + name + ": " + strerror(err) + "\n";
}

}  // namespace

void hangup()
{
    if (progDone)
        return;
    std::vector<std::string> report;
    for (int i = 0; i < 2; ++i) {
        const EditBuffer& b = bufArray[i];
        if (!b.bufExist)
            continue;
        std::string base = b.bufPath[0] ? std::string(b.bufPath) + ".save" : "vesk.save";
        std::string name;
        int fd = createRecovery(base, name);
        bool ok = fd >= 0;
        int e = errno;
        if (ok) {
            ok = writeAll(fd, b.bufPtr, static_cast<size_t>(b.bufEnd - b.bufPtr)) && ::fsync(fd) == 0;
            e = errno;
            if (::close(fd) != 0 && ok) {
                ok = false;
                e = errno;
            }
            if (!ok)
                ::unlink(name.c_str());
        }
        report.push_back(recoveryLine(i, name, ok, e));
    }
    endProg(1);
    if (!con()->isSuspended())
        con()->suspend();
    for (const std::string& s : report)
        fputs(s.c_str(), stderr);
}

// Backups: the file a save replaces keeps NAME.BAK as a second name (or,
// where the file system has no hard links, takes it), and names that fit.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "backup.h"
#include "path.h"
#include "prompt.h"
#include "vesk.h"

namespace {

std::string shown(const std::string& s) { return shownName(s); }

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

}  // namespace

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

namespace {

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

}  // namespace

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

void resetBackups() { madeBackups.clear(); }

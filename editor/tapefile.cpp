// The tape on disk as the editor holds it: reading a slot's tape, the lock
// on a tape open by name, what was seen of the file at load and save, and
// the checks a save makes against it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "filelock.h"
#include "path.h"
#include "tapefile.h"
#include "vesk.h"

namespace {

// Another slot already holds this very file open (vesk t.PT t.PT).
bool heldByOtherSlot(int16_t i, const struct stat& st)
{
    const EditBuffer& o = bufArray[1 - i];
    return o.bufExist && o.bufFile && o.bufSeen.known && o.bufSeen.dev == st.st_dev && o.bufSeen.ino == st.st_ino;
}

// What the editor knows of the file it read or wrote: to see later whether
// the file under that name is still that one.
void recordSeen(FileSeen& s, const struct stat& st)
{
    s.known = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.mode = st.st_mode & 07777;
}

// 100000 as "100,000".
std::string grouped(long long n)
{
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return s;
}

// A tape that cannot be loaded: its name, shown safely, and why.
std::string failed(const std::string& path, const std::string& why) { return shownName(path) + ": " + why + "\n"; }

}  // namespace

std::string loadTape(int16_t i, const std::string& path, size_t& len)
{
    EditBuffer& b = bufArray[i];
    len = 0;
    bool named = true;
    bool lockedElsewhere = false;
    FILE* f = std::fopen(path.c_str(), "r+be");
    if (!f) {
        if (!pathExists(path)) {
            // A new tape: empty, and saved under its name without asking.
            std::memcpy(b.bufPath, path.c_str(), path.size() + 1);
            addNote(rowName(shownName(path), CON_COLS - 10) + ": new tape");
            return "";
        }
        // A tape we may not write (an archive master): its frames, without
        // its name, so a save can never touch it.
        f = std::fopen(path.c_str(), "rbe");
        if (!f)
            return failed(path, std::strerror(errno));
        named = false;
    }
    struct stat st;
    if (::fstat(fileno(f), &st) != 0) {
        int e = errno;
        std::fclose(f);
        return failed(path, std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        std::fclose(f);
        return failed(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    // An editor holds a lock on each tape it has open by name. One that is
    // held by another editor is opened as a read-only tape is: its frames
    // without its name. Where the file system has no locks, we go without.
    if (named && !heldByOtherSlot(i, st) && takeLock(fileno(f)) == FILE_LOCK_HELD) {
        named = false;
        lockedElsewhere = true;
    }
    if (st.st_size > MAX_TAPE_FRAMES) {
        std::fclose(f);
        return failed(path, "too large (" + grouped(st.st_size) + " frames; at most " + grouped(MAX_TAPE_FRAMES) + ")");
    }
    len = static_cast<size_t>(st.st_size);
    if (len > 0 && std::fread(b.bufPtr, len, 1, f) != 1) {
        int e = std::ferror(f) ? errno : 0;
        std::fclose(f);
        len = 0;
        return failed(path, e ? std::strerror(e) : "shorter than its size (changed while it was read)");
    }
    recordSeen(b.bufSeen, st);
    if (named) {
        std::memcpy(b.bufPath, path.c_str(), path.size() + 1);
        b.bufFile = f;
    } else {
        std::fclose(f);
        std::memcpy(b.bufOrigin, path.c_str(), path.size() + 1);
        std::string why =
            lockedElsewhere ? " is open in another editor; opened read-only" : " is read-only: saving asks for a name";
        addNote(rowName(shownName(path), CON_COLS - why.size()) + why);
    }
    return "";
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
    takeLock(fileno(f));  // none where the file system has no locks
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

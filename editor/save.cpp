// Saving a buffer on quitting: the checks, the backup, the rename and taking
// the new file.
//
// A save never leaves a half-written tape under its name: the frames go to a
// temporary file beside the target (replace.h), which is written, flushed to
// disk and closed first; then the file being replaced becomes NAME.BAK as
// well, and then the temporary file takes the name.
//
// A save never loses the buffer either. When it fails, the reason is shown
// and the name prompt comes again; an empty answer, the end of the input or
// a second failure puts the frames in a recovery file, whose path is shown.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "backup.h"
#include "fileopen.h"
#include "path.h"
#include "prompt.h"
#include "recovery.h"
#include "replace.h"
#include "save.h"
#include "tapefile.h"
#include "vesk.h"

namespace {

const char HINT[] = "(Enter alone: keep the frames in a recovery file)";

std::string shown(const std::string& s) { return shownName(s); }

// ---- saving ----

std::string folderOf(const std::string& path)
{
    std::string d = dirOf(path);
    return d.empty() ? "." : d;
}

// The file a save under `name` writes (through a symbolic link, the tape
// it names), and whether one is there already: false, with the reason on
// the error stream, when it may not be replaced.
bool checkTarget(const std::string& name, std::string& target, bool& exists)
{
    // Through a symbolic link, save the tape it names (its backup beside it)
    // and the link stays a link; a link to a missing file makes that file.
    target = followLinks(name);
    struct stat st;
    exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fail("Not saved: %s is not a regular file\n", shown(target).c_str());
        return false;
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
        return false;
    }
    return true;
}

// Begin replacing `target` through a temporary file beside it: false, with
// the reason on the error stream, when none can be made or the file may not
// be replaced.
bool beginSave(const std::string& target, Replacement& r)
{
    if (replaceBegin(r, target, REPLACE_TAPE))
        return true;
    if (r.refused == REFUSED_NO_TEMP)
        fail("Error opening temp file in %s: %s\n", shown(folderOf(target)).c_str(), strerror(errno));
    else if (r.refused == REFUSED_FOLDER || r.refused == REFUSED_NOT_REGULAR)
        fail("Not saved: %s is not a regular file\n", shown(target).c_str());
    else
        fail("Not saved: %s: %s\n", shown(target).c_str(), strerror(errno));
    return false;
}

// Give up the temporary file of a save that cannot go on: the buffer still
// holds the frames and the prompt follows. One that stays is named.
void dropSave(Replacement& r)
{
    replaceAbandon(r);
    if (!r.left.empty())
        fail("The new frames are also in %s\n", shown(r.left).c_str());
}

// Whether the save of slot `b` under `name` needs a name typed first: the
// slot has none, or the tape under its name is not the one read (another
// program or user wrote it since) and replacing it was not agreed to. 1 to
// ask, 0 not, -1 when the input ended.
int needsName(const EditBuffer& b, const std::string& name)
{
    if (name.empty())
        return 1;
    if (!changedOnDisk(b))
        return 0;
    printOut(true, "\n%s changed on disk since it was read. Replace it? (y/n)", shown(name).c_str());
    int a = yesNo(true);
    if (a < 0)
        return -1;
    return a != 1;
}

// Ask for the name to save slot i under until one is given that it may
// write: 1 with `name`; 0 when none was (the frames are then in a recovery
// file, named on the error stream); -1 when the input ended.
int askName(int16_t i, const EditBuffer& b, std::string& name)
{
    for (;;) {
        printOut(false, "\n%s\nSpecify file name: ", HINT);  // the answer's Enter ends it
        int got = readName(name);
        if (got < 0) {
            fail("No file name given: buffer %d not saved\n", i);
            return -1;
        }
        if (got == 0) {
            fail("%s", recoverSlot(i).c_str());
            setSavingSlot(-1);
            return 0;
        }
        if (!mayNotWrite(b, name))
            return 1;
        printOut(false, "%s is read-only; give another name", shown(name).c_str());
    }
}

}  // namespace

// Write the frames under `name`, keeping a file already there as its
// backup. Returns 1 when saved, -1 when not, with the reason on the error
// stream: the path and the system's message. `target` becomes the file
// written (through a symbolic link, the tape it names).
int16_t writeBuffer(const uint8_t* data, size_t len, const std::string& name, std::string& target)
{
    bool exists;
    if (!checkTarget(name, target, exists))
        return -1;
    std::string bak;
    if (exists) {
        bak = backupName(target);
        if (bak.empty()) {
            fail("Not saved: no backup name beside %s is free\n", shown(target).c_str());
            return -1;
        }
    }
    Replacement r;
    if (!beginSave(target, r))
        return -1;
    // The temporary file complete and on disk first.
    if (!writeAll(r.fd, data, len) || !replaceFinish(r)) {
        fail("Error writing temp file for %s: %s\n", shown(target).c_str(), strerror(errno));
        dropSave(r);
        return -1;
    }
    if (r.groupLost)
        fail("%s: the group could not be kept (%s); only its owner may read it\n", shown(target).c_str(),
             strerror(r.groupErr));
    BackupKind kept = BACKUP_NONE;
    if (exists) {
        kept = makeBackup(target, bak, r.temp);
        if (kept == BACKUP_FAILED) {
            fail("Could not rename %s to %s: %s\n", shown(target).c_str(), shown(bak).c_str(), strerror(errno));
            dropSave(r);
            return -1;
        }
    }
    // With the backup a second name, the name still holds the previous tape
    // here, and this rename replaces it in one step.
    std::string tmp = r.temp;
    if (!replaceCommit(r)) {
        fail("Could not rename %s to %s: %s\n", shown(tmp).c_str(), shown(target).c_str(), strerror(errno));
        dropSave(r);
        // Without hard links the tape went to the backup name: it goes back.
        if (kept == BACKUP_RENAMED && ::rename(bak.c_str(), target.c_str()) != 0)
            fail("The previous version is %s\n", shown(bak).c_str());
        return -1;
    }
    printOut(false, "Wrote %ld bytes to %s\n", static_cast<long>(len), shown(target).c_str());
    return 1;
}

void resetSaving()
{
    resetBackups();
    resetRecovery();
    resetPrompts();
}

int16_t save(int16_t i)
{
    EditBuffer& b = bufArray[i];
    if (!b.bufExist)
        return 0;
    std::string name = b.bufPath;
    printOut(true, "\nSave changes to buffer %d (%s)?", i, name.empty() ? "no name" : shown(name).c_str());
    int a = yesNo(false);
    if (a < 0)
        return -1;
    if (a == 0) {
        declineRecovery(i);
        return 0;
    }
    setSavingSlot(i);
    int ask = needsName(b, name);
    if (ask < 0)
        return -1;
    int failures = 0;
    for (;;) {
        if (ask && askName(i, b, name) <= 0)
            return -1;
        std::string target;
        const SlotView v = slotView(i);
        int16_t r = writeBuffer(v.buffer, static_cast<size_t>(v.end - v.buffer), name, target);
        if (r > 0) {
            noteSaved(i);
            dropRecovery(i);
            if (b.bufPath[0] && name == b.bufPath)
                takeNewFile(b, target);
            setSavingSlot(-1);
            return failures ? -1 : 1;
        }
        if (++failures >= 2) {
            fail("%s", recoverSlot(i).c_str());
            setSavingSlot(-1);
            return -1;
        }
        ask = true;
    }
}

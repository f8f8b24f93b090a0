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

}  // namespace

// Write the frames under `name`, keeping a file already there as its
// backup. Returns 1 when saved, -1 when not, with the reason on the error
// stream: the path and the system's message. `target` becomes the file
// written (through a symbolic link, the tape it names).
int16_t writeBuffer(const uint8_t* data, size_t len, const std::string& name, std::string& target)
{
    // Through a symbolic link, save the tape it names (its backup beside it)
    // and the link stays a link; a link to a missing file makes that file.
    target = followLinks(name);
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fail("Not saved: %s is not a regular file\n", shown(target).c_str());
        return -1;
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
        return -1;
    }
    std::string bak;
    if (exists) {
        bak = backupName(target);
        if (bak.empty()) {
            fail("Not saved: no backup name beside %s is free\n", shown(target).c_str());
            return -1;
        }
    }
    Replacement r;
    if (!replaceBegin(r, target, REPLACE_TAPE)) {
        if (r.refused == REFUSED_NO_TEMP)
            fail("Error opening temp file in %s: %s\n", shown(folderOf(target)).c_str(), strerror(errno));
        else if (r.refused == REFUSED_FOLDER || r.refused == REFUSED_NOT_REGULAR)
            fail("Not saved: %s is not a regular file\n", shown(target).c_str());
        else
            fail("Not saved: %s: %s\n", shown(target).c_str(), strerror(errno));
        return -1;
    }
    // The buffer still holds the frames and the prompt follows: a temporary
    // file that cannot be used is removed, or named.
    auto dropTemp = [&r] {
        replaceAbandon(r);
        if (!r.left.empty())
            fail("The new frames are also in %s\n", shown(r.left).c_str());
    };
    // The temporary file complete and on disk first.
    if (!writeAll(r.fd, data, len) || !replaceFinish(r)) {
        fail("Error writing temp file for %s: %s\n", shown(target).c_str(), strerror(errno));
        dropTemp();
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
            dropTemp();
            return -1;
        }
    }
    // With the backup a second name, the name still holds the previous tape
    // here, and this rename replaces it in one step.
    std::string tmp = r.temp;
    if (!replaceCommit(r)) {
        fail("Could not rename %s to %s: %s\n", shown(tmp).c_str(), shown(target).c_str(), strerror(errno));
        if (!r.left.empty())
            fail("The new frames are also in %s\n", shown(r.left).c_str());
        // Without hard links the tape went to the backup name: it goes back.
        if (kept == BACKUP_RENAMED && ::rename(bak.c_str(), target.c_str()) != 0)
            fail("The previous version is %s\n", shown(bak).c_str());
        return -1;
    }
    printf("Wrote %ld bytes to %s\n", static_cast<long>(len), shown(target).c_str());
    fflush(stdout);
    lineOpen = false;
    return 1;
}

void resetSaving()
{
    resetBackups();
    resetRecovery();
    lineOpen = false;
}

int16_t save(int16_t i)
{
    EditBuffer& b = bufArray[i];
    if (!b.bufExist)
        return 0;
    std::string name = b.bufPath;
    printf("\nSave changes to buffer %d (%s)?", i, name.empty() ? "no name" : shown(name).c_str());
    fflush(stdout);
    lineOpen = true;
    int a = yesNo(false);
    if (a < 0)
        return -1;
    if (a == 0) {
        dropRecovery(i);
        recs[i].declined = true;
        return 0;
    }
    savingSlot = i;
    // The tape under its name is not the one read (another program or user
    // wrote it since): replacing it needs a yes, else another name.
    bool ask = name.empty();
    if (!ask && changedOnDisk(b)) {
        printf("\n%s changed on disk since it was read. Replace it? (y/n)", shown(name).c_str());
        fflush(stdout);
        lineOpen = true;
        a = yesNo(true);
        if (a < 0)
            return -1;
        ask = a != 1;
    }
    int failures = 0;
    for (;;) {
        if (ask) {
            printf("\n%s\nSpecify file name: ", HINT);
            fflush(stdout);
            lineOpen = false;  // the answer's Enter ends it
            int got = readName(name);
            if (got < 0) {
                fail("No file name given: buffer %d not saved\n", i);
                return -1;
            }
            if (got == 0) {
                fail("%s", recoverSlot(i).c_str());
                savingSlot = -1;
                return -1;
            }
            if (mayNotWrite(b, name)) {
                printf("%s is read-only; give another name", shown(name).c_str());
                fflush(stdout);
                continue;
            }
        }
        std::string target;
        int16_t r = writeBuffer(b.bufPtr, static_cast<size_t>(b.bufEnd - b.bufPtr), name, target);
        if (r > 0) {
            b.bufChanged = false;
            dropRecovery(i);
            if (b.bufPath[0] && name == b.bufPath)
                takeNewFile(b, target);
            savingSlot = -1;
            return failures ? -1 : 1;
        }
        if (++failures >= 2) {
            fail("%s", recoverSlot(i).c_str());
            savingSlot = -1;
            return -1;
        }
        ask = true;
    }
}

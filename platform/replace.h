// Replacing a file: the one way every program writes a file that may already
// hold something worth keeping (a converter's output, a dump, a tape, a
// recovery file).
//
// The new contents go to a temporary file beside the target, which takes
// the target's name only when they are complete, so the name holds the old
// contents or the new ones, never a part. A FIFO or a device has no contents
// to keep and is written directly.
//
// States of a Replacement, and the calls that may follow each:
//
//   IDLE     (a new Replacement, or after commit, place or abandon)
//              replaceBegin       -> OPEN, DIRECT, or IDLE when it fails
//   OPEN     the temporary file is open as `fd`; the caller writes it
//              replaceFinish      -> FINISHED, or IDLE when it fails
//              replaceCommit      -> IDLE (finishes first)
//              replacePlace       -> IDLE, or FINISHED when the name is taken
//              replaceAbandon     -> IDLE
//   FINISHED the temporary file is complete: mode, group and owner set,
//            flushed as the policy says, closed unless `keepOpen`
//              replaceCommit, replacePlace, replaceAbandon as above
//   DIRECT   `fd` is the FIFO or device itself
//              replaceCommit      -> IDLE (closes it)
//              replaceAbandon     -> IDLE (closes it)
//
// Every call that fails leaves no temporary file behind and errno telling
// why. From its creation until it takes its name or is removed, the
// temporary file is removed by any signal whose default action would end
// the program (the program then ends by that signal); a signal the program
// catches or ignores itself is left to the program.
//
// Symbolic links are followed to the file they name: that file is replaced
// and the link keeps pointing at it. A link to a file that does not exist
// makes that file; the link stays a link.
//
// Flushing to disk, by what is at stake:
//  - REPLACE_OUTPUT (converters, brasco): a new output is not flushed (after
//    a crash it may be missing or short, the input is unchanged and a rerun
//    makes it); an existing one is replaced by a file flushed before the
//    rename, so the name holds the old contents or the new, whole. The
//    folder is not flushed.
//  - REPLACE_TAPE (the editor's save, fendle): the file before the rename
//    and the folder after it, always: what is written is the user's work.
//  - REPLACE_RECOVERY (the editor's recovery files): as REPLACE_TAPE; the
//    target is used by its own name (no links followed, nothing refused),
//    and replacePlace puts the file where no file stands yet.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

enum ReplaceKind {
    REPLACE_OUTPUT,
    REPLACE_TAPE,
    REPLACE_RECOVERY,
};

enum ReplaceState {
    REPLACE_IDLE,
    REPLACE_OPEN,
    REPLACE_FINISHED,
    REPLACE_DIRECT,
};

// Why replaceBegin did not begin.
enum ReplaceRefusal {
    REFUSED_NONE,
    REFUSED_STAT,         // the target could not be looked at (errno)
    REFUSED_INPUT,        // the target is the input file itself
    REFUSED_FOLDER,       // the target is a folder (errno EISDIR)
    REFUSED_NOT_REGULAR,  // a FIFO or device where only a regular file will do
    REFUSED_READ_ONLY,    // an existing file the user may not write (errno)
    REFUSED_NO_TEMP,      // no temporary file can be made in `dir` (errno)
    REFUSED_OPEN,         // the FIFO or device could not be opened (errno)
};

struct Replacement {
    ReplaceKind kind = REPLACE_OUTPUT;
    ReplaceState state = REPLACE_IDLE;
    std::string target;    // the file replaced: the name given, links followed
    std::string dir;       // the folder of the temporary file ("" for the current one)
    std::string temp;      // the temporary file, "" when none
    int fd = -1;           // where the caller writes
    bool existed = false;  // a file stood under the target's name at begin
    struct stat old = {};  // that file, when it existed
    ReplaceRefusal refused = REFUSED_NONE;
    // Set by begin from the file replaced; the caller may change them before
    // finishing (a recovery file takes the mode and group of its tape).
    mode_t mode = 0;          // permission bits of the new file
    bool ownerKnown = false;  // give the new file `owner`'s group (and owner, as root)
    struct stat owner = {};
    bool keepOpen = false;  // finish and commit leave `fd` open for the caller
    // Set by finish: the group of `owner` could not be given (errno in
    // groupErr) and the mode was narrowed to the owner's bits.
    bool groupLost = false;
    int groupErr = 0;
    // A temporary file that a failure could not remove (errno in leftErr).
    std::string left;
    int leftErr = 0;
};

// Begin replacing `name`. `input`, when given, is the file being read: a
// target that is that file (a regular file or a FIFO) is refused. Refused
// too: a folder, an existing file the user may not write, and for
// REPLACE_TAPE a FIFO or a device. False with `refused` and errno saying
// why; `r.dir` names the folder where no temporary file could be made.
bool replaceBegin(Replacement& r, const std::string& name, ReplaceKind kind, const struct stat* input = nullptr);

// Complete the temporary file: owner and group, mode, the flush of the
// policy, and close it (unless keepOpen). On failure the file is removed.
bool replaceFinish(Replacement& r);

// Give the finished file the target's name, replacing what stood there,
// and flush the folder where the policy says so. A DIRECT target is
// closed. On failure the temporary file is removed and errno tells why.
bool replaceCommit(Replacement& r);

// Give the finished file the name `name` only where no file stands under
// it. False with EEXIST when the name is taken: the file is then kept for
// another name or replaceAbandon. Any other failure removes it.
bool replacePlace(Replacement& r, const std::string& name);

// Remove the temporary file (close a DIRECT target); errno is kept.
void replaceAbandon(Replacement& r);

// The file a name finally refers to through symbolic links; a link that
// points nowhere yet gives the name of the file it will point at.
std::string followLinks(const std::string& name);

// Flush a file, or the folder holding `path`, to disk. syncFile is fsync(2)
// alone, so a signal handler may call it.
bool syncFile(int fd);
void syncDirOf(const std::string& path);

// Set the disk writing `len` bytes of `fd` from `offset`, without waiting
// (where the system can; elsewhere nothing). A replaced output calls it as it
// goes, so the flush before its rename waits only for the last of it; what
// fails shows in that flush.
void startWriteBack(int fd, long long offset, long long len);

// Whether finishing `r` flushes the new file to disk (the flush policy above):
// a writer may then set the disk writing it as it goes (startWriteBack).
bool flushesFile(const Replacement& r);

// Temporary files for rewriting a file safely: the new contents go to a fresh
// file in the same directory as the target, are flushed to disk, and only then
// take the target's name by rename.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "fileopen.h"
#include "replace.h"

enum TempResult {
    TEMP_OK = 0,
    TEMP_CREATE_FAILED,  // no temporary file could be made; nothing was left behind
    TEMP_WRITE_FAILED,   // writing, flushing or closing failed; the temporary file was removed
    TEMP_RENAME_FAILED,  // the complete file could not take the target's name; it was removed
};

// Create a new empty file with a fresh name in the directory of `target`
// (mode 0600). Returns the open descriptor and sets tmpName, or -1 with errno.
int createTempBeside(const std::string& target, std::string& tmpName);

// Permission bits for a file that replaces `target`: those of the existing
// file, or 0666 under the process umask for a new one.
mode_t replacementMode(const std::string& target);

// Give the file open as `fd`, which is to replace the file described by
// `old`, that file's group (any member of the group may set it) and, when we
// are root, its owner as well. Failing to set the owner is no error. When
// the group cannot be set, the file's mode becomes `mode` narrowed to the
// owner's bits, so that nobody gains access through the wrong group, and the
// result is false with errno telling why.
bool keepOwner(int fd, const struct stat& old, mode_t mode);

// Write len bytes to a fresh temporary file beside `target`, give it `mode`
// and, when `target` exists, its owner and group (keepOwner), flush it to
// disk and close it. On TEMP_OK tmpName names the complete file, and
// *groupLost (when given) tells whether the group could not be kept (errno
// then tells why); on failure errno tells why and no temporary file remains.
TempResult writeTempFile(const std::string& target, const void* data, size_t len, mode_t mode, std::string& tmpName,
                         bool* groupLost = nullptr);

// Replace the contents of `target` safely: write len bytes to a temporary file
// beside it with the target's permission bits, flush it, rename it over the
// target and flush the directory. On any failure the target is as it was, no
// temporary file remains, and errno tells why. `target` must name the file
// itself, not a symbolic link to it (the rename would replace the link).
TempResult replaceFile(const std::string& target, const void* data, size_t len);

// Backups of a tape a save replaces, and the names that fit a folder entry.
#pragma once
#include <string>
#include <sys/types.h>

struct FileId {
    dev_t dev;
    ino_t ino;
};

// dir + stem + suffix, the stem cut (at a character boundary) so that the
// last component stays within the longest name a folder entry holds.
std::string fitName(const std::string& dir, const std::string& stem, const std::string& suffix);
// The backup name for `target`; "" when none is free.
std::string backupName(const std::string& target);

enum BackupKind { BACKUP_NONE, BACKUP_FAILED, BACKUP_LINKED, BACKUP_RENAMED };

// Give the file at `target` the backup name `bak` as well (`tmp` is the
// temporary file beside it that holds the new frames).
BackupKind makeBackup(const std::string& target, const std::string& bak, const std::string& tmp);
// Forget the backups this run has made (resetSaving).
void resetBackups();

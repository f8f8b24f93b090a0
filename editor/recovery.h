// Recovery files: their names and places, the slot being saved, and the
// line that reports a slot's file.
#pragma once
#include <string>
#include <vector>

// Slot i's save is under way (-1: none): at a hangup its frames are kept
// even when unchanged, since the user asked for them to be written.
void setSavingSlot(int i);
// Slot i's changes were declined on quitting: its file goes, and none is
// kept for it from here on.
void declineRecovery(int i);

// The folders a recovery file of the tape may go to, in order, each "" (the
// current folder) or ending in "/".
std::vector<std::string> recoveryDirs(const std::string& tape);
std::string recoveryStem(const std::string& tape);
std::string recoveryName(const std::string& dir, const std::string& stem, int n);
// Write slot i's recovery file now, on this thread, and give the line that
// reports it.
std::string recoverSlot(int i);
// Forget this run's recovery files and their account (resetSaving).
void resetRecovery();

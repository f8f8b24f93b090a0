// Recovery files: their names and places, the slot being saved, and the
// line that reports a slot's file.
#pragma once
#include <string>
#include <vector>

#include "vesk.h"

// Slot i's save is under way (-1: none): at a hangup its frames are kept
// even when unchanged, since the user asked for them to be written.
void setSavingSlot(int i);
// Slot i's changes were declined on quitting: its file goes, and none is
// kept for it from here on.
void declineRecovery(int i);
// Whether slot i's frames belong in a recovery file when the editor ends
// now: a buffer changed or being saved, its changes not declined. Reads
// plain state only, so a signal handler may ask.
bool recoveryWanted(int i);
// Slot i's recovery file of this run as the writer last left it, without
// waiting for it; "" when none.
std::string recoveryPlaced(int i);

// The tape a slot's recovery file is named after: its own name, or the
// read-only tape it was loaded from; "" for an unnamed buffer.
std::string tapeOf(const EditBuffer& b);

// The folders a recovery file of the tape may go to, in order, each "" (the
// current folder) or ending in "/".
std::vector<std::string> recoveryDirs(const std::string& tape);
// The stem of the tape's recovery file in each of those folders: in the
// tape's own (the first) its file name, elsewhere its whole path with each
// '/' written as '%', so that only this tape's files are taken for its own;
// "vesk" everywhere for an unnamed buffer.
std::vector<std::string> recoveryStems(const std::string& tape, const std::vector<std::string>& dirs);
// The name of the nth recovery file of a stem in a folder (NAME.save,
// NAME.save.1 ...), cut to fit a folder entry: a whole path keeps its end
// after a hash of all of it.
std::string recoveryName(const std::string& dir, const std::string& stem, int n);
// Write slot i's recovery file now, on this thread, and give the line that
// reports it.
std::string recoverSlot(int i);
// Forget this run's recovery files and their account (resetSaving).
void resetRecovery();

// Make slot i's names for a fault afresh when its tape or its file changed
// (recfault.cpp). On the editor's thread.
void planFault(int i);
// Forget the names made for a fault (resetRecovery).
void resetFaultPlans();

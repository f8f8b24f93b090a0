// Recovery files: the editor's account of each slot's file, their names
// and places, and the slot being saved.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vesk.h"

// The editor's own account of a slot's recovery file (main thread only).
struct Recovery {
    bool kept;             // a file was written, or a write handed over, since it was last removed
    bool handed;           // the latest write handed over has not failed
    uint32_t handedEdits;  // the bufEdits that write holds
    double handedDue;      // the firstDue that write cleared
    double writtenAt;      // when a write was last handed over
    uint32_t seenEdits;    // bufEdits when last looked at
    double firstDue;       // when the oldest change not yet written was seen
    double lastChange;     // when the newest change was seen
    bool declined;         // its changes were declined on quitting: none is kept
};
extern const Recovery NO_RECOVERY;
extern Recovery recs[2];

// The slot whose save is under way: at a hangup its frames are kept even
// when unchanged, since the user asked for them to be written.
extern int savingSlot;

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

// The background writer of the recovery files: one thread that writes
// (or removes) each buffer slot's recovery file from the jobs the editor
// hands it, so that no key waits for the disk's flush.
//
// Every method may be called from the editor's thread at any time: each
// takes the writer's lock itself, and those that touch a slot's file first
// wait for the writer to be idle with nothing queued. The writer's thread
// touches only the jobs, the files and the results; it reads no editor
// state.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// What one write needs, copied from the buffer on the main thread.
struct RecoveryJob {
    bool remove = false;  // remove the file instead of writing it
    std::vector<uint8_t> frames;
    uint32_t edits = 0;
    std::string tape;               // the tape the file is named after and takes its mode from
    std::vector<std::string> dirs;  // the folders the file may go to, in order
    std::vector<std::string> stems;  // the file's stem in each of them
    bool modeKnown = false;         // the tape's mode as read, when known
    mode_t mode = 0;
};

// What a slot's recovery file holds, once the writes handed over are made.
struct RecoveryKept {
    std::string path;    // "" when there is none
    uint32_t edits = 0;  // the slot's bufEdits the file holds
};

class RecoveryWriter {
public:
    // `written` (may be null) is called on the writer's thread after each
    // write with the milliseconds it took.
    explicit RecoveryWriter(void (*written)(double ms) = nullptr);
    // What is queued is still written first.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    // Hand slot i's job to the writer, started on first use; `job` gets back
    // a block to fill next time. A job of the slot still queued is replaced:
    // only the latest frames are worth writing.
    void queue(int i, RecoveryJob& job);
    // Queue the removal of slot i's file, in the same way.
    void queueRemove(int i);
    // Give up slot i's queued job, if any (one under way ends as it will).
    void giveUp(int i);
    // Wait until the writer is idle with nothing queued.
    void finish();
    // The result of slot i's latest write not yet looked at: false when
    // there is none, else true with whether it was made and the edits it
    // was for.
    bool takeResult(int i, bool& ok, uint32_t& edits);
    // Write slot i's file now, on the calling thread, once the writer is
    // idle: the one kept for the slot, replaced in one step, or else a new
    // one in the first of the job's folders that takes it. True with
    // `where` its path; false with `where` the last place tried and errno
    // why.
    bool writeNow(int i, const RecoveryJob& job, std::string& where);
    // Give up slot i's queued job and remove its file once the writer is
    // idle: nothing of the slot is written after it.
    void remove(int i);
    // Slot i's file, once the writer is idle.
    RecoveryKept kept(int i);
    // Slot i's file as of the writer's last idle moment, without waiting
    // ("" when none): what a fault would write over.
    std::string placedPath(int i);
    // Give up every queued job and forget both files (left on disk), once
    // a write under way has ended.
    void reset();

private:
    struct Shared;
    Shared* shared;
};

// Set by the fault handler (recfault.cpp), which writes the newest frames
// itself: the writer then replaces no file with older ones. Safe in a
// signal handler (a lock-free store).
void setFaulted(bool on);

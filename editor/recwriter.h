// The background writer of the recovery files.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A slot's recovery file: the writer's while it works on the slot, else
// read under `mx`, or freely once finishWrites has returned.
struct RecoveryFile {
    std::string path;    // this run's recovery file of the slot, "" when none
    int fd = -1;         // that file, held open with its lock; -1 when none
    uint32_t edits = 0;  // the slot's bufEdits the file holds
};

// What one write needs, copied from the buffer on the main thread.
struct RecoveryJob {
    bool remove = false;  // remove the file instead of writing it
    std::vector<uint8_t> frames;
    uint32_t edits = 0;
    std::string tape;               // the tape the file is named after and takes its mode from
    std::vector<std::string> dirs;  // the folders the file may go to, in order
    bool modeKnown = false;         // the tape's mode as read, when known
    mode_t mode = 0;
};

struct RecoveryWriter {
    std::mutex mx;
    std::condition_variable wake;  // a job is queued, or the writer is to stop
    std::condition_variable idle;  // a job is done
    std::thread thread;
    bool stopping = false;
    bool queued[2] = {false, false};  // jobs[i] waits to be done
    RecoveryJob jobs[2];
    int busy = -1;  // the slot being written, -1 when none
    RecoveryFile files[2];
    // The result of each slot's latest write not yet looked at.
    bool newResult[2] = {false, false};
    bool resultOk[2] = {false, false};
    uint32_t resultEdits[2] = {0, 0};

    ~RecoveryWriter()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lk(mx);
            stopping = true;  // what is queued is still written first
        }
        wake.notify_one();
        thread.join();
    }
};
extern RecoveryWriter writer;

void forget(RecoveryFile& f);
// Write the job's frames to the slot's recovery file. True with `where` its
// path; false with `where` the last place tried and errno why.
bool writeRecovery(const RecoveryJob& j, RecoveryFile& f, std::string& where);
// The writer thread's loop, until it is told to stop.
void writerLoop();

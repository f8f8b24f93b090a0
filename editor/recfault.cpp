// Recovery at a fault: a fault signal (SIGSEGV, SIGABRT ...) may come in any
// state, even in the middle of a malloc, so its handler may only copy bytes
// and make system calls. Each slot's recovery names are therefore made in
// advance, on the main thread, whenever what they depend on may have
// changed: this run's file of the slot (written over in place), and the new
// names to take in order when there is none. The handler runs on the main
// thread too (the writer blocks every signal), so it never sees a plan half
// made.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileopen.h"
#include "path.h"
#include "recovery.h"
#include "recwriter.h"
#include "replace.h"
#include "vesk.h"

namespace {

struct FaultPlan {
    std::string tape;                // the tape the names were made for
    std::string held, heldShown;     // this run's recovery file of the slot, "" when none
    std::vector<std::string> names;  // names for a new file, in order
    std::vector<std::string> shownNames;
    std::vector<int> place;  // the folder each name lies in (its index)
};
FaultPlan plans[2];
volatile sig_atomic_t planReady[2] = {0, 0};

// How many names a new file may take in each folder at a fault.
const int FAULT_NAMES = 10;

void sayAtFault(const char* s)
{
    ssize_t n = ::write(STDERR_FILENO, s, strlen(s));
    (void)n;
}

// The slot's frames into a file opened for writing; false when a call failed.
bool writeAtFault(int fd, const SlotView& v)
{
    size_t n = static_cast<size_t>(v.end - v.buffer);
    return writeAll(fd, v.buffer, n) && syncFile(fd);
}

}  // namespace

void planFault(int i)
{
    const EditBuffer& b = bufArray[i];
    std::string tape = b.bufExist ? tapeOf(b) : std::string();
    const std::string held = recoveryPlaced(i);
    FaultPlan& p = plans[i];
    if (planReady[i] && p.tape == tape && p.held == held && !p.names.empty())
        return;
    planReady[i] = 0;
    p.tape = tape;
    p.held = held;
    p.heldShown = shownName(held);
    p.names.clear();
    p.shownNames.clear();
    p.place.clear();
    std::vector<std::string> dirs = recoveryDirs(tape);
    std::vector<std::string> stems = recoveryStems(tape, dirs);
    for (size_t d = 0; d < dirs.size(); ++d)
        for (int n = 0; n < FAULT_NAMES; ++n) {
            p.names.push_back(recoveryName(dirs[d], stems[d], n));
            p.shownNames.push_back(shownName(p.names.back()));
            p.place.push_back(static_cast<int>(d));
        }
    planReady[i] = 1;
}

void resetFaultPlans()
{
    planReady[0] = planReady[1] = 0;
    setFaulted(false);
}

void faultRecovery()
{
    setFaulted(true);
    for (int i = 0; i < 2; ++i) {
        if (!planReady[i] || !recoveryWanted(i))
            continue;
        SlotView b = slotView(static_cast<int16_t>(i));
        if (!b.buffer || b.end < b.buffer)
            continue;
        const FaultPlan& p = plans[i];
        const char* where = nullptr;
        if (!p.held.empty()) {
            int fd = ::open(p.held.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                if (writeAtFault(fd, b))
                    where = p.heldShown.c_str();
                ::close(fd);
            }
        }
        int givenUp = -1;  // a folder that takes no file
        for (size_t k = 0; !where && k < p.names.size(); ++k) {
            if (p.place[k] == givenUp)
                continue;
            int fd = ::open(p.names[k].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno != EEXIST)
                    givenUp = p.place[k];
                continue;
            }
            if (writeAtFault(fd, b)) {
                where = p.shownNames[k].c_str();
            } else {
                ::unlink(p.names[k].c_str());
                givenUp = p.place[k];
            }
            ::close(fd);
        }
        sayAtFault(i ? "vesk: buffer 1 " : "vesk: buffer 0 ");
        if (where) {
            sayAtFault("saved in ");
            sayAtFault(where);
            sayAtFault("\n");
        } else {
            sayAtFault("not recovered\n");
        }
    }
}

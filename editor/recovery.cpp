// Recovery files, which hold a changed buffer while the editor runs and
// when it is ended.
//
// Recovery files: NAME.save beside the tape (vesk.save for a buffer without
// a name), else the same name in the current folder, in $HOME, in $TMPDIR or
// /tmp, cut to fit; NAME.save.1, .2 ... when the name is taken, so a file of
// an earlier session is never written over. Each one is written to a
// temporary file beside it, flushed and renamed over it, so a kill at any
// moment leaves a whole file; the editor holds it open with a lock, which
// tells a later editor that it is not from an earlier session. While keys
// are typed, a background writer makes those writes (recwriter.cpp).
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "backup.h"
#include "console.h"
#include "filelock.h"
#include "path.h"
#include "prompt.h"
#include "recovery.h"
#include "recwriter.h"
#include "vesk.h"

// The folders a recovery file of the tape may go to, in order, each "" (the
// current folder) or ending in "/".
std::vector<std::string> recoveryDirs(const std::string& tape)
{
    std::vector<std::string> dirs;
    auto add = [&dirs](std::string d) {
        if (!d.empty() && d.back() != '/')
            d += '/';
        for (const std::string& x : dirs)
            if (x == d)
                return;
        dirs.push_back(d);
    };
    add(dirOf(tape));
    add("");
    const char* home = std::getenv("HOME");
    if (home && *home)
        add(home);
    const char* tmp = std::getenv("TMPDIR");
    add(tmp && *tmp ? tmp : "/tmp");
    return dirs;
}

namespace {

// The tape's whole path, from the root: the file it names with every link
// resolved, else its folder's, else the path as it stands made absolute.
std::string wholePath(const std::string& tape)
{
    char buf[PATH_MAX];
    if (::realpath(tape.c_str(), buf))
        return buf;
    PathParts p = splitPath(tape);
    std::string dir = p.dir.empty() ? "." : p.dir;
    if (::realpath(dir.c_str(), buf))
        return std::string(buf) + (buf[1] ? "/" : "") + p.name + p.ext;
    if (!tape.empty() && tape[0] == '/')
        return tape;
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "";
    return cwd + "/" + tape;
}

// A short hash of a whole path (FNV-1a), as eight hex digits.
std::string pathHash(const std::string& s)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", h);
    return buf;
}

}  // namespace

std::vector<std::string> recoveryStems(const std::string& tape, const std::vector<std::string>& dirs)
{
    std::vector<std::string> stems;
    if (tape.empty()) {
        stems.assign(dirs.size(), "vesk");
        return stems;
    }
    PathParts p = splitPath(tape);
    std::string whole;
    for (size_t d = 0; d < dirs.size(); ++d) {
        if (d == 0) {
            stems.push_back(p.name + p.ext);  // the tape's own folder
            continue;
        }
        if (whole.empty()) {
            whole = wholePath(tape);
            for (char& c : whole)
                if (c == '/')
                    c = '%';
        }
        stems.push_back(whole);
    }
    return stems;
}

std::string recoveryName(const std::string& dir, const std::string& stem, int n)
{
    std::string suffix = n ? ".save." + std::to_string(n) : std::string(".save");
    if (stem.empty() || stem[0] != '%' || stem.size() + suffix.size() <= NAME_MAX)
        return fitName(dir, stem, suffix);
    // A whole path too long for a name: its end, after a hash of all of it,
    // so that two long paths with one end still differ.
    std::string hash = pathHash(stem);
    size_t keep = NAME_MAX - suffix.size() - hash.size();
    size_t from = stem.size() - keep;
    while (from < stem.size() && (static_cast<unsigned char>(stem[from]) & 0xC0) == 0x80)
        ++from;  // not in the middle of a character
    return dir + hash + stem.substr(from) + suffix;
}

void (*recoveryWritten)(double ms) = nullptr;

std::string tapeOf(const EditBuffer& b) { return b.bufPath[0] ? b.bufPath : b.bufOrigin; }

namespace {

std::string shown(const std::string& s) { return shownName(s); }

// The hook is read at each write, so that it may be set after the writer is
// made.
void written(double ms)
{
    if (recoveryWritten)
        recoveryWritten(ms);
}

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
const Recovery NO_RECOVERY = {false, false, 0, 0, 0, 0, 0, 0, false};
Recovery recs[2] = {NO_RECOVERY, NO_RECOVERY};

// The slot whose save is under way: at a hangup its frames are kept even
// when unchanged, since the user asked for them to be written.
int savingSlot = -1;

RecoveryWriter writer(written);
// Each slot's job being filled: its block and the writer's trade places.
RecoveryJob staged[2];

// Fill `j` with slot i's frames and what naming its file needs. The
// block's room is kept from job to job, so this is a copy and no more.
void takeJob(int i, RecoveryJob& j)
{
    const EditBuffer& b = bufArray[i];
    j.remove = false;
    const SlotView v = slotView(static_cast<int16_t>(i));
    j.frames.assign(v.buffer, v.end);
    j.edits = b.bufEdits;
    j.tape = tapeOf(b);
    j.dirs = recoveryDirs(j.tape);  // the environment is read here, never by the writer
    j.stems = recoveryStems(j.tape, j.dirs);
    j.modeKnown = b.bufSeen.known;
    j.mode = b.bufSeen.mode;
}

// A failed write is tried again, as if it had never been handed over: the
// next one is due a second after it, and the change it was for keeps its
// time.
void takeResults()
{
    for (int i = 0; i < 2; ++i) {
        bool ok;
        uint32_t edits;
        if (!writer.takeResult(i, ok, edits))
            continue;
        Recovery& r = recs[i];
        if (ok || !r.handed || r.handedEdits != edits)
            continue;
        r.handed = false;
        if (r.firstDue == 0 || r.handedDue < r.firstDue)
            r.firstDue = r.handedDue;
    }
}

// Hand slot i's frames, or the removal of its file, to the writer.
void queueJob(int i, bool remove)
{
    if (remove) {
        writer.queueRemove(i);
        return;
    }
    takeJob(i, staged[i]);
    writer.queue(i, staged[i]);
}

// Wait until the writer is idle with nothing queued, and take its results.
void finishWrites()
{
    writer.finish();
    takeResults();
}

}  // namespace

// Write slot i's recovery file now, on this thread, and give the line that
// reports it.
std::string recoverSlot(int i)
{
    finishWrites();
    RecoveryJob j;
    takeJob(i, j);
    std::string where;
    std::string s = "vesk: buffer " + std::to_string(i);
    bool ok = writer.writeNow(i, j, where);
    int e = errno;
    if (ok) {
        Recovery& r = recs[i];
        r.kept = r.handed = true;
        r.handedEdits = j.edits;
        return s + " saved in " + shown(where) + "\n";
    }
    return s + " not recovered: " + shown(where) + ": " + strerror(e) + "\n";
}

void resetRecovery()
{
    // What is queued is given up; a write under way ends first.
    writer.reset();
    takeResults();
    for (int i = 0; i < 2; ++i)
        recs[i] = NO_RECOVERY;
    savingSlot = -1;
    resetFaultPlans();
}

void setSavingSlot(int i) { savingSlot = i; }

bool recoveryWanted(int i)
{
    return bufArray[i].bufExist && !recs[i].declined && (bufChanged(static_cast<int16_t>(i)) || savingSlot == i);
}

std::string recoveryPlaced(int i) { return writer.placedPath(i); }

void declineRecovery(int i)
{
    dropRecovery(static_cast<int16_t>(i));
    recs[i].declined = true;
}

void dropRecovery(int16_t i)
{
    // Nothing of the slot may be written after its file is gone.
    writer.remove(i);
    takeResults();
    recs[i].kept = recs[i].handed = false;
}

void hangup()
{
    if (progDone)
        return;
    // A write under way ends first: the final one goes to the same file.
    finishWrites();
    std::vector<std::string> report;
    for (int i = 0; i < 2; ++i) {
        if (!recoveryWanted(i))
            continue;
        const EditBuffer& b = bufArray[i];
        // A file that already holds the buffer as it is stays as it is.
        RecoveryKept f = writer.kept(i);
        if (!f.path.empty() && f.edits == b.bufEdits && savingSlot != i)
            report.push_back("vesk: buffer " + std::to_string(i) + " saved in " + shown(f.path) + "\n");
        else
            report.push_back(recoverSlot(i));
    }
    savingSlot = -1;
    endProg(1);
    if (!con()->isSuspended())
        con()->suspend();
    endLine();
    for (const std::string& s : report)
        fputs(s.c_str(), stderr);
}

int keepRecovery(double now)
{
    takeResults();
    planFault(0);
    planFault(1);
    int handed = 0;
    for (int i = 0; i < 2; ++i) {
        const EditBuffer& b = bufArray[i];
        Recovery& r = recs[i];
        if (!b.bufExist || r.declined)
            continue;
        if (!bufChanged(static_cast<int16_t>(i))) {
            if (r.kept) {
                queueJob(i, true);
                r.kept = r.handed = false;
            }
            continue;
        }
        if (r.handed && b.bufEdits == r.handedEdits)
            continue;  // the file holds the buffer as it is, or soon will
        if (b.bufEdits != r.seenEdits || r.firstDue == 0) {
            if (r.firstDue == 0)
                r.firstDue = now;
            r.seenEdits = b.bufEdits;
            r.lastChange = now;
        }
        // Once keys pause for a second, or 4 s after the oldest change not
        // yet written (a key wait sees the time every 0.1 s), and never
        // twice within a second.
        bool due = now - r.lastChange >= 1.0 || now - r.firstDue >= 4.0;
        if (!due || now - r.writtenAt < 1.0)
            continue;
        queueJob(i, false);
        r.kept = r.handed = true;
        r.handedEdits = b.bufEdits;
        r.handedDue = r.firstDue;
        r.writtenAt = now;
        r.firstDue = 0;
        ++handed;
    }
    return handed;
}

void finishRecovery() { finishWrites(); }

void recoveryTick()
{
    using namespace std::chrono;
    keepRecovery(duration<double>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// The notice of an earlier session's recovery file, within row 25: the
// instruction whole, the file named once when it cannot be named twice, and
// then shortened in its middle if it must be.
std::string earlierNotice(const std::string& name)
{
    const std::string what = "unsaved frames of an earlier session; open it with vesk ";
    std::string full = name + ": " + what + name;
    if (full.size() <= CON_COLS)
        return full;
    return "Unsaved" + what.substr(7) + rowName(name, CON_COLS - what.size());
}

}  // namespace

void noteEarlierRecovery(int16_t i)
{
    // An unnamed buffer's are looked for too: vesk.save and the like, at a
    // start without a tape.
    std::string tape = tapeOf(bufArray[i]);
    std::vector<std::string> dirs = recoveryDirs(tape);
    std::vector<std::string> stems = recoveryStems(tape, dirs);
    std::vector<FileId> seen;  // two places may be one folder
    for (size_t d = 0; d < dirs.size(); ++d) {
        // Names are taken from the first free one on, so a gap is rare:
        // the first ten are looked at whatever is missing.
        for (int n = 0; n < 1000; ++n) {
            std::string name = recoveryName(dirs[d], stems[d], n);
            int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT && n >= 9)
                    break;
                continue;
            }
            struct stat st;
            // One that a running editor keeps is locked: not an earlier session's.
            bool earlier = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockFree(fd);
            ::close(fd);
            for (const FileId& f : seen)
                if (earlier && f.dev == st.st_dev && f.ino == st.st_ino)
                    earlier = false;
            if (!earlier)
                continue;
            seen.push_back(FileId{st.st_dev, st.st_ino});
            addNote(earlierNotice(shown(name)));
        }
    }
}

// The history of each buffer: what every change took out of the tape and
// what it put in, so that u takes changes back and U makes them again,
// frame for frame, with the point and the mark of the time.
//
// A change is one command that alters frames (d, k, Del, g, a whole typing
// run). The command loop brackets each command with beginChange and
// endChange; every routine that alters frames reports each stretch it
// replaces through noteSplice before it writes. A change holds those
// stretches (a splice: at an offset, the frames cut and the frames put in
// their place), never a copy of the tape; a typing run's keystrokes at one
// place grow one splice. Undo puts each splice back, last first; redo lays
// them again in order.
//
// Each slot keeps its history while the editor runs, across buffer
// switches, within HISTORY_BYTES: past that the oldest changes are dropped.
//
// The changed-buffer flag is the history's. Every state of a buffer has
// an id (the id of the change that made it, or the history's base id before
// its first change); the state last loaded or saved is remembered, and the
// flag is set exactly when the buffer is elsewhere. Loading and saving tell
// the history that the frames are now those on disk (noteLoaded,
// noteSaved).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "vesk.h"

namespace {

// A typing run that jumps about can gather many small splices; past this
// many bytes they are folded into the one stretch they span.
const size_t FOLD_BYTES = 4 * MAX_TAPE_FRAMES;

struct Splice {
    long at;                   // offset of the stretch
    std::vector<uint8_t> cut;  // the frames that were there
    std::vector<uint8_t> put;  // the frames that took their place
};

struct Change {
    uint64_t id = 0;
    std::vector<Splice> splices;
    long pointBefore = 0, markBefore = -1;  // offsets; -1: no mark
    long pointAfter = 0, markAfter = -1;
    size_t bytes = 0;  // memory it holds, counted against the bound
};

struct History {
    Pos block = nullptr;  // the slot's block it belongs to; another block: a new tape
    std::deque<Change> changes;
    size_t done = 0;       // changes[0, done) are in the buffer, the rest can be redone
    uint64_t baseId = 0;   // the state before changes[0]
    uint64_t savedId = 0;  // the state last loaded or saved (0: none reachable)
    size_t bytes = 0;      // memory of the changes kept
    long dropped = 0;      // changes dropped for the bound
    bool changed = false;  // the changed flag
};

History hist[2];
uint64_t lastId;  // ids are never given twice

// The change being made: opened by beginChange, or by the first splice of an
// edit made outside a command.
bool opened;
int16_t openSlot;
Change pending;

size_t spliceBytes(const Splice& s) { return sizeof(Splice) + s.cut.capacity() + s.put.capacity(); }

void countBytes(Change& c)
{
    c.bytes = sizeof(Change);
    for (const Splice& s : c.splices)
        c.bytes += spliceBytes(s);
}

uint64_t stateId(const History& h) { return h.done == 0 ? h.baseId : h.changes[h.done - 1].id; }

bool pendingOn(int16_t slot) { return opened && openSlot == slot && !pending.splices.empty(); }

// The slot's history, begun afresh when the slot holds another block than
// the one it was made for (a tape loaded into it): the frames as loaded.
History& historyOf(int16_t slot)
{
    History& h = hist[slot];
    if (h.block != bufArray[slot].bufPtr) {
        h = History{};
        h.block = bufArray[slot].bufPtr;
        h.baseId = ++lastId;
        h.savedId = h.baseId;
    }
    return h;
}

void setFlag(int16_t slot, History& h) { h.changed = pendingOn(slot) || stateId(h) != h.savedId; }

// A change of the active buffer's frames, for the recovery file to see.
void countEdit() { ++bufArray[bufIndex].bufEdits; }

long offsetOf(Pos p) { return p ? p - buffer : -1; }

// Keep the history within its bound, the change being made included.
void trim(History& h)
{
    size_t extra = opened ? pending.bytes : 0;
    while (!h.changes.empty() && h.done == h.changes.size() && h.bytes + extra > HISTORY_BYTES) {
        h.bytes -= h.changes.front().bytes;
        h.baseId = h.changes.front().id;
        h.changes.pop_front();
        --h.done;
        ++h.dropped;
    }
}

// Fold the splices of the change being made into one: the stretch where the
// tape before the change and the tape now differ.
void fold(Change& c)
{
    std::vector<uint8_t> old(buffer, end);
    for (auto s = c.splices.rbegin(); s != c.splices.rend(); ++s) {
        auto at = old.begin() + s->at;
        old.erase(at, at + static_cast<long>(s->put.size()));
        old.insert(old.begin() + s->at, s->cut.begin(), s->cut.end());
    }
    const size_t n = old.size(), m = static_cast<size_t>(end - buffer);
    size_t head = 0;
    while (head < n && head < m && old[head] == buffer[head])
        ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head && old[n - 1 - tail] == buffer[m - 1 - tail])
        ++tail;
    Splice one;
    one.at = static_cast<long>(head);
    one.cut.assign(old.begin() + static_cast<long>(head), old.end() - static_cast<long>(tail));
    one.put.assign(buffer + head, end - tail);
    c.splices.assign(1, std::move(one));
    countBytes(c);
}

// Join the stretch about to be replaced (`cutLen` frames at offset `at`,
// giving way to `putLen` frames) to the last splice when the two meet or
// overlap in the tape as the last one left it; false when they lie apart.
bool merge(Splice& last, const long at, const uint8_t* cut, long cutLen, const uint8_t* put, long putLen)
{
    const long a = last.at, lput = static_cast<long>(last.put.size());
    if (at > a + lput || at + cutLen < a)
        return false;
    // What the new stretch cuts beyond the last one's frames was in the tape
    // before the change: it joins the frames cut.
    if (at + cutLen > a + lput)
        last.cut.insert(last.cut.end(), cut + (a + lput - at), cut + cutLen);
    if (at < a)
        last.cut.insert(last.cut.begin(), cut, cut + (a - at));
    // Of the frames put, those the new stretch covers give way to its frames.
    const long lo = at > a ? at - a : 0;
    const long hi = at + cutLen - a < lput ? at + cutLen - a : lput;
    if (hi - lo == putLen) {
        std::copy(put, put + putLen, last.put.begin() + lo);  // typing over: no frames move
    } else {
        last.put.erase(last.put.begin() + lo, last.put.begin() + hi);
        last.put.insert(last.put.begin() + lo, put, put + putLen);
    }
    if (at < a)
        last.at = at;
    return true;
}

// Replace the frames `from` of the stretch at offset `at` by the frames
// `to`; false, with nothing written, when the buffer does not hold `from`
// there (its frames were changed behind the history's back).
bool replaceAt(long at, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    const long len = end - buffer, cutLen = static_cast<long>(from.size()), putLen = static_cast<long>(to.size());
    if (at < 0 || at + cutLen > len || len - cutLen + putLen > MAX_TAPE_FRAMES ||
        !std::equal(from.begin(), from.end(), buffer + at))
        return false;
    scrollCheck(buffer + at);  // the window takes in the stretch before its frames move
    Pos p = buffer + at;
    std::memmove(p + putLen, p + cutLen, static_cast<size_t>(end - (p + cutLen)));
    std::copy(to.begin(), to.end(), p);
    end += putLen - cutLen;
    return true;
}

// Take a change back (its splices undone, last first) or make it again;
// false, with the buffer as it was, when its frames are not where they
// should be.
bool apply(const Change& c, bool back)
{
    const long oldPoint = point - buffer;
    const Pos oldMark = mark;
    const size_t n = c.splices.size();
    for (size_t k = 0; k < n; ++k) {
        const Splice& s = c.splices[back ? n - 1 - k : k];
        if (back ? replaceAt(s.at, s.put, s.cut) : replaceAt(s.at, s.cut, s.put))
            continue;
        while (k-- > 0) {  // the splices already done go back the other way
            const Splice& t = c.splices[back ? n - 1 - k : k];
            back ? replaceAt(t.at, t.cut, t.put) : replaceAt(t.at, t.put, t.cut);
        }
        scrollCheck(buffer + oldPoint);
        mark = oldMark;
        return false;
    }
    countEdit();  // the frames moved as much as by an edit (the flag is set right after)
    const long len = end - buffer;
    const long pt = back ? c.pointBefore : c.pointAfter, mk = back ? c.markBefore : c.markAfter;
    scrollCheck(buffer + (pt > len ? len : pt));
    mark = mk < 0 || mk > len ? nullptr : buffer + mk;
    dirty |= DIRTY_ALL;
    return true;
}

// The history does not fit the frames: it is given up rather than let it
// write over frames it does not know.
void lost(History& h)
{
    h.changes.clear();
    h.done = 0;
    h.bytes = 0;
    h.baseId = ++lastId;  // the state now was never saved
    eprintf("Undo history lost");
}

}  // namespace

void beginChange()
{
    endChange();
    opened = true;
    openSlot = bufIndex;
    pending = Change{};
    pending.pointBefore = offsetOf(point);
    pending.markBefore = offsetOf(mark);
}

void endChange()
{
    if (!opened)
        return;
    if (pending.splices.empty()) {
        opened = false;
        return;
    }
    History& h = historyOf(openSlot);
    opened = false;
    const SlotView v = slotView(openSlot);
    pending.pointAfter = v.point - v.buffer;
    pending.markAfter = v.mark ? v.mark - v.buffer : -1;
    pending.id = ++lastId;
    for (Splice& s : pending.splices) {
        s.cut.shrink_to_fit();
        s.put.shrink_to_fit();
    }
    countBytes(pending);
    h.bytes += pending.bytes;
    h.changes.push_back(std::move(pending));
    h.done = h.changes.size();
    pending = Change{};
    trim(h);
    setFlag(openSlot, h);
}

void noteSplice(Pos at, long cutLen, const uint8_t* put, long putLen)
{
    if (cutLen == 0 && putLen == 0)
        return;
    if (!opened || openSlot != bufIndex)
        beginChange();
    History& h = historyOf(bufIndex);
    if (pending.splices.empty()) {
        // A new change: what was undone cannot be redone any more.
        for (size_t i = h.done; i < h.changes.size(); ++i)
            h.bytes -= h.changes[i].bytes;
        h.changes.resize(h.done);
    } else if (pending.bytes > FOLD_BYTES && pending.splices.size() > 1) {
        fold(pending);
    }
    const long off = at - buffer;
    if (pending.splices.empty() || !merge(pending.splices.back(), off, at, cutLen, put, putLen)) {
        Splice s;
        s.at = off;
        s.cut.assign(at, at + cutLen);
        s.put.assign(put, put + putLen);
        pending.splices.push_back(std::move(s));
    }
    countBytes(pending);
    trim(h);
    countEdit();
    h.changed = true;
}

namespace {

// u and U alike: n changes back (undo) or forward (redo), each applied in
// turn until one cannot be or the history runs out.
void travel(int16_t n, bool back)
{
    if (n < 0) {
        travel(static_cast<int16_t>(n == INT16_MIN ? INT16_MAX : -n), !back);
        return;
    }
    endChange();
    History& h = historyOf(bufIndex);
    int done = 0;
    for (; done < n && (back ? h.done > 0 : h.done < h.changes.size()); ++done) {
        if (!apply(h.changes[back ? h.done - 1 : h.done], back)) {
            lost(h);
            setFlag(bufIndex, h);
            return;
        }
        if (back)
            --h.done;
        else
            ++h.done;
    }
    setFlag(bufIndex, h);
    if (n == 0)
        return;
    if (!back) {
        eprintf(done == 0 ? "Nothing to redo" : "Redone");
        return;
    }
    if (done == 0) {
        eprintf("Nothing to undo");
        return;
    }
    char s[48];
    std::snprintf(s, sizeof s, "Undone: %zu more to undo", h.done);
    eprintf(s);
}

}  // namespace

void undo(int16_t n) { travel(n, true); }

void redo(int16_t n) { travel(n, false); }

// A plain read, with no history begun, so the fault handler may ask it: a
// slot whose block has no history yet is unchanged.
bool bufChanged(int16_t i) { return hist[i].block == bufArray[i].bufPtr && hist[i].changed; }

void noteChange()
{
    countEdit();
    historyOf(bufIndex).changed = true;
}

void noteSaved(int16_t i)
{
    if (pendingOn(i))
        endChange();
    History& h = historyOf(i);
    h.savedId = stateId(h);
    h.changed = false;
}

void noteLoaded(int16_t i)
{
    if (opened && openSlot == i) {
        opened = false;
        pending = Change{};
    }
    hist[i] = History{};
}

void dropHistories()
{
    for (History& h : hist)
        h = History{};
    opened = false;
    pending = Change{};
}

UndoInfo undoInfo(int16_t i)
{
    const History& h = historyOf(i);
    UndoInfo u;
    u.toUndo = static_cast<long>(h.done);
    u.toRedo = static_cast<long>(h.changes.size() - h.done);
    u.bytes = h.bytes + (opened && openSlot == i ? pending.bytes : 0);
    u.dropped = h.dropped;
    return u;
}

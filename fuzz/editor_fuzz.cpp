// The editor's command loop on the memory console: an arbitrary tape image
// (or two) and an arbitrary key sequence, extended keys included, with the
// editor's state checked before every key is read.
//
// Input layout:
//   byte 0        bit 0: load a second buffer
//   per buffer    2 bytes v (little-endian), 1 byte pattern length P, P bytes
//                 of pattern repeated to L frames (P = 0: L zero frames).
//                 Long buffers make every key slow (the editor scans whole
//                 records), so most v give short ones: v from 0xFF00 up gives
//                 65530 - (v & 0xFF) frames, any other v gives v mod 2048.
//   the rest      keys; a 0 byte and the byte after it are an extended key
//
// After the keys, each buffer's history is walked: undoing everything must
// give back the tape as loaded, byte for byte (unless the memory bound made
// the history drop its oldest changes), and redoing must give back the
// tape as the keys left it.
//
// Nothing reaches the disk or starts a program: the buffers are loaded from
// memory without names, the help viewer is replaced below, a file name is
// never given, and the run stops at the first key the quit dialogue asks
// for, before any saving could start. At the end of the keys the run stops
// too (the editor never sees the end of input, which would write recovery
// files).
#include "console_mem.h"
#include "tape.h"
#include "vesk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The help viewer, replaced: it would start an outside program.
bool runViewer(const std::string&) { return false; }

namespace {

struct Stop {};

[[noreturn]] void broken(const char* what)
{
    fprintf(stderr, "editor invariant broken: %s\n", what);
    abort();
}
#define CHECK(cond) ((cond) ? (void)0 : broken(#cond))

long countEL(const uint8_t* from, const uint8_t* to)
{
    long n = 0;
    while (from < to && (from = static_cast<const uint8_t*>(memchr(from, EL_FRAME, to - from)))) {
        ++n;
        ++from;
    }
    return n;
}

void checkSlot(const EditBuffer& b, Pos pt, Pos mk, Pos e)
{
    CHECK(b.bufExist);
    CHECK(b.bufPtr != nullptr);
    CHECK(b.bufPtr <= pt && pt <= e && e <= b.bufPtr + MAX_TAPE_FRAMES);
    CHECK(mk == nullptr || (b.bufPtr <= mk && mk <= e));
}

// The status fields as they must read for the present state, from column 23
// of row 25, up to the frames hidden to the right (checked apart).
std::string expectedStatus()
{
    const uint8_t* start =
        point > buffer ? static_cast<const uint8_t*>(memrchr(buffer, EL_FRAME, point - buffer)) : nullptr;
    start = start ? start + 1 : buffer;
    const uint8_t* stop = point < end ? static_cast<const uint8_t*>(memchr(point, EL_FRAME, end - point)) : nullptr;
    stop = stop ? stop + 1 : end;
    char s[200];
    if (format == 5) {
        // The point's address and its digit's place stand where the hidden
        // frames are counted in the other formats: "00036 P3 51(120)".
        snprintf(s, sizeof s, "%s%ld(%ld) %ld(%ld) ", mark && mark != point ? " M " : "   ",
                 countEL(buffer, point) + 1, countEL(buffer, end), static_cast<long>(point - buffer),
                 static_cast<long>(end - buffer));
        return s;
    }
    snprintf(s, sizeof s, "%s%ld(%ld) %ld(%ld) %ld<%ld(%ld)>", mark && mark != point ? " M " : "   ",
             countEL(buffer, point) + 1, countEL(buffer, end), static_cast<long>(point - buffer),
             static_cast<long>(end - buffer), static_cast<long>(windowUnsleft()), static_cast<long>(point - start + 1),
             static_cast<long>(stop - start));
    return s;
}

void checkState(const MemConsole& face)
{
    checkSlot(bufArray[bufIndex], point, mark, end);
    CHECK(bufArray[bufIndex].bufPtr == buffer);
    CHECK(bufIndex == 0 || bufIndex == 1);
    CHECK(oldBufIndex == 0 || oldBufIndex == 1);
    if (oldBufIndex != bufIndex) {
        const EditBuffer& o = bufArray[oldBufIndex];
        checkSlot(o, o.bufPoint, o.bufMark, o.bufEnd);
    }
    for (const QRegister& r : q) {
        if (r.p == nullptr)
            continue;
        CHECK(r.size >= 0 && r.size <= MAX_TAPE_FRAMES);
        if (r.size > 0) {
            // Touch both ends: the sanitizer knows the block's real size.
            volatile uint8_t a = r.p[0], z = r.p[r.size - 1];
            (void)a;
            (void)z;
        }
    }
    CHECK(std::memchr(msgbuf, 0, sizeof msgbuf) != nullptr);
    CHECK(std::strlen(msgbuf) <= 79);
    CHECK(std::memchr(numbuf, 0, sizeof numbuf) != nullptr);
    CHECK(format >= 0 && format <= 5);
    for (int16_t i = 0; i < 2; ++i)
        CHECK(!bufArray[i].bufExist || undoInfo(i).bytes <= HISTORY_BYTES);
    CHECK(pointX >= 1 && pointX <= CON_COLS && pointY >= 1 && pointY <= 24);

    // With no error message standing and room for it, the status fields
    // must tell where the point is.
    if (!emsg && !face.isSuspended() && std::strlen(numbuf) + std::strlen(msgbuf) <= 22) {
        std::string row = face.rowText(25).substr(22);
        std::string want = expectedStatus();
        if (row.compare(0, want.size(), want) != 0) {
            fprintf(stderr, "status row: \"%s\"\nexpected:   \"%s...\"\n", row.c_str(), want.c_str());
            broken("status fields tell where the point is");
        }
        const char* hidden = row.c_str() + want.size();
        CHECK(*hidden >= '0' && *hidden <= '9');
        if (format == 5) {
            const uint8_t* start =
                point > buffer ? static_cast<const uint8_t*>(memrchr(buffer, EL_FRAME, point - buffer)) : nullptr;
            start = start ? start + 1 : buffer;
            const uint8_t* stop =
                point < end ? static_cast<const uint8_t*>(memchr(point, EL_FRAME, end - point)) : nullptr;
            stop = stop ? stop + 1 : end;
            char tail[64];
            snprintf(tail, sizeof tail, " %ld(%ld)", static_cast<long>(point - start + 1),
                     static_cast<long>(stop - start));
            std::string rest = row.substr(want.size());
            rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
            CHECK(rest.size() > 5 + std::strlen(tail) && rest[5] == ' ');
            CHECK(rest.compare(rest.size() - std::strlen(tail), std::string::npos, tail) == 0);
        }
    }
}

class FuzzConsole : public MemConsole {
public:
    FuzzConsole(const uint8_t* p, const uint8_t* e) : p(p), e(e) {}

    int getKey() override
    {
        if (isSuspended())
            throw Stop();  // the quit dialogue: saving must not run here
        checkState(*this);
        if (p == e || ++keys > 300)
            throw Stop();
        int k = *p++;
        if (k == 0) {  // 0 and the next byte: an extended key
            if (p == e)
                throw Stop();
            k = KEY_EXTENDED | *p++;
        }
        return k;
    }

private:
    const uint8_t* p;
    const uint8_t* e;
    int keys = 0;
};

// Fill a loaded slot with frames read from the input.
const uint8_t* loadTape(int slot, const uint8_t* p, const uint8_t* e)
{
    size_t len = 0, plen = 0;
    if (e - p >= 3) {
        size_t v = p[0] | (p[1] << 8);
        len = v >= 0xFF00 ? MAX_TAPE_FRAMES - (v & 0xFF) : v % 2048;
        plen = p[2];
        p += 3;
    }
    if (plen > static_cast<size_t>(e - p))
        plen = static_cast<size_t>(e - p);
    EditBuffer& b = bufArray[slot];
    for (size_t i = 0; i < len; ++i)
        b.bufPtr[i] = plen ? p[i % plen] : 0;
    b.bufEnd = b.bufPtr + len;
    b.bufPoint = b.bufPtr;
    if (slot == bufIndex) {
        end = b.bufEnd;
        point = buffer;
    }
    return p + plen;
}

// Make a slot the active buffer, as the buffer switch does.
void activate(int16_t slot)
{
    activateSlot(slot);
    repaint(0);
}

// Undo everything and redo it again in one buffer.
void walkHistory(int16_t slot, const std::vector<uint8_t>& loaded)
{
    activate(slot);
    const std::vector<uint8_t> edited(buffer, end);
    endChange();  // a typing run the keys ended halfway
    const UndoInfo u = undoInfo(slot);
    undo(INT16_MAX);
    CHECK(undoInfo(slot).toUndo == 0);
    CHECK(undoInfo(slot).toRedo == u.toUndo + u.toRedo);
    checkSlot(bufArray[slot], point, mark, end);
    if (u.dropped == 0) {
        CHECK(static_cast<size_t>(end - buffer) == loaded.size());
        CHECK(std::equal(loaded.begin(), loaded.end(), buffer));
        CHECK(!bufChanged(slot));
    }
    for (long i = 0; i < u.toUndo; ++i)
        redo(1);
    CHECK(static_cast<size_t>(end - buffer) == edited.size());
    CHECK(std::equal(edited.begin(), edited.end(), buffer));
    redo(INT16_MAX);
    CHECK(undoInfo(slot).toRedo == 0);
    checkSlot(bufArray[slot], point, mark, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static bool once = [] {
        // Reports of the quit dialogue would only slow the fuzzer down.
        freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)once;
    const uint8_t* p = data + 1;
    const uint8_t* e = data + size;
    bool two = data[0] & 1;

    resetEditor();
    char prog[] = "vesk", a[] = "/nonexistent/fuzz/a", b[] = "/nonexistent/fuzz/b";
    char* argv[] = {prog, a, b, nullptr};
    if (startUp(two ? 3 : 2, argv) >= 0)
        abort();
    std::vector<uint8_t> loaded[2];
    for (int slot = 0; slot < (two ? 2 : 1); ++slot) {
        p = loadTape(slot, p, e);
        const SlotView v = slotView(static_cast<int16_t>(slot));
        loaded[slot].assign(v.buffer, v.end);
    }

    FuzzConsole face(p, e);
    conInstall(&face);
    startScreen();
    try {
        cmdLoop();
    } catch (const Stop&) {}
    // Stopped anywhere, in the quit dialogue too: the history must hold.
    for (int16_t slot = 0; slot < (two ? 2 : 1); ++slot)
        walkHistory(slot, loaded[slot]);
    conInstall(nullptr);
    return 0;
}

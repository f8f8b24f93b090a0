// The ten Q-registers: copies of stretches of frames, shared by both buffers.
#include <cstdlib>
#include <cstring>

#include "vesk.h"

// Keeps malloc'd copies of frames, so a register outlives edits to the buffer it was loaded from;
// a null p marks it empty, which both paste routines check first.
QRegister q[10];

void emptyRegisters()
{
    for (QRegister& r : q) {
        std::free(r.p);
        r = QRegister{};
    }
}

void loadQ(int16_t num, int16_t i)
{
    // Without a mark, num 1 takes point through the next EL frame, 0 the record's start up to
    // point.
    Pos other = mark ? mark : rec(point, num);
    // An empty stretch leaves the register's old contents in place.
    if (other == point)
        return;
    Pos lo = other < point ? other : point;
    Pos hi = other < point ? point : other;
    QRegister& r = q[i];
    r.size = static_cast<int32_t>(hi - lo);
    std::free(r.p);
    r.p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(r.size)));
    // The old copy is already freed, so the register now reads as empty.
    if (!r.p) {
        eprintf("Malloc failed");
        return;
    }
    std::memcpy(r.p, lo, static_cast<size_t>(r.size));
}

namespace {

bool loaded(const QRegister& r)
{
    if (r.p)
        return true;
    eprintf("Empty Q-register");
    return false;
}

}  // namespace

void insertQ(int16_t i)
{
    const QRegister& r = q[i];
    // A refused insert returns before mark is set.
    if (!loaded(r) || !roomFor(r.size))
        return;
    mark = point;
    insertFrames(r.p, r.size);
    dirty |= DIRTY_ALL;
}

void overQ(int16_t i)
{
    const QRegister& r = q[i];
    if (!loaded(r) || !overwriteFrames(r.p, r.size))
        return;
    dirty |= DIRTY_ALL;
}

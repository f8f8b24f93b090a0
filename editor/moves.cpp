// Moving the point: by frames, by records, by screen lines, and the
// extended keys of the keyboard.
#include "vesk.h"

namespace {

// The position at offset off from the buffer start, held to the buffer.
Pos clampAt(long off)
{
    if (off < 0)
        return buffer;
    if (off > end - buffer)
        return end;
    return buffer + off;
}

}  // namespace

void c_action(int16_t num) { scrollCheck(clampAt((point - buffer) + num)); }

void l_action(int16_t num) { scrollCheck(rec(point, num)); }

void uparrow_action(int32_t num)
{
    if (wrapMode) {
        scrollCheck(clampAt((point - buffer) + static_cast<long>(num) * lineSize()));
        return;
    }
    long oldX = point - rec(point, 0);
    // Not held to the target record: a shorter one lets the point run on.
    scrollCheck(clampAt((rec(point, num) - buffer) + oldX));
}

int16_t kpAction(uint8_t c, int16_t n)
{
    if (format == 5 && wordKey(c, n))
        return 0;
    const long pages = static_cast<long>(n) - 1;
    switch (c) {
    case 0x47:  // Home
        if (wrapMode)
            c_action(static_cast<int16_t>(-(format == 0 ? (pointX - 1) / 3 : pointX - 1)));
        else
            l_action(0);
        break;
    case 0x48:  // Up
        uparrow_action(-static_cast<int32_t>(n));
        break;
    case 0x49: {  // PgUp
        long s = format == 2 ? (pointY < 10 ? 2 : 3) : pointY + 23;
        long p = format == 2 ? 2 : 24;
        uparrow_action(static_cast<int32_t>(-(s + p * pages)));
        break;
    }
    case 0x4B:  // Left
        c_action(static_cast<int16_t>(-n));
        break;
    case 0x4C:  // keypad centre
        dirty |= DIRTY_ALL;
        break;
    case 0x4D:  // Right
        c_action(n);
        break;
    case 0x4F:  // End
        if (wrapMode) {
            c_action(static_cast<int16_t>(format == 0 ? 19 - (pointX - 1) / 3 : 80 - pointX));
        } else {
            l_action(1);
            c_action(-1);
        }
        break;
    case 0x50:  // Down
        uparrow_action(n);
        break;
    case 0x51: {  // PgDn
        long s = format == 2 ? (pointY > 10 ? 2 : 3) : 48 - pointY;
        long p = format == 2 ? 2 : 24;
        uparrow_action(static_cast<int32_t>(s + p * pages));
        break;
    }
    case 0x52:  // Ins
        imode = !imode;
        return 1;
    case 0x53:  // Del
        delchar(1);
        break;
    default:
        beep();
        mputch(static_cast<char>(c));
        break;
    }
    return 0;
}

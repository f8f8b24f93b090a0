// The command table: what each command key does, and the commands small
// enough to live beside it (compare, switching buffers, the mark, the
// register digit of g and x, quit).
#include <cstdio>
#include <string>

#include "console.h"
#include "path.h"
#include "prompt.h"
#include "vesk.h"

namespace {

Pos atOffset(uint16_t u) { return u > end - buffer ? end : buffer + u; }

void compare()
{
    if (bufIndex == oldBufIndex) {
        eprintf("Comparing buffer to itself!");
        return;
    }
    EditBuffer& o = bufArray[oldBufIndex];
    Pos a = point, b = o.bufPoint;
    while (a < end && b < o.bufEnd && *a == *b) {
        ++a;
        ++b;
    }
    if (a == end && b == o.bufEnd) {
        eprintf("Past end of a buffer");
        return;
    }
    // Unequal frames, or one buffer ran out while the other goes on.
    scrollCheck(a);
    o.bufPoint = b;
    eprintf("Difference found");
}

void switchBuffer()
{
    int16_t to = bufIndex;
    if (!ennset) {
        to = oldBufIndex;
        oldBufIndex = bufIndex;
    } else if (enn == 0 || enn == 1) {
        if (bufArray[enn].bufExist)
            to = static_cast<int16_t>(enn);
        else
            eprintf("No such buffer");
    } else if (enn < 0) {
        do
            to = to == 0 ? 1 : static_cast<int16_t>(to - 1);
        while (!bufArray[to].bufExist);
    } else {
        eprintf("Buffer number out of range");
    }
    activateSlot(to);
    const EditBuffer& now = bufArray[bufIndex];
    repaint(0);
    eprintf(
        ("Buffer " + std::to_string(bufIndex) + " (" + rowName(shownName(now.bufPath), CON_COLS - 11) + ")").c_str());
}

void setMark()
{
    if (enn < 0)
        mark = nullptr;
    else if (ennset)
        mark = atOffset(static_cast<uint16_t>(enn));
    else
        mark = point;
}

void exchange()
{
    if (!mark)
        return;
    Pos old = point;
    scrollCheck(mark);
    mark = old;
}

// The register digit of g and x: 0 to 9, or -1 when abandoned.
int registerDigit()
{
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (k >= '0' && k <= '9') {
            mputch(static_cast<char>(k));
            return k - '0';
        }
        if (k == 0x08 || k == 0x1B) {
            clrn();
            clrmsg();
            return -1;
        }
        beep();  // an extended key too
    }
}

void quit()
{
    Console* c = con();
    c->band(1, CON_ROWS);
    c->clearScreen();
    c->flush();
    // The dialogue and the reports of saving stay on the normal screen.
    c->suspend();
    std::fputs("Save Changes?", stdout);
    std::fflush(stdout);
    int a = yesNo(true);  // an extended key (its scan code 0x4E is "N") answers nothing
    if (a < 0)
        return;
    if (a == 0) {
        // Changes declined: their recovery files go too.
        dropRecovery(0);
        dropRecovery(1);
        std::fputs("\n", stdout);  // the shell's prompt starts a line of its own
        std::fflush(stdout);
        endProg(0);
        return;
    }
    if (a == 1) {
        int16_t r0 = save(0);
        if (progDone)
            return;
        int16_t r1 = save(1);
        if (progDone)
            return;
        // A last question answered "n" leaves its line open.
        if ((bufArray[1].bufExist ? r1 : r0) == 0)
            std::fputs("\n", stdout);
        std::fflush(stdout);
        endProg(r0 < 0 || r1 < 0 ? 1 : 0);
        return;
    }
    // Escape: back to the editor.
    c->resume();
    clrn();
    clrmsg();
    dirty |= DIRTY_ALL;
}

}  // namespace

void command(int c)
{
    const int16_t n = static_cast<int16_t>(enn);
    // clang-format off
    switch (c) {
    case 0x1B: clrn(); clrmsg(); break;
    case '=': compare(); break;
    case '?':
    case 'h': help(); break;
    case 'a': exchange(); break;
    case 'b': switchBuffer(); break;
    case 'c': c_action(n); break;
    case 'r': c_action(static_cast<int16_t>(-n)); break;
    case 'd': delchar(enn); break;
    case 'k': delrec(n); break;
    case 'l': l_action(n); break;
    case 'j': scrollCheck(atOffset(ennset ? static_cast<uint16_t>(enn) : 0)); break;
    case 'z': scrollCheck(end); break;
    case 'm': setMark(); break;
    case 'i': imode = true; insRepMode(); break;
    case 'o': imode = false; insRepMode(); break;
    case 's': search(n); break;
    case 'v': dirty |= DIRTY_ALL; break;
    case 'f':
        if (enn < 0 || enn > 5) {
            eprintf("No such format (0 to 5)");
        } else {
            format = static_cast<int8_t>(enn);
            repaint(1);
        }
        break;
    case 'w': wrapMode = n != 0; repaint(1); break;
    case 'g': {
        bool over = ennset && enn == 0;
        int d = registerDigit();
        if (d >= 0) {
            if (over)
                overQ(static_cast<int16_t>(d));
            else
                insertQ(static_cast<int16_t>(d));
        }
        break;
    }
    case 'x': {
        int d = registerDigit();
        if (d >= 0)
            loadQ(n, static_cast<int16_t>(d));
        break;
    }
    case 'q': quit(); break;
    case 'u': undo(n); break;
    case 'U': redo(n); break;
    case 'A': format == 5 ? setOrigin() : eprintf("Unknown command (? for help)"); break;
    case 'p': format == 5 ? setGrid() : eprintf("Unknown command (? for help)"); break;
    default: eprintf("Unknown command (? for help)"); break;
    }
    // clang-format on
}

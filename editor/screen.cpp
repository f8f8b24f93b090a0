// The window of rows 1 to 24 around the point, and the status fields of
// row 25. Moves of the point only record here how the window moved (dirty,
// firstCharWin, unsleft, the cursor, deltaRec); drawing waits for prscreen.
#include <cstdio>

#include "console.h"
#include "vesk.h"

bool wrapMode;
Pos firstCharWin;
int16_t pointX = 1, pointY = 1;
int16_t dirty = DIRTY_ALL;

namespace {

int32_t unsleft;        // a record can be 65530 frames long
int32_t deltaRec;       // a move can cross 65530 EL frames
int32_t recno, totrec;  // EL frames before the point, and in the buffer

}  // namespace

int32_t windowUnsleft() { return unsleft; }

void resetWindow()
{
    firstCharWin = buffer;
    unsleft = 0;
    pointX = pointY = 1;
    dirty = DIRTY_ALL;
    deltaRec = 0;
    recno = totrec = 0;
}

void resetScreen()
{
    wrapMode = false;
    resetWindow();
}

// Keeps a view of the tape that follows the point, and draws it. scrollCheck is the way in for a
// move: it sets the point, adjusts unsleft, calls scroll when the point leaves the top or bottom,
// and marks the change in dirty. prscreen later draws from firstCharWin if any dirty bit is set,
// and otherwise refreshes just the status row and cursor. prstat spends deltaRec to keep the
// record number current without recounting the tape.
int lineSize() { return format == 0 ? 20 : 80; }

namespace {

// Format 2 draws a line of frames as a block of ten screen rows, so two blocks fit in 24 rows.
int maxY() { return format == 2 ? 2 : 24; }

// EL frames in [from, to).
int32_t countEL(Pos from, Pos to)
{
    int32_t n = 0;
    for (Pos p = from; p < to; ++p)
        if (isEL(*p))
            ++n;
    return n;
}

}  // namespace

void scrollCheck(Pos newP)
{
    Pos oldP = point;
    point = newP;
    long deltaY;
    if (oldP < newP)
        deltaY = countEL(oldP, newP);
    else
        deltaY = -countEL(newP, oldP);
    deltaRec += static_cast<int32_t>(deltaY);
    if (format == 5) {
        wordScrollCheck();
        return;
    }

    const long ls = lineSize();
    long col;
    if (wrapMode) {
        col = (newP - buffer) % ls + 1;
        deltaY = (newP - buffer) / ls - (oldP - buffer) / ls;
        unsleft = 0;
    } else {
        long k = newP - rec(newP, 0);
        col = k - unsleft + 1;
        if (col < 1) {
            unsleft = static_cast<int32_t>(k);
            col = 1;
            dirty |= DIRTY_LEFT;
        } else if (col > ls) {
            unsleft = static_cast<int32_t>(k - ls + 1);
            col = ls;
            dirty |= DIRTY_RIGHT;
        }
    }
    pointX = static_cast<int16_t>(format == 0 ? 3 * col - 2 : col);

    long l = format == 2 ? (pointY + 4) / 10 : pointY;
    if (l == 0)
        l = 1;
    l += deltaY;
    if (l > maxY()) {
        scroll(static_cast<int32_t>(l - maxY()));
        l = maxY();
        dirty |= DIRTY_FORWARD;
    } else if (l < 1) {
        scroll(static_cast<int32_t>(l - 1));
        l = 1;
        dirty |= DIRTY_BACK;
    }
    pointY = static_cast<int16_t>(format == 2 ? 10 * l - 4 : l);
}

void scroll(int32_t num)
{
    if (wrapMode)
        firstCharWin += static_cast<long>(num) * lineSize();
    else
        firstCharWin = rec(firstCharWin, num);
}

void repaint(int16_t clear)
{
    if (clear) {
        con()->band(1, CON_ROWS);
        con()->clearScreen();
    }
    dirty |= DIRTY_ALL;
    if (format == 5)
        wordRepaint();
    firstCharWin = buffer;
    pointX = pointY = 1;
    Pos p = point;
    point = buffer;
    scrollCheck(p);
}

Pos prline(Pos p, int32_t hScroll, OutFn printAByte)
{
    int ccount = lineSize();
    uint8_t c = 0;
    if (!wrapMode)
        for (int32_t i = 0; i < hScroll && p < end; ++i) {
            c = *p++;
            if (isEL(c))
                break;  // the record ends left of the window
        }
    // c is the last frame taken, so an EL is itself printed before it ends the row, and one met
    // while skipping leaves the row blank.
    while (ccount > 0 && p < end && (wrapMode || !isEL(c))) {
        c = *p++;
        printAByte(static_cast<char>(c));
        --ccount;
    }
    con()->clearEol();
    return p;
}

void prscreen()
{
    Console* cn = con();
    startPairs(static_cast<int16_t>(((point - buffer) + unsleft + (firstCharWin - buffer)) % 2));
    prstat();
    if (dirty == 0) {
        cn->gotoXY(pointX, pointY);
        return;
    }
    cn->band(1, CON_ROWS - 1);  // the window never spills onto row 25
    if (format == 5) {
        prwords();
        cn->band(1, CON_ROWS);
        dirty = 0;
        prstat();
        cn->gotoXY(pointX, pointY);
        return;
    }
    Pos p = firstCharWin;
    const int firstChannel = format == 2 ? 9 : 0;
    int chan = firstChannel;
    for (int row = 1; row <= CON_ROWS - 1;) {
        cn->gotoXY(1, row);
        Pos next = prline(p, unsleft, outcvt[format][chan]);
        if (chan > 0) {
            --chan;
            ++row;
            continue;
        }
        if (wrapMode || (next > buffer && isEL(next[-1])))
            p = next;
        else
            p = rec(next, 1);  // the row was cut at its right edge
        chan = firstChannel;
        if (row + chan > CON_ROWS - 1)
            break;  // a block that does not fit is not begun
        ++row;
    }
    cn->band(1, CON_ROWS);
    dirty = 0;
    prstat();
    cn->gotoXY(pointX, pointY);
}

void prstat()
{
    // The counters follow the point even while an error message holds the
    // row, so the next drawing of the row shows them right.
    if (dirty & DIRTY_ALL) {
        recno = countEL(buffer, point);
        deltaRec = 0;
        totrec = recno + countEL(point, end);
    } else {
        recno += deltaRec;
        deltaRec = 0;
    }
    if (emsg)
        return;

    Pos startpos = rec(point, 0);
    long recpos = point - startpos + 1;
    Pos endpos = rec(point, 1);
    long recsiz = endpos - startpos;
    long unsright = 0;
    if (!wrapMode) {
        unsright = recsiz - unsleft - lineSize();
        if (unsright < 0)
            unsright = 0;
    }

    Console* cn = con();
    cn->band(CON_ROWS, CON_ROWS);
    cn->gotoXY(1, CON_ROWS);
    cn->clearEol();
    if (ennset)
        std::snprintf(numbuf, sizeof numbuf, "%ld", static_cast<long>(enn));
    cn->putText(numbuf);
    cn->putText(msgbuf);
    cn->gotoXY(23, CON_ROWS);
    if (mark && mark != point) {
        uint8_t a = cn->attr();
        cn->setAttr(static_cast<uint8_t>((a << 4) | (a >> 4)));
        cn->putText(" M ");
        cn->setAttr(a);
    } else {
        cn->putText("   ");
    }
    char s[200];
    if (format == 5) {
        // The point's address and its digit in the instruction stand where
        // the hidden frames are counted in the other formats.
        char place[40];
        wordPlace(place, sizeof place);
        std::snprintf(s, sizeof s, "%ld(%ld) %ld(%ld)%s %ld(%ld)", static_cast<long>(recno) + 1,
                      static_cast<long>(totrec), static_cast<long>(point - buffer), static_cast<long>(end - buffer),
                      place, recpos, recsiz);
    } else {
        std::snprintf(s, sizeof s, "%ld(%ld) %ld(%ld) %ld<%ld(%ld)>%ld", static_cast<long>(recno) + 1,
                      static_cast<long>(totrec), static_cast<long>(point - buffer), static_cast<long>(end - buffer),
                      static_cast<long>(unsleft), recpos, recsiz, unsright);
    }
    cn->putText(s);
    wX = 1;
    cn->band(1, CON_ROWS);
    cn->gotoXY(pointX, pointY);
}

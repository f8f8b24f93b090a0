// The instruction format: the active buffer shown as rows of 1620 words, one
// instruction a row, beside its frames. The rows come from word1620, as in
// brasco's listing. The window keeps the point's row and the top row with
// their records, so a move walks rows from where the point was and a record
// is read from its start only when the frames change or the point jumps.
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "vesk.h"
#include "word1620.h"

namespace {

// A place each buffer's records count from: the frame `at` (nullptr: none)
// and, for an address origin, the address its digit takes.
struct Anchor {
    Pos at;
    long value;
};
Anchor origins[2], grids[2];

// A row of the window, with its record.
struct Row {
    Pos rec, stop;  // its record: first frame, one past the last
    RecordShape shape;
    Pos start;
    long digit;  // the record's digit position of its first digit
    WordRow w;
};

const int WINDOW_ROWS = 24;
// A move of the point farther than this finds its row from the record's
// start instead of walking the rows between.
const long WALK_FRAMES = 2 * WINDOW_ROWS * ROW_LOOKAHEAD;

Row top, cur;
bool rowsKnown;
int curY = 1;
// The frames the rows were found in: another buffer or a change of frames
// finds them again.
int16_t seenBuf = -1;
uint32_t seenEdits;
Pos seenBuffer, seenEnd;

long mod(long v, long m) { return ((v % m) + m) % m; }

long digitsBetween(Pos a, Pos b)
{
    long k = 0;
    for (; a < b; ++a)
        if (!isTapeFeed(*a) && !isEL(*a))
            ++k;
    return k;
}

// The shapes of the records last seen, and the row grid of the one last
// walked: a row start every GRID_MARK rows, so that a jump within that
// record walks from the nearest, not from the record's start. Both are
// dropped when the frames change (forget).
struct ShapeSeen {
    Pos rec, stop;
    RecordShape shape;
};
ShapeSeen shapes[4];
int shapeNext;
const int GRID_MARK = 64;
struct GridMark {
    Pos start;
    long digit;
};
Pos gridRec;
std::vector<GridMark> gridMarks;  // in order; gridMarks[0] the record's start

void forget()
{
    for (ShapeSeen& x : shapes)
        x.rec = nullptr;
    gridRec = nullptr;
    gridMarks.clear();
}

RecordShape findShape(Pos recStart, Pos stop);

RecordShape shapeOf(Pos recStart, Pos stop)
{
    for (const ShapeSeen& x : shapes)
        if (x.rec == recStart && x.stop == stop && recStart)
            return x.shape;
    ShapeSeen& x = shapes[shapeNext++ % 4];
    x = {recStart, stop, findShape(recStart, stop)};
    return x.shape;
}

RecordShape findShape(Pos recStart, Pos stop)
{
    RecordShape s = {isTextRecord(recStart, stop - recStart), 0, 0};
    const Anchor& g = grids[bufIndex];
    if (g.at && g.at >= recStart && g.at < stop)
        s.grid = static_cast<int>(mod(digitsBetween(recStart, g.at), 12));
    const Anchor& o = origins[bufIndex];
    if (o.at && o.at >= recStart && o.at < stop)
        s.base = mod(o.value - digitsBetween(recStart, o.at), 100000);
    return s;
}

void fill(Row& r) { r.w = nextRow(r.start, r.start - r.rec, r.stop - r.start, r.digit, r.shape); }

Row firstRow(Pos recStart)
{
    Row r;
    r.rec = recStart;
    r.stop = rec(recStart, 1);
    r.shape = shapeOf(recStart, r.stop);
    r.start = recStart;
    r.digit = 0;
    fill(r);
    return r;
}

bool nextOf(const Row& r, Row& out)
{
    Pos s = r.start + r.w.frames;
    if (s < r.stop) {
        out = r;
        out.start = s;
        out.digit = r.digit + r.w.digits;
        fill(out);
        return true;
    }
    // After the last row of the last record there is none; a buffer that
    // ends with an EL frame has an empty record after it.
    if (r.stop == r.rec || (r.stop == end && !isEL(end[-1])))
        return false;
    out = firstRow(r.stop);
    return true;
}

bool prevOf(const Row& r, Row& out)
{
    if (r.start > r.rec) {
        RowBack b = rowBefore(r.rec, r.stop, r.start, r.digit, r.shape);
        out = r;
        out.start = r.start - b.frames;
        out.digit = r.digit - b.digits;
        fill(out);
        return true;
    }
    if (r.rec == buffer)
        return false;
    out.rec = rec(r.rec - 1, 0);
    out.stop = r.rec;
    out.shape = shapeOf(out.rec, out.stop);
    long total = digitsBetween(out.rec, out.stop);
    RowBack b = rowBefore(out.rec, out.stop, out.stop, total, out.shape);
    out.start = out.stop - b.frames;
    out.digit = total - b.digits;
    fill(out);
    return true;
}

// Whether the point at p stands in row r (the end of the buffer stands in
// the last row).
bool holds(const Row& r, Pos p)
{
    if (p < r.start)
        return false;
    Pos e = r.start + r.w.frames;
    return p < e || (p == e && (r.w.frames == 0 || (e == end && r.stop == end && !isEL(end[-1]))));
}

// The row that holds p; `near`, when given, is a row whose record may be
// p's, which then need not be looked for.
Row rowAt(Pos p, const Row* near = nullptr)
{
    Row r;
    if (near && p >= near->rec &&
        (p < near->stop || (p == end && near->stop == end && near->rec != end && !isEL(end[-1])))) {
        r = *near;
        r.start = r.rec;
        r.digit = 0;
    } else {
        r = firstRow(rec(p, 0));
    }
    if (gridRec != r.rec) {
        gridRec = r.rec;
        gridMarks.assign(1, GridMark{r.start, 0});
    }
    // From the last mark at or before p; marks are added as rows are found.
    size_t m = gridMarks.size();
    while (m > 1 && gridMarks[m - 1].start > p)
        --m;
    const bool atLast = m == gridMarks.size();
    r.start = gridMarks[m - 1].start;
    r.digit = gridMarks[m - 1].digit;
    fill(r);
    Row n;
    for (long rows = 1; !holds(r, p) && r.start + r.w.frames < r.stop && nextOf(r, n); ++rows) {
        r = n;
        if (atLast && rows % GRID_MARK == 0 && r.start > gridMarks.back().start)
            gridMarks.push_back(GridMark{r.start, r.digit});
    }
    return r;
}

bool stale()
{
    return !rowsKnown || seenBuf != bufIndex || seenEdits != bufArray[bufIndex].bufEdits || seenBuffer != buffer ||
           seenEnd != end;
}

void noteSeen()
{
    rowsKnown = true;
    seenBuf = bufIndex;
    seenEdits = bufArray[bufIndex].bufEdits;
    seenBuffer = buffer;
    seenEnd = end;
}

// The point's row found afresh, kept at screen row y where the rows above
// allow it.
void placeAt(Pos p, int y, bool sameFrames = false)
{
    if (stale())
        forget();
    cur = sameFrames ? rowAt(p, &cur) : rowAt(p);
    top = cur;
    curY = 1;
    Row n;
    while (curY < y && prevOf(top, n)) {
        top = n;
        ++curY;
    }
    noteSeen();
    dirty |= DIRTY_FORWARD;
}

// The screen column of the point in its row.
int pointColumn(Pos p)
{
    RowText t;
    drawRow(cur.start, cur.w, cur.digit, cur.shape, t);
    long k = p - cur.start;
    if (cur.w.frames == 0)
        return 7;
    if (k < cur.w.frames && k < ROW_LOOKAHEAD)
        return t.col[k];
    return t.col[cur.w.frames - 1 < ROW_LOOKAHEAD ? cur.w.frames - 1 : ROW_LOOKAHEAD - 1] + 1;
}

}  // namespace

void wordScrollCheck()
{
    const Pos p = point;
    if (stale()) {
        placeAt(p, rowsKnown ? curY : WINDOW_ROWS);
    } else if (p - cur.start > WALK_FRAMES || cur.start - p > WALK_FRAMES) {
        placeAt(p, curY, true);
    } else {
        int dy = 0;
        Row n;
        while (!holds(cur, p)) {
            bool ok = p >= cur.start + cur.w.frames ? nextOf(cur, n) : prevOf(cur, n);
            if (!ok)
                break;
            dy += p >= cur.start ? 1 : -1;
            cur = n;
        }
        curY += dy;
        if (curY > WINDOW_ROWS) {
            for (int i = curY - WINDOW_ROWS; i > 0 && nextOf(top, n); --i)
                top = n;
            curY = WINDOW_ROWS;
            dirty |= DIRTY_FORWARD;
        } else if (curY < 1) {
            top = cur;
            curY = 1;
            dirty |= DIRTY_BACK;
        }
    }
    pointX = static_cast<int16_t>(pointColumn(p));
    pointY = static_cast<int16_t>(curY);
}

void wordRepaint()
{
    rowsKnown = false;
    curY = 1;
}

void prwords()
{
    Console* cn = con();
    if (stale())
        placeAt(point, rowsKnown ? curY : WINDOW_ROWS);
    Row r = top;
    bool have = true;
    for (int y = 1; y <= WINDOW_ROWS; ++y) {
        cn->gotoXY(1, y);
        if (have) {
            RowText t;
            drawRow(r.start, r.w, r.digit, r.shape, t);
            for (int i = 0; i < t.len; ++i) {
                if (t.flag[i]) {
                    cn->setAttr(textFlag);
                    cn->putChar(static_cast<uint8_t>(t.text[i]));
                    cn->setAttr(textNorm);
                } else {
                    cn->putChar(static_cast<uint8_t>(t.text[i]));
                }
            }
            Row n;
            have = nextOf(r, n);
            r = n;
        }
        cn->clearEol();
    }
}

void wordPlace(char* s, size_t n)
{
    if (stale())
        placeAt(point, curY);
    long k = digitsBetween(cur.start, point);
    long d = cur.digit + k;
    const char* name = "";
    if (point < end && (isTapeFeed(*point) || isEL(*point)))
        name = isEL(*point) ? ";" : "~";
    else if (cur.w.kind == ROW_TEXT)
        name = "T";
    else if (cur.w.kind == ROW_WORD)
        name = digitName(static_cast<int>(mod(d - cur.shape.grid, 12)));
    std::snprintf(s, n, " %05ld %s", rowAddress(cur.shape, d), name);
}

bool wordKey(uint8_t c, int16_t n)
{
    if (stale())
        placeAt(point, curY);
    long rows;
    switch (c) {
    case 0x47: l_action(0); return true;  // Home: the record's start
    case 0x4F:                            // End: its last frame
        l_action(1);
        c_action(-1);
        return true;
    case 0x48: rows = -static_cast<long>(n); break;
    case 0x50: rows = n; break;
    case 0x49: rows = -static_cast<long>(n) * WINDOW_ROWS; break;
    case 0x51: rows = static_cast<long>(n) * WINDOW_ROWS; break;
    default: return false;
    }
    long k = point - cur.start;
    Row r = cur, x;
    for (; rows > 0 && nextOf(r, x); --rows)
        r = x;
    for (; rows < 0 && prevOf(r, x); ++rows)
        r = x;
    if (k >= r.w.frames)
        k = r.w.frames > 0 ? r.w.frames - 1 : 0;
    if (r.start + r.w.frames == end && point == end && r.stop == end)
        k = r.w.frames;  // staying at the end of the buffer
    scrollCheck(r.start + k);
    return true;
}

void setOrigin()
{
    if (!ennset) {
        origins[bufIndex] = {nullptr, 0};
    } else if (enn < 0 || enn > 99999) {
        eprintf("No such address (0 to 99999)");
        return;
    } else {
        origins[bufIndex] = {point, enn};
    }
    forget();
    placeAt(point, curY);
    dirty |= DIRTY_ALL;
}

void setGrid()
{
    if (ennset && enn == 0)
        grids[bufIndex] = {nullptr, 0};
    else
        grids[bufIndex] = {point, 0};
    forget();
    placeAt(point, curY);
    dirty |= DIRTY_ALL;
}

void resetWordView()
{
    origins[0] = origins[1] = grids[0] = grids[1] = {nullptr, 0};
    rowsKnown = false;
    curY = 1;
    seenBuf = -1;
    seenEdits = 0;
    seenBuffer = seenEnd = nullptr;
    top = cur = Row();
    forget();
}

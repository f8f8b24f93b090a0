// The editor's writer to the terminal (termwriter.h).
//
// It keeps `shown`, the cells as the terminal holds them, with the pen (the
// attributes in force) and the cursor, and compares the wanted screen with
// it cell by cell. Two cells are the same when they look the same: the same
// character in the same colours and attributes, or two blanks on the same
// background (a blank's foreground and boldness cannot be seen). Erased
// cells are taken as blanks in the pen's colours when the terminal erases in
// the current background (bce); without it the writer erases only with the
// default background in force, so the result does not depend on it.
//
// An update goes in this order: rows moved up or down by the scroll region;
// the whole screen cleared when most cells would go blank anyway; then row
// by row, a row moved sideways by DCH or ICH, the changed cells written with
// the cheapest way there, runs by REP, blank runs by ECH and a blank tail by
// EL; last the cursor to its place. The bytes go out in one write.
#include "termwriter.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// The capabilities the writer uses; nullptr when the description lacks one.
struct Caps {
    const char *cup, *hpa, *vpa, *cuf, *cuf1, *cub, *cub1, *cr, *cud1, *cuu1, *cud, *cuu, *home;
    const char *el, *el1, *ech, *rep, *dch, *dch1, *ich, *ich1, *csr, *ind, *indn, *ri, *rin, *clear;
    const char *setaf, *setab, *op, *bold, *rev, *sgr0;
    bool bce, msgr, am;
};

Caps caps;
int termCols = CON_COLS, termRows = CON_ROWS;
bool haveColour = false;
bool lfIsNewline = false;  // the line discipline sends LF as CR LF

TermCell shown[CON_ROWS][CON_COLS];
TermLook pen;
bool penKnown = false;
int curC = -1, curR = -1;  // the cursor, from 0; -1 when not known
bool pendingWrap = false;  // the cursor waits at the last column
bool wrote = false;        // sent something since curses last cleared

std::string out;  // the bytes of the update being built
std::string* sink = &out;

int putOne(int c)
{
    sink->push_back(static_cast<char>(c));
    return c;
}

const char* capStr(const char* name)
{
    char* s = tigetstr(name);
    if (!s || s == reinterpret_cast<char*>(-1) || !*s)
        return nullptr;
    return s;
}

void emit(const char* s)
{
    if (s)
        tputs(s, 1, putOne);
}

// The bytes of s as it would be sent (with its padding).
std::string expand(const char* s)
{
    std::string r;
    if (!s)
        return r;
    std::string* keep = sink;
    sink = &r;
    tputs(s, 1, putOne);
    sink = keep;
    return r;
}

std::string param1(const char* cap, int a) { return cap ? expand(tparm(cap, a, 0, 0, 0, 0, 0, 0, 0, 0)) : ""; }
std::string param2(const char* cap, int a, int b) { return cap ? expand(tparm(cap, a, b, 0, 0, 0, 0, 0, 0, 0)) : ""; }

bool sameLook(const TermLook& a, const TermLook& b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.rev == b.rev;
}

// What the background of a blank shows.
int blankKey(const TermLook& l) { return l.rev ? 1000 + l.fg : l.bg; }

bool sameCell(const TermCell& a, const TermCell& b)
{
    if (a.ch != b.ch)
        return false;
    if (a.ch == ' ')
        return blankKey(a.look) == blankKey(b.look);
    return sameLook(a.look, b.look);
}

// "ESC [ params m" with nothing else (no padding): its params, for joining
// several into one SGR.
bool sgrParams(const std::string& s, std::string& params)
{
    if (s.size() < 3 || s[0] != '\033' || s[1] != '[' || s.back() != 'm')
        return false;
    for (size_t i = 2; i + 1 < s.size(); ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
            return false;
    params = s.substr(2, s.size() - 3);
    return true;
}

// The bytes that take the pen from `from` (known or not) to `to`.
std::string sgrTo(const TermLook& to)
{
    bool reset = !penKnown || (pen.bold && !to.bold) || (pen.rev && !to.rev) ||
                 (haveColour && ((to.fg < 0 && pen.fg >= 0) || (to.bg < 0 && pen.bg >= 0)));
    TermLook from = reset ? TermLook() : pen;
    std::string head = reset ? expand(caps.sgr0) : "";
    std::string parts[4];
    int n = 0;
    if (to.bold && !from.bold)
        parts[n++] = expand(caps.bold);
    if (to.rev && !from.rev)
        parts[n++] = expand(caps.rev);
    if (haveColour && to.fg >= 0 && to.fg != from.fg)
        parts[n++] = param1(caps.setaf, to.fg);
    if (haveColour && to.bg >= 0 && to.bg != from.bg)
        parts[n++] = param1(caps.setab, to.bg);
    // Join the parts into one SGR where each is a plain one.
    std::string joined, p;
    bool plain = n > 1;
    for (int i = 0; i < n && plain; ++i) {
        if (!sgrParams(parts[i], p) || p.empty())
            plain = false;
        else
            joined += (i ? ";" : "") + p;
    }
    if (plain) {
        // A reset ending in "ESC [ m" takes the parts as well.
        if (head.size() >= 3 && head.compare(head.size() - 3, 3, "\033[m") == 0)
            return head.substr(0, head.size() - 1) + "0;" + joined + "m";
        return head + "\033[" + joined + "m";
    }
    if (n == 1 && head.size() >= 3 && head.compare(head.size() - 3, 3, "\033[m") == 0 && sgrParams(parts[0], p) &&
        !p.empty())
        return head.substr(0, head.size() - 1) + "0;" + p + "m";
    for (int i = 0; i < n; ++i)
        head += parts[i];
    return head;
}

void setPen(const TermLook& to)
{
    if (penKnown && sameLook(pen, to))
        return;
    out += sgrTo(to);
    pen = to;
    penKnown = true;
}

size_t penCost(const TermLook& to) { return penKnown && sameLook(pen, to) ? 0 : sgrTo(to).size(); }

// A move that keeps the pen: without msgr, bold and reverse go off first.
bool moveNeedsReset() { return !caps.msgr && penKnown && (pen.bold || pen.rev); }

// A one-step move n times over.
std::string repeated(const char* cap, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += expand(cap);
    return s;
}

// The cheapest string that puts the cursor at column c, row r (from 0).
std::string bestMove(int c, int r)
{
    std::string best = param2(caps.cup, r, c);
    auto consider = [&best](const std::string& s) {
        if (!s.empty() && s.size() < best.size())
            best = s;
    };
    if (r == 0 && c == 0 && caps.home)
        consider(expand(caps.home));
    bool known = curC >= 0 && curR >= 0;
    if (known && r == curR) {
        consider(param1(caps.hpa, c));
        if (c == 0 && caps.cr)
            consider(expand(caps.cr));
        else if (caps.cr && caps.cuf)
            consider(expand(caps.cr) + param1(caps.cuf, c));
        if (!pendingWrap && c > curC) {
            int n = c - curC;
            consider(param1(caps.cuf, n));
            if (caps.cuf1 && n <= 4)
                consider(repeated(caps.cuf1, n));
        }
        if (!pendingWrap && c < curC) {
            int n = curC - c;
            consider(param1(caps.cub, n));
            if (caps.cub1 && n <= 4)
                consider(repeated(caps.cub1, n));
        }
    }
    // A vertical move keeps the column and ends the wait at the last one.
    if (known && c == curC && r != curR) {
        consider(param1(caps.vpa, r));
        consider(r > curR ? param1(caps.cud, r - curR) : param1(caps.cuu, curR - r));
        if (r > curR && r - curR <= 3 && caps.cud1 && !(lfIsNewline && strcmp(caps.cud1, "\n") == 0))
            consider(repeated(caps.cud1, r - curR));
        if (r < curR && curR - r <= 3 && caps.cuu1)
            consider(repeated(caps.cuu1, curR - r));
    }
    // To the start of a row below: CR and line feeds, or line feeds alone
    // where the line discipline adds the CR.
    if (known && r > curR && r - curR <= 2 && caps.cud1 && strcmp(caps.cud1, "\n") == 0) {
        std::string s = lfIsNewline ? "" : expand(caps.cr);
        if (lfIsNewline || caps.cr) {
            for (int i = curR; i < r; ++i)
                s += "\n";
            if (c > 0)
                s += caps.cuf ? param1(caps.cuf, c) : "";
            if (c == 0 || caps.cuf)
                consider(s);
        }
    }
    return best;
}

void moveTo(int c, int r)
{
    if (curC == c && curR == r && !pendingWrap)
        return;
    if (moveNeedsReset())
        setPen(TermLook());
    out += bestMove(c, r);
    curC = c;
    curR = r;
    pendingWrap = false;
}

// The cursor after a character written at column c of row r.
void advance(int c, int r)
{
    if (c + 1 >= termCols) {
        curC = c;
        curR = r;
        pendingWrap = true;
    } else {
        curC = c + 1;
        curR = r;
        pendingWrap = false;
    }
}

// The pen a cell is written with: its own, or for a blank the pen in force
// where that shows the same background (a blank's foreground and boldness
// cannot be seen).
const TermLook& penFor(const TermCell& w)
{
    if (w.ch == ' ' && penKnown && !w.look.rev && !pen.rev && pen.bg == w.look.bg)
        return pen;
    return w.look;
}

void writeCell(const TermCell& w, int c, int r)
{
    TermLook use = penFor(w);
    setPen(use);
    out.push_back(static_cast<char>(w.ch));
    shown[r][c] = w;
    shown[r][c].look = use;
    advance(c, r);
}

// The look an erase leaves: the pen's colours (bce), or the default ones.
TermCell erasedCell()
{
    TermCell e;
    if (caps.bce) {
        e.look.fg = pen.fg;
        e.look.bg = pen.bg;
    }
    return e;
}

// Whether the writer may erase to blanks that look like w, and with which
// pen: with bce a pen of w's background, without it the default one.
bool erasePen(const TermCell& w, TermLook& use)
{
    if (w.ch != ' ' || w.look.rev)
        return false;
    if (!caps.bce) {
        if (w.look.bg >= 0)
            return false;
        use = TermLook();
        if (penKnown && !pen.rev && pen.bg < 0)
            use = pen;
        return true;
    }
    use = w.look;
    if (penKnown && !pen.rev && pen.bg == w.look.bg)
        use = pen;
    return true;
}

// The pen for an erase or a scroll that must leave the default background.
void defaultPenForErase()
{
    if (!penKnown || pen.rev || pen.bg >= 0 || (caps.bce && pen.fg >= 0))
        setPen(TermLook());
}

bool rowSame(const TermCell* a, const TermCell* b)
{
    for (int c = 0; c < CON_COLS; ++c)
        if (!sameCell(a[c], b[c]))
            return false;
    return true;
}

// About the bytes that take a row from `have` to `want`: a byte for each
// changed cell, the unchanged cells between them up to a move's cost, a
// move to the first, and an erase for a changed blank tail where one is
// allowed.
int rowCost(const TermCell* want, const TermCell* have)
{
    int tail = CON_COLS;
    const TermCell& last = want[CON_COLS - 1];
    if (last.ch == ' ' && !last.look.rev && (caps.bce || last.look.bg < 0) && (caps.el || caps.ech))
        while (tail > 0 && want[tail - 1].ch == ' ' && sameCell(want[tail - 1], last))
            --tail;
    int cost = 0, gap = -1, tailChanged = 0;
    for (int c = 0; c < CON_COLS; ++c) {
        bool changed = !sameCell(want[c], have[c]);
        if (c >= tail) {
            tailChanged += changed;
            continue;
        }
        if (!changed) {
            if (gap >= 0)
                ++gap;
            continue;
        }
        cost += 1 + (gap < 0 ? 4 : gap < 4 ? gap : 4);
        gap = 0;
    }
    if (tailChanged)
        cost += tailChanged < 5 ? tailChanged + (gap < 0 ? 4 : 0) : 4 + (gap < 0 ? 4 : 0);
    return cost;
}

int rowCostFromFill(const TermCell* a, const TermCell& fill)
{
    TermCell row[CON_COLS];
    for (int c = 0; c < CON_COLS; ++c)
        row[c] = fill;
    return rowCost(a, row);
}

// The cell a scroll brings in: blank in the pen's colours where the terminal
// fills with them (bce) and owns the whole rows, else in the default ones.
TermCell scrollFill()
{
    if (!caps.bce || termCols > CON_COLS)
        return TermCell();
    TermCell f;
    if (penKnown && !pen.rev) {
        f.look.fg = pen.fg;
        f.look.bg = pen.bg;
    }
    return f;
}

// Cells left to write in rows top..bottom after they scroll by n (up for n
// greater than 0), against those left without the scroll.
int scrollGain(const TermCell want[CON_ROWS][CON_COLS], int n, int top, int bottom)
{
    TermCell fill = scrollFill();
    int before = 0, after = 0;
    for (int r = top; r <= bottom; ++r) {
        before += rowCost(want[r], shown[r]);
        int s = r + n;
        after += s >= top && s <= bottom ? rowCost(want[r], shown[s]) : rowCostFromFill(want[r], fill);
    }
    return before - after;
}

// Rows that moved up or down by the same distance: one scroll of a region.
void scrollRows(const TermCell want[CON_ROWS][CON_COLS])
{
    if (!caps.csr || termRows < CON_ROWS)
        return;
    bool differs[CON_ROWS];
    int nDiffer = 0;
    for (int r = 0; r < CON_ROWS; ++r) {
        differs[r] = !rowSame(want[r], shown[r]);
        nDiffer += differs[r];
    }
    if (nDiffer < 2)
        return;
    int bestGain = 0, bestN = 0, bestTop = 0, bestBottom = 0;
    for (int n = -(CON_ROWS - 2); n <= CON_ROWS - 2; ++n) {
        if (n == 0 || (n > 0 && !caps.ind && !caps.indn) || (n < 0 && !caps.ri && !caps.rin))
            continue;
        // want[r] == shown[r + n] over runs of r.
        int runStart = -1, changed = 0;
        for (int r = 0; r <= CON_ROWS; ++r) {
            int s = r + n;
            bool match = r < CON_ROWS && s >= 0 && s < CON_ROWS && rowSame(want[r], shown[s]);
            if (match) {
                if (runStart < 0) {
                    runStart = r;
                    changed = 0;
                }
                changed += differs[r];
                continue;
            }
            if (runStart >= 0 && changed > 0) {
                // The region spans the rows moved, where they were and are.
                int lo = runStart < runStart + n ? runStart : runStart + n;
                int hi = (r - 1) > (r - 1 + n) ? (r - 1) : (r - 1 + n);
                int gain = scrollGain(want, n, lo, hi);
                if (gain > bestGain) {
                    bestGain = gain;
                    bestN = n;
                    bestTop = lo;
                    bestBottom = hi;
                }
            }
            runStart = -1;
        }
    }
    if (bestGain < 30)
        return;
    int n = bestN, top = bestTop, bottom = bestBottom;
    int count = n > 0 ? n : -n;
    // Lines come in blank, in the default colours unless the terminal fills
    // them with the pen's background and owns every column of the rows.
    if (!caps.bce || termCols > CON_COLS || !penKnown || pen.rev)
        defaultPenForErase();
    if (moveNeedsReset())
        setPen(TermLook());
    TermCell fill = scrollFill();
    out += param2(caps.csr, top, bottom);
    if (n > 0) {
        out += param2(caps.cup, bottom, 0);
        if (count > 1 && caps.indn)
            out += param1(caps.indn, count);
        else
            for (int i = 0; i < count; ++i)
                out += caps.ind ? expand(caps.ind) : param1(caps.indn, 1);
        for (int r = top; r <= bottom; ++r)
            for (int c = 0; c < CON_COLS; ++c)
                shown[r][c] = r + n <= bottom ? shown[r + n][c] : fill;
    } else {
        out += param2(caps.cup, top, 0);
        if (count > 1 && caps.rin)
            out += param1(caps.rin, count);
        else
            for (int i = 0; i < count; ++i)
                out += caps.ri ? expand(caps.ri) : param1(caps.rin, 1);
        for (int r = bottom; r >= top; --r)
            for (int c = 0; c < CON_COLS; ++c)
                shown[r][c] = r - count >= top ? shown[r - count][c] : fill;
    }
    out += param2(caps.csr, 0, termRows - 1);
    curC = curR = -1;  // setting the region may move the cursor
    pendingWrap = false;
}

// Clear the whole screen first when that leaves fewer cells to write.
void clearIfBetter(const TermCell want[CON_ROWS][CON_COLS])
{
    if (!caps.clear)
        return;
    // The fill: the most common blank background among the wanted cells,
    // where the terminal clears in the pen's background and is all ours.
    int counts[257] = {};
    TermLook looks[257];
    bool exact = termCols == CON_COLS && termRows == CON_ROWS;
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLS; ++c) {
            const TermCell& w = want[r][c];
            if (w.ch == ' ' && !w.look.rev) {
                int k = w.look.bg + 1;
                if (k >= 0 && k < 257) {
                    if (!counts[k])
                        looks[k] = w.look;
                    ++counts[k];
                }
            }
        }
    TermCell fill;
    if (exact && caps.bce) {
        int best = 0;
        for (int k = 1; k < 257; ++k)
            if (counts[k] > counts[best])
                best = k;
        if (counts[best])
            fill.look = looks[best];
        fill.look.bold = false;
    }
    // The rows' costs without the clear and after it.
    int now = 0, after = 0;
    for (int r = 0; r < CON_ROWS; ++r) {
        now += rowCost(want[r], shown[r]);
        after += rowCostFromFill(want[r], fill);
    }
    if (now - after < 40)
        return;
    if (fill.look.bg < 0)
        defaultPenForErase();
    else
        setPen(fill.look);
    fill = erasedCell();
    if (!caps.bce)
        fill = TermCell();
    emit(caps.clear);
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLS; ++c)
            shown[r][c] = fill;
    curC = curR = 0;
    pendingWrap = false;
}

// A row moved sideways by k cells: DCH (to the left) or ICH (to the right)
// at its first changed cell keeps the cells that only moved.
void shiftRow(const TermCell* want, int r)
{
    if (termCols != CON_COLS)
        return;
    TermCell* have = shown[r];
    int first = 0;
    while (first < CON_COLS && sameCell(want[first], have[first]))
        ++first;
    if (first >= CON_COLS)
        return;
    int changed = 0;
    for (int c = first; c < CON_COLS; ++c)
        changed += !sameCell(want[c], have[c]);
    int bestK = 0, bestGain = 0;
    for (int k = -8; k <= 8; ++k) {
        if (k == 0 || (k > 0 && !caps.dch && !caps.dch1) || (k < 0 && !caps.ich && !caps.ich1))
            continue;
        // k > 0: want[c] == have[c + k]; k < 0: want[c] == have[c + k] too.
        int left = 0;
        for (int c = first; c < CON_COLS; ++c) {
            int s = c + k;
            bool kept = s >= first && s < CON_COLS && sameCell(want[c], have[s]);
            left += !kept;
        }
        int gain = changed - left - 8;
        if (gain > bestGain) {
            bestGain = gain;
            bestK = k;
        }
    }
    if (!bestK)
        return;
    int k = bestK > 0 ? bestK : -bestK;
    // Cells before the first changed one that the shift keeps right as well:
    // from the row's start, the cursor often stands there already.
    int at = first;
    while (at > 0) {
        int s = at - 1 + bestK;
        if (s < 0 || s >= CON_COLS || !sameCell(want[at - 1], have[s]))
            break;
        --at;
    }
    if (at == 0 || (curR == r && curC == at && !pendingWrap))
        first = at;
    if (!caps.bce)
        defaultPenForErase();
    moveTo(first, r);
    TermCell fill = erasedCell();
    if (!caps.bce)
        fill = TermCell();
    if (bestK > 0) {
        std::string many = param1(caps.dch, k), ones;
        for (int i = 0; i < k && caps.dch1; ++i)
            ones += expand(caps.dch1);
        out += many.empty() || (!ones.empty() && ones.size() <= many.size()) ? ones : many;
        for (int c = first; c < CON_COLS; ++c)
            have[c] = c + k < CON_COLS ? have[c + k] : fill;
    } else {
        std::string many = param1(caps.ich, k), ones;
        for (int i = 0; i < k && caps.ich1; ++i)
            ones += expand(caps.ich1);
        out += many.empty() || (!ones.empty() && ones.size() <= many.size()) ? ones : many;
        for (int c = CON_COLS - 1; c >= first; --c)
            have[c] = c - k >= first ? have[c - k] : fill;
    }
}

// Cost of writing want[from..to) where the cursor stands at `from`, with the
// pen as it is: one byte a cell and the SGR changes on the way.
size_t throughCost(const TermCell* want, int from, int to)
{
    TermLook keep = pen;
    bool keepKnown = penKnown;
    size_t n = 0;
    for (int c = from; c < to; ++c) {
        TermLook use = penFor(want[c]);
        n += penCost(use) + 1;
        pen = use;
        penKnown = true;
    }
    pen = keep;
    penKnown = keepKnown;
    return n;
}

// Get to column c of row r: by a move, or by writing the cells on the way
// again where that is shorter.
void reach(const TermCell* want, int c, int r)
{
    if (curR == r && curC == c && !pendingWrap)
        return;
    if (curR == r && !pendingWrap && curC >= 0 && curC < c && c - curC <= 8) {
        // Either way the cell at c needs its pen next: count that too.
        std::string mv = bestMove(c, r);
        size_t moveCost = mv.size() + (moveNeedsReset() ? sgrTo(want[c].look).size() + 1 : penCost(want[c].look));
        size_t through = throughCost(want, curC, c + 1) - 1;
        if (through <= moveCost) {
            for (int x = curC; x < c; ++x)
                writeCell(want[x], x, r);
            return;
        }
    }
    moveTo(c, r);
}

void writeRow(const TermCell* want, int r)
{
    TermCell* have = shown[r];
    if (rowSame(want, have))
        return;
    // A blank head that changed: EL1 erases up to and with the cursor.
    TermLook headPen;
    if (caps.el1 && erasePen(want[0], headPen)) {
        int head = 0, changed = 0;
        while (head < CON_COLS && want[head].ch == ' ' && sameCell(want[head], want[0]))
            changed += !sameCell(want[head], have[head]), ++head;
        if (head > 0 && changed > static_cast<int>(expand(caps.el1).size()) + 2) {
            moveTo(head - 1, r);
            setPen(headPen);
            emit(caps.el1);
            TermCell fill = caps.bce ? erasedCell() : TermCell();
            for (int x = 0; x < head; ++x)
                have[x] = fill;
        }
    }
    // The blank tail: EL (the terminal's row is ours to its end) or ECH.
    int tail = CON_COLS;
    TermLook tailPen;
    bool tailOk = caps.el || caps.ech;
    while (tailOk && tail > 0 && want[tail - 1].ch == ' ' && sameCell(want[tail - 1], want[CON_COLS - 1]))
        --tail;
    int tailFrom = CON_COLS;  // the first changed cell of the tail
    if (tailOk && tail < CON_COLS && erasePen(want[CON_COLS - 1], tailPen)) {
        for (int c = tail; c < CON_COLS; ++c)
            if (!sameCell(want[c], have[c])) {
                tailFrom = c;
                break;
            }
        int changed = 0;
        for (int c = tailFrom; c < CON_COLS; ++c)
            changed += !sameCell(want[c], have[c]);
        bool el = caps.el && termCols == CON_COLS;
        size_t cost = (el ? expand(caps.el) : param1(caps.ech, CON_COLS - tailFrom)).size() + 2;
        if ((!el && !caps.ech) || static_cast<size_t>(changed) <= cost)
            tailFrom = CON_COLS;
    }
    int c = 0;
    while (c < tailFrom) {
        if (sameCell(want[c], have[c])) {
            ++c;
            continue;
        }
        // A run of one cell repeated: REP, or ECH for blanks.
        int run = 1;
        while (c + run < tailFrom && want[c + run].ch == want[c].ch && sameLook(want[c + run].look, want[c].look))
            ++run;
        int runChanged = 0;
        for (int x = c; x < c + run; ++x)
            runChanged += !sameCell(want[x], have[x]);
        TermLook blankPen;
        bool ech = run > 6 && want[c].ch == ' ' && caps.ech && erasePen(want[c], blankPen) &&
                   param1(caps.ech, run).size() + 4 < static_cast<size_t>(runChanged);
        // A character written while the cursor waits at the end of the row
        // above lands at the start of this one by itself.
        bool wrapsIn =
            !ech && c == 0 && pendingWrap && curR == r - 1 && caps.am && termCols == CON_COLS && curR < termRows - 1;
        if (!wrapsIn)
            reach(want, c, r);
        if (ech) {
            setPen(blankPen);
            out += param1(caps.ech, run);
            TermCell fill = caps.bce ? erasedCell() : TermCell();
            for (int x = c; x < c + run; ++x)
                have[x] = fill;
            c += run;
            continue;
        }
        if (run > 4 && caps.rep) {
            std::string rp = param2(caps.rep, want[c].ch, run);
            if (rp.size() < static_cast<size_t>(runChanged)) {
                setPen(want[c].look);
                out += rp;
                for (int x = c; x < c + run; ++x)
                    have[x] = want[c];
                advance(c + run - 1, r);
                c += run;
                continue;
            }
        }
        writeCell(want[c], c, r);
        ++c;
    }
    if (tailFrom < CON_COLS) {
        TermLook use;
        erasePen(want[CON_COLS - 1], use);
        reach(want, tailFrom, r);
        setPen(use);
        if (caps.el && termCols == CON_COLS)
            emit(caps.el);
        else
            out += param1(caps.ech, CON_COLS - tailFrom);
        TermCell fill = caps.bce ? erasedCell() : TermCell();
        for (int x = tailFrom; x < CON_COLS; ++x)
            have[x] = fill;
    }
}

// What a row's writing leaves besides its bytes.
struct RowState {
    TermCell row[CON_COLS];
    TermLook pen;
    bool penKnown;
    int curC, curR;
    bool pendingWrap;
};

RowState saveRow(int r)
{
    RowState st;
    memcpy(st.row, shown[r], sizeof st.row);
    st.pen = pen;
    st.penKnown = penKnown;
    st.curC = curC;
    st.curR = curR;
    st.pendingWrap = pendingWrap;
    return st;
}

void restoreRow(int r, const RowState& st)
{
    memcpy(shown[r], st.row, sizeof st.row);
    pen = st.pen;
    penKnown = st.penKnown;
    curC = st.curC;
    curR = st.curR;
    pendingWrap = st.pendingWrap;
}

// A row in one pass from left to right, or in two: first the cells of one
// look (and the blanks), skipping the others, then the rest. Where two
// looks alternate, a skip is shorter than the two SGRs around a cell.
// Each way is tried and the shortest kept.
void updateRow(const TermCell* want, int r)
{
    if (rowSame(want, shown[r]))
        return;
    // The looks of the changed cells, most common first.
    TermLook looks[4];
    int counts[4] = {}, nLooks = 0;
    for (int c = 0; c < CON_COLS; ++c) {
        if (want[c].ch == ' ' || sameCell(want[c], shown[r][c]))
            continue;
        int i = 0;
        while (i < nLooks && !sameLook(looks[i], want[c].look))
            ++i;
        if (i == nLooks) {
            if (nLooks == 4)
                continue;
            looks[nLooks++] = want[c].look;
        }
        ++counts[i];
    }
    size_t start = out.size();
    RowState before = saveRow(r);
    writeRow(want, r);
    if (nLooks < 2)
        return;
    std::string best = out.substr(start);
    RowState bestState = saveRow(r);
    for (int pass = 0; pass < 2; ++pass) {
        int first = 0;
        for (int i = 1; i < nLooks; ++i)
            if (counts[i] > counts[first])
                first = i;
        if (pass == 1) {
            int second = first == 0 ? 1 : 0;
            for (int i = 0; i < nLooks; ++i)
                if (i != first && counts[i] > counts[second])
                    second = i;
            first = second;
        }
        out.resize(start);
        restoreRow(r, before);
        TermCell some[CON_COLS];
        for (int c = 0; c < CON_COLS; ++c)
            some[c] = want[c].ch == ' ' || sameLook(want[c].look, looks[first]) ? want[c] : shown[r][c];
        writeRow(some, r);
        writeRow(want, r);
        if (out.size() - start < best.size()) {
            best = out.substr(start);
            bestState = saveRow(r);
        }
    }
    out.resize(start);
    out += best;
    restoreRow(r, bestState);
}

void sendOut()
{
    size_t done = 0;
    if (!out.empty())
        wrote = true;
    while (done < out.size()) {
        ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the terminal went away: the key wait sees it
        done += static_cast<size_t>(n);
    }
    out.clear();
}

}  // namespace

bool twStart(int cols, int rows, bool colour, std::string& why)
{
    memset(&caps, 0, sizeof caps);
    caps.cup = capStr("cup");
    caps.hpa = capStr("hpa");
    caps.vpa = capStr("vpa");
    caps.cuf = capStr("cuf");
    caps.cuf1 = capStr("cuf1");
    caps.cub = capStr("cub");
    caps.cub1 = capStr("cub1");
    caps.cr = capStr("cr");
    caps.cud1 = capStr("cud1");
    caps.cuu1 = capStr("cuu1");
    caps.cud = capStr("cud");
    caps.cuu = capStr("cuu");
    caps.home = capStr("home");
    caps.el = capStr("el");
    caps.el1 = capStr("el1");
    caps.ech = capStr("ech");
    caps.rep = capStr("rep");
    caps.dch = capStr("dch");
    caps.dch1 = capStr("dch1");
    caps.ich = capStr("ich");
    caps.ich1 = capStr("ich1");
    caps.csr = capStr("csr");
    caps.ind = capStr("ind");
    caps.indn = capStr("indn");
    caps.ri = capStr("ri");
    caps.rin = capStr("rin");
    caps.clear = capStr("clear");
    caps.setaf = capStr("setaf");
    caps.setab = capStr("setab");
    caps.op = capStr("op");
    caps.bold = capStr("bold");
    caps.rev = capStr("rev");
    caps.sgr0 = capStr("sgr0");
    caps.bce = tigetflag("bce") > 0;
    caps.msgr = tigetflag("msgr") > 0;
    caps.am = tigetflag("am") > 0;
    // Insert and delete modes that need smir/smdc are not handled: the
    // plain sequences are used only where the description has no mode.
    if (capStr("smdc")) {
        caps.dch = caps.dch1 = nullptr;
    }
    if (capStr("smir") || capStr("ip")) {
        caps.ich = caps.ich1 = nullptr;
    }
    // A cursor-down that is a line feed scrolls at the bottom, and some
    // sequences expand to nothing useful without their parameters.
    if (caps.cud1 && strcmp(caps.cud1, "\n") != 0)
        caps.cud1 = nullptr;
    if (caps.ind && strcmp(caps.ind, "\n") != 0 && strcmp(caps.ind, "\033D") != 0)
        caps.ind = nullptr;
    haveColour = colour;
    termCols = cols;
    termRows = rows;
    struct termios t;
    lfIsNewline = tcgetattr(STDOUT_FILENO, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR);

    if (!caps.cup || !caps.el) {
        why = "no cursor addressing or no erase to the end of the line";
        return false;
    }
    if (tigetnum("xmc") >= 0) {
        why = "attributes take a cell of their own (xmc)";
        return false;
    }
    if (tigetflag("am") > 0 && tigetflag("xenl") <= 0) {
        why = "the last column wraps at once (am without xenl)";
        return false;
    }
    if (!caps.sgr0 || !caps.bold || !caps.rev || (colour && (!caps.setaf || !caps.setab))) {
        why = "a colour or attribute string is missing";
        return false;
    }
    penKnown = false;
    curC = curR = -1;
    return true;
}

void twResize(int cols, int rows)
{
    termCols = cols;
    termRows = rows;
}

void twKnownBlank()
{
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLS; ++c)
            shown[r][c] = TermCell();
    pen = TermLook();
    penKnown = true;
    curC = curR = 0;
    pendingWrap = false;
    wrote = false;
}

size_t twUpdate(const TermCell want[CON_ROWS][CON_COLS], int x, int y)
{
    out.clear();
    scrollRows(want);
    clearIfBetter(want);
    // Rows moved sideways first, top to bottom, so the cursor steps straight
    // down from one to the next; then what is left, row by row.
    for (int r = 0; r < CON_ROWS; ++r)
        shiftRow(want[r], r);
    for (int r = 0; r < CON_ROWS; ++r)
        updateRow(want[r], r);
    int c = x - 1, r = y - 1;
    if (c >= CON_COLS)
        c = CON_COLS - 1;
    moveTo(c, r);
    size_t n = out.size();
    sendOut();
    return n;
}

void twHandBack()
{
    if (!wrote)
        return;
    out.clear();
    setPen(TermLook());
    if (haveColour && caps.op)
        emit(caps.op);
    curC = curR = -1;
    moveTo(0, 0);
    penKnown = false;
    sendOut();
    wrote = false;
}

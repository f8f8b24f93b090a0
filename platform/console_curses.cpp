// The console face on a real terminal.
//
// What it does, in short:
// - The face keeps the screen as a grid in memory (console_grid.h): 80 x 25
//   characters and attribute bytes, and every cell written is mirrored into
//   the curses screen at the same place, in the terminal's top-left corner.
//   Nothing reaches the terminal until flush() or the next key read; then
//   only the cells that changed are sent, by the face's own writer
//   (termwriter.h), which takes the terminal's capabilities from terminfo.
//   Where the writer cannot serve the description (or VESK_CURSES is set),
//   each cell written is mirrored into the curses screen instead and curses
//   sends the changes. The grid lets the face redraw the whole screen by
//   itself after a resize or a suspend.
// - Start: newterm on TERM, so a missing or unknown TERM, a terminal that
//   cannot place the cursor, input or output that is not a terminal, and a
//   terminal smaller than 80 x 25 are refused with a message for the caller
//   to print. Then the alternate screen, raw keys without echo and without
//   flow control (Ctrl-C, Ctrl-S, Ctrl-Z arrive as keys).
// - Colours: the PC attribute's foreground and background (PC order: 1 blue,
//   2 green, 4 red, 6 brown, bit 3 bright) become colour pairs, made as they
//   are needed. On an 8-colour terminal a bright foreground shows as bold and
//   a bright background as its dark form. Without colours (the terminal has
//   none, or NO_COLOR is set) an attribute whose background is brighter than
//   its foreground shows in reverse video, and a bright or coloured
//   foreground in bold, so 0x70 is reversed and the flag colour stands out.
// - Keys: curses hands over the terminal's bytes as they come (its own key
//   decoding stays off) and the key decoder (keys.h) makes PC keys of them:
//   an extended key comes out as one key, KEY_EXTENDED | its PC scan code.
//   The face only feeds it bytes and the time; a sequence it drops sounds
//   the bell. A lone Escape is 27 after a short delay (25 ms unless ESCDELAY
//   is set).
// - Leaving: cursesClose() gives the terminal back (alternate screen left,
//   modes restored); it runs at exit too. SIGTERM, SIGHUP, SIGINT and the
//   other requests to end (signals.h) only set a flag; the key wait polls
//   in short steps, sees the flag and returns KEY_END, as it does when the
//   input ends or the terminal goes away. A fault signal (SIGSEGV, SIGABRT
//   ...) is handled at once with only what is safe then: a byte string made
//   in advance leaves the alternate screen, the modes from before go back,
//   the fault hook runs, and the signal's default action ends the process.
// - Size: after every resize the grid is drawn afresh; below 80 x 25 a
//   notice stands instead (and keys are dropped) until the terminal is large
//   enough again.
// - suspend() gives the terminal back in its normal state (normal screen,
//   cooked input) for a program run in between or a dialogue on the normal
//   screen; getKey() then still reads single keys without echo. resume()
//   retakes the screen and
//   redraws it. Output while suspended only goes to the grid: write
//   dialogue text with stdio and flush it.
#include <curses.h>
// curses names a key KEY_END; the console's end-of-input value has the same
// name, and curses's key codes are not used here.
#undef KEY_END

#include "console_curses.h"
#include "console_grid.h"
#include "keys.h"
#include "signals.h"
#include "termwriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// PC colour number (blue 1, green 2, red 4) to the curses one (red 1,
// green 2, blue 4).
const short pcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

namespace {

// The idle work and the fault work handed over by cursesOpen; nullptr when
// there is none.
void (*idleWork)() = nullptr;
void (*faultWork)() = nullptr;

volatile sig_atomic_t stopFlag = 0;
extern "C" void onStopSignal(int) { stopFlag = 1; }

// The signals caught while the face is open: every one whose default action
// ends the process. A request only sets the flag, so the editor ends as it
// does at SIGTERM; a fault is handled at once (onFaultSignal).
SignalList caught;
struct sigaction oldActions[SIGNAL_LIST_MAX];

// What gives the terminal back in a state where nothing else may be done:
// the terminal's modes from before the face took it, and the bytes that end
// the attributes, show the cursor and leave the alternate screen, both made
// when the face opens. screenTaken is 1 while the face has the screen.
struct termios shellModes;
volatile sig_atomic_t shellModesKnown = 0;
char restoreBytes[256];
int restoreLen = 0;
volatile sig_atomic_t screenTaken = 0;

void addRestore(const char* cap)
{
    char* s = tigetstr(const_cast<char*>(cap));
    if (!s || s == reinterpret_cast<char*>(-1))
        return;
    size_t n = strlen(s);
    if (restoreLen + n > sizeof restoreBytes)
        return;
    memcpy(restoreBytes + restoreLen, s, n);
    restoreLen += static_cast<int>(n);
}

// A fault in the program itself: only what is safe in any state. The
// terminal is given back, the hook keeps the buffers, and the signal's
// default action is taken again, so the program ends by it and a core dump
// still follows.
extern "C" void onFaultSignal(int sig)
{
    int e = errno;
    if (screenTaken && restoreLen > 0) {
        ssize_t n = write(STDOUT_FILENO, restoreBytes, static_cast<size_t>(restoreLen));
        (void)n;
    }
    if (shellModesKnown)
        tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
    screenTaken = 0;
    if (faultWork)
        faultWork();
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = e;
    // Blocked until this handler returns, then taken: a fault raised by an
    // instruction would come again anyway, one sent by kill(2) would not.
    raise(sig);
}

SCREEN* scr = nullptr;
bool isOpen = false;
int escDelay = 25;

std::string sizeMessage(int cols, int rows)
{
    char buf[200];
    snprintf(buf, sizeof buf,
             "The terminal is %d x %d; the editor needs at least 80 x 25 (columns x rows). "
             "Enlarge the window and start again.",
             cols, rows);
    return buf;
}

// Brightness of a PC colour, for showing attributes without colours.
int brightness(int c) { return 2 * ((c & 1 ? 1 : 0) + (c & 2 ? 6 : 0) + (c & 4 ? 3 : 0)) + (c & 8 ? 5 : 0); }

// A steady clock in milliseconds, for the key decoder's delay.
int64_t nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a wait for one byte of input brought, besides a byte (0 to 255).
enum { IN_GONE = -1, IN_TIMEOUT = -2, IN_RESIZED = -3, IN_READY = -4, IN_IDLE = -5 };

// Wait for the input to become readable, in steps of at most 100 ms so that
// a stop signal and the idle work are seen, `waited` counting the time spent
// so far against waitMs (no end when negative). IN_READY when there is
// input, IN_IDLE after a step that brought none (the idle work has run, wait
// again), IN_TIMEOUT once waitMs has passed, IN_GONE when the input hung up
// or failed.
int waitForInput(int waitMs, int& waited)
{
    int step = waitMs < 0 ? 100 : waitMs - waited;
    if (step > 100)
        step = 100;
    if (waitMs >= 0 && step <= 0)
        return IN_TIMEOUT;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, step);
    if (r < 0 && errno != EINTR)
        return IN_GONE;
    if (r == 0)
        waited += step;
    if (r <= 0) {
        if (idleWork)
            idleWork();
        return IN_IDLE;
    }
    return p.revents & POLLIN ? IN_READY : IN_GONE;
}

class CursesConsole : public Console {
public:
    uint8_t attr() const override { return grid.curAttr; }
    void setAttr(uint8_t a) override { grid.curAttr = a; }
    void clearScreen() override;
    void band(int top, int bottom) override { grid.setBand(top, bottom); }
    void gotoXY(int x, int y) override { grid.moveTo(x, y); }
    int whereX() const override { return grid.curX; }
    int whereY() const override { return grid.curY; }
    void putChar(uint8_t c) override;
    void clearEol() override;
    void flush() override;
    int getKey() override;
    void tone(int hz, int ms) override;
    void suspend() override;
    void resume() override;
    bool isSuspended() const override { return suspended; }

    void start();
    void stop();

private:
    bool drawable() const { return isOpen && !suspended && !tooSmall; }
    // Cells go into the curses screen only when curses draws them.
    bool mirrored() const { return drawable() && !useWriter; }
    TermLook lookOf(uint8_t a) const;
    void drawCell(int x, int y);
    void redrawAll();
    void checkSize();
    void mapAttr(uint8_t a, attr_t& at, short& pair);
    int screenByte(int waitMs);
    int rawByte(int waitMs);
    void rawKeys();
    void normalKeys();

    ScreenGrid grid;
    KeyDecoder keys;
    bool suspended = false;
    bool useColour = false;
    bool useWriter = false;
    int nColours = 8;
    short pairs[16][16] = {};
    short nextPair = 1;
    bool tooSmall = false;
    bool keysRaw = false;  // rawKeys took echo off; normalModes gives it back
    struct termios normalModes;
};

CursesConsole* face = nullptr;

void CursesConsole::start()
{
    const char* nc = getenv("NO_COLOR");
    useColour = has_colors() && !(nc && *nc);
    if (useColour) {
        start_color();
        nColours = COLORS;
        memset(pairs, 0, sizeof pairs);
        nextPair = 1;
    }
    const char* only = getenv("VESK_CURSES");
    std::string why;
    useWriter = !(only && *only) && twStart(COLS, LINES, useColour, why);
    // The end of each curses update then costs less, and what curses clears
    // (the whole terminal, before the writer draws) is in the default colours.
    if (useColour)
        use_default_colors();
    keys = KeyDecoder(escDelay);
    tooSmall = false;
    suspended = false;
    redrawAll();
}

void CursesConsole::mapAttr(uint8_t a, attr_t& at, short& pair)
{
    int fg = a & 0x0F, bg = (a >> 4) & 0x0F;
    at = A_NORMAL;
    pair = 0;
    if (!useColour) {
        if (brightness(bg) > brightness(fg))
            at |= A_REVERSE;
        if ((fg & 8) || ((fg & 7) != 0 && (fg & 7) != 7))
            at |= A_BOLD;
        return;
    }
    bool wide = nColours >= 16;
    int cf = pcToCurses[fg & 7] + ((fg & 8) && wide ? 8 : 0);
    int cb = pcToCurses[bg & 7] + ((bg & 8) && wide ? 8 : 0);
    if ((fg & 8) && !wide)
        at |= A_BOLD;
    if (!pairs[cf][cb] && nextPair < COLOR_PAIRS) {
        init_pair(nextPair, static_cast<short>(cf), static_cast<short>(cb));
        pairs[cf][cb] = nextPair++;
    }
    pair = pairs[cf][cb];
}

// How the attribute a shows on this terminal: the same colours and
// attributes as mapAttr gives curses.
TermLook CursesConsole::lookOf(uint8_t a) const
{
    int fg = a & 0x0F, bg = (a >> 4) & 0x0F;
    TermLook l;
    if (!useColour) {
        l.rev = brightness(bg) > brightness(fg);
        l.bold = (fg & 8) || ((fg & 7) != 0 && (fg & 7) != 7);
        return l;
    }
    bool wide = nColours >= 16;
    l.fg = static_cast<short>(pcToCurses[fg & 7] + ((fg & 8) && wide ? 8 : 0));
    l.bg = static_cast<short>(pcToCurses[bg & 7] + ((bg & 8) && wide ? 8 : 0));
    l.bold = (fg & 8) && !wide;
    return l;
}

void CursesConsole::drawCell(int x, int y)
{
    const Cell& c = grid.at(x, y);
    wchar_t wc[2] = {L' ', 0};
    if (c.ch >= 0x20 && c.ch < 0x7F)
        wc[0] = c.ch;
    else if (c.ch != 0)
        wc[0] = L'?';
    attr_t at;
    short pair;
    mapAttr(c.attr, at, pair);
    cchar_t cc;
    setcchar(&cc, wc, at, pair, nullptr);
    mvwadd_wch(stdscr, y - 1, x - 1, &cc);
}

void CursesConsole::clearScreen()
{
    grid.clearBand();
    if (mirrored())
        for (int y = grid.bandTop; y <= grid.bandBottom; ++y)
            for (int x = 1; x <= CON_COLS; ++x)
                drawCell(x, y);
}

void CursesConsole::putChar(uint8_t c)
{
    int x, y;
    if (grid.put(c, x, y) && mirrored())
        drawCell(x, y);
}

void CursesConsole::clearEol()
{
    grid.clearToEol();
    if (mirrored())
        for (int x = grid.curX; x <= CON_COLS; ++x)
            drawCell(x, grid.curY);
}

void CursesConsole::redrawAll()
{
    if (!drawable())
        return;
    if (useWriter) {
        // Curses clears the screen (and retakes it after a suspend); the
        // writer then draws every cell.
        twHandBack();
        werase(stdscr);
        clearok(curscr, TRUE);
        wrefresh(stdscr);
        twResize(COLS, LINES);
        twKnownBlank();
        flush();
        return;
    }
    for (int y = 1; y <= CON_ROWS; ++y)
        for (int x = 1; x <= CON_COLS; ++x)
            drawCell(x, y);
    clearok(curscr, TRUE);
    flush();
}

void CursesConsole::flush()
{
    if (!drawable())
        return;
    int x = grid.curX > CON_COLS ? CON_COLS : grid.curX;
    if (useWriter) {
        static TermCell want[CON_ROWS][CON_COLS];
        for (int r = 0; r < CON_ROWS; ++r)
            for (int c = 0; c < CON_COLS; ++c) {
                const Cell& g = grid.cells[r][c];
                want[r][c].ch = g.ch >= 0x20 && g.ch < 0x7F ? g.ch : g.ch != 0 ? '?' : ' ';
                want[r][c].look = lookOf(g.attr);
            }
        twUpdate(want, x, grid.curY);
        return;
    }
    wmove(stdscr, grid.curY - 1, x - 1);
    wrefresh(stdscr);
}

// Compare the terminal with 80 x 25: below it, show the notice; otherwise
// draw the grid again.
void CursesConsole::checkSize()
{
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
        resizeterm(ws.ws_row, ws.ws_col);
    tooSmall = LINES < CON_ROWS || COLS < CON_COLS;
    if (useWriter)
        twHandBack();
    werase(stdscr);
    if (tooSmall) {
        char buf[120];
        snprintf(buf, sizeof buf, "The terminal is %d x %d, smaller than 80 x 25.", COLS, LINES);
        mvwaddstr(stdscr, 0, 0, buf);
        mvwaddstr(stdscr, 1, 0, "Enlarge the window to go on.");
        clearok(curscr, TRUE);
        wrefresh(stdscr);
    } else {
        redrawAll();
    }
}

// One byte from curses on the editor's screen, waiting at most waitMs
// (without end when negative); or IN_TIMEOUT, IN_RESIZED, IN_GONE.
int CursesConsole::screenByte(int waitMs)
{
    for (int waited = 0;;) {
        if (stopFlag)
            return IN_GONE;
        wtimeout(stdscr, 0);
        int c = wgetch(stdscr);
        if (c == ERR) {
            int r = waitForInput(waitMs, waited);
            if (r == IN_IDLE)
                continue;
            if (r != IN_READY)
                return r;
            c = wgetch(stdscr);
            if (c == ERR) {
                // Readable and yet nothing read: end of input, unless a
                // signal broke the read.
                int n = 0;
                if (errno == EINTR)
                    continue;
                if (ioctl(STDIN_FILENO, FIONREAD, &n) < 0 || n == 0)
                    return IN_GONE;
                continue;
            }
        }
        if (c == KEY_RESIZE)
            return IN_RESIZED;
        return c & 0xFF;  // curses's own key decoding is off: bytes only
    }
}

// One byte read directly while the screen is given back, waiting as
// screenByte does.
int CursesConsole::rawByte(int waitMs)
{
    for (int waited = 0;;) {
        if (stopFlag)
            return IN_GONE;
        int r = waitForInput(waitMs, waited);
        if (r == IN_IDLE)
            continue;
        if (r != IN_READY)
            return r;
        unsigned char b;
        ssize_t n = read(STDIN_FILENO, &b, 1);
        if (n == 1)
            return b;
        if (n < 0 && errno == EINTR)
            continue;
        return IN_GONE;
    }
}

int CursesConsole::getKey()
{
    if (!isOpen || stopFlag)
        return KEY_END;
    if (suspended)
        rawKeys();
    else
        flush();
    // After the flush, so the key just typed shows first.
    if (idleWork)
        idleWork();
    for (;;) {
        KeyEvent e;
        while (keys.next(e)) {
            if (e.kind == KeyEvent::DROPPED) {
                tone(880, 100);  // a sequence not known here: nothing else happens
                continue;
            }
            if (e.kind == KeyEvent::EXTENDED)
                return KEY_EXTENDED | e.code;
            return e.code;
        }
        int64_t due = keys.deadline();
        int wait = -1;
        if (due >= 0) {
            int64_t left = due - nowMs();
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        int b = suspended ? rawByte(wait) : screenByte(wait);
        if (b == IN_GONE)
            return KEY_END;
        if (b == IN_TIMEOUT) {
            keys.tick(nowMs());
            continue;
        }
        if (b == IN_RESIZED) {
            // Some terminals rewrap or lose their contents on a resize:
            // draw everything again (or the notice, with the new size).
            checkSize();
            continue;
        }
        if (tooSmall) {
            keys.reset();  // not taken while the screen cannot be shown
            continue;
        }
        keys.feed(static_cast<uint8_t>(b), nowMs());
    }
}

// Single bytes without echo on the normal screen. The terminal stays so
// from the first key read there until the screen is retaken or given back
// (normalKeys), so keys typed between two reads are neither echoed nor held
// for a line.
void CursesConsole::rawKeys()
{
    if (keysRaw || tcgetattr(STDIN_FILENO, &normalModes) != 0)
        return;
    struct termios t = normalModes;
    t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~(IXON | ICRNL | INLCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    keysRaw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

void CursesConsole::normalKeys()
{
    if (keysRaw)
        tcsetattr(STDIN_FILENO, TCSANOW, &normalModes);
    keysRaw = false;
}

void CursesConsole::tone(int hz, int ms)
{
    (void)hz;
    (void)ms;
    if (isOpen && !suspended) {
        beep();
    } else {
        ssize_t n = write(STDOUT_FILENO, "\a", 1);
        (void)n;
    }
}

void CursesConsole::suspend()
{
    if (!isOpen || suspended)
        return;
    flush();
    if (useWriter)
        twHandBack();
    suspended = true;
    screenTaken = 0;
    endwin();
}

void CursesConsole::resume()
{
    if (!isOpen || !suspended)
        return;
    suspended = false;
    fflush(stdout);
    normalKeys();
    screenTaken = 1;
    reset_prog_mode();
    checkSize();  // its refresh retakes the screen
}

void CursesConsole::stop()
{
    screenTaken = 0;
    normalKeys();
    if (!suspended) {
        if (useWriter)
            twHandBack();
        endwin();
    }
    suspended = false;
}

void restoreSignals()
{
    for (int i = 0; i < caught.count; ++i)
        sigaction(caught.sig[i], &oldActions[i], nullptr);
    caught.count = 0;
}

}  // namespace

Console* cursesOpen(std::string& err, void (*idle)(), void (*fault)())
{
    if (isOpen)
        return face;
    idleWork = idle;
    faultWork = fault;
    const char* term = getenv("TERM");
    if (!term || !*term) {
        err =
            "The TERM environment variable is not set; it must name the terminal type "
            "(for example TERM=xterm).";
        return nullptr;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        err = "The editor needs a terminal for its input and output.";
        return nullptr;
    }
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row < CON_ROWS || ws.ws_col < CON_COLS)) {
        err = sizeMessage(ws.ws_col, ws.ws_row);
        return nullptr;
    }

    // Our handlers go in first, so that curses leaves these signals to us.
    stopFlag = 0;
    shellModesKnown = tcgetattr(STDIN_FILENO, &shellModes) == 0;
    restoreLen = 0;
    caught = endingSignals(SIGNALS_ALL);
    // A fault handler has a stack of its own, so that it runs even when the
    // fault was the stack running out.
    static char* faultStack = nullptr;
    if (!faultStack) {
        const size_t size = 64 * 1024;
        faultStack = static_cast<char*>(malloc(size));
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = faultStack;
        ss.ss_size = size;
        if (faultStack)
            sigaltstack(&ss, nullptr);
    }
    for (int i = 0; i < caught.count; ++i) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        bool fault = isFaultSignal(caught.sig[i]);
        sa.sa_handler = fault ? onFaultSignal : onStopSignal;
        // Requests wait while a fault is handled; no restart: a wait for
        // input ends and sees the flag.
        sigemptyset(&sa.sa_mask);
        if (fault)
            for (int j = 0; j < caught.count; ++j)
                if (!isFaultSignal(caught.sig[j]))
                    sigaddset(&sa.sa_mask, caught.sig[j]);
        sa.sa_flags = fault ? SA_ONSTACK : 0;
        sigaction(caught.sig[i], &sa, &oldActions[i]);
    }

    scr = newterm(term, stdout, stdin);
    if (!scr) {
        restoreSignals();
        err = std::string("Unknown terminal type \"") + term +
              "\": no description of it is installed. Set TERM to the type of this terminal.";
        return nullptr;
    }
    set_term(scr);
    // Give the terminal back when it cannot be used after all.
    auto refuse = [&err](const std::string& why) -> Console* {
        endwin();
        delscreen(scr);
        scr = nullptr;
        restoreSignals();
        err = why;
        return nullptr;
    };
    char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<char*>(-1))
        return refuse(std::string("The terminal type \"") + term +
                      "\" cannot place the cursor; the editor needs a full-screen terminal.");
    if (LINES < CON_ROWS || COLS < CON_COLS)
        return refuse(sizeMessage(COLS, LINES));
    addRestore("sgr0");
    addRestore("cnorm");
    addRestore("rmcup");

    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // the key decoder reads the terminal's own bytes
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    idlok(stdscr, TRUE);
    typeahead(-1);  // finish every update, even with keys waiting
    const char* ed = getenv("ESCDELAY");
    if (!ed || !*ed)
        set_escdelay(25);
    escDelay = get_escdelay();

    static bool atexitDone = false;
    if (!atexitDone) {
        atexit(cursesClose);
        atexitDone = true;
    }
    if (!face)
        face = new CursesConsole;
    isOpen = true;
    screenTaken = 1;
    face->start();
    conInstall(face);
    return face;
}

void cursesClose()
{
    if (!isOpen)
        return;
    face->stop();
    isOpen = false;
    fflush(stdout);
    delscreen(scr);
    scr = nullptr;
    restoreSignals();
}

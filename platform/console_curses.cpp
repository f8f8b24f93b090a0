// The console face on a real terminal.
//
// What it does, in short:
// - The face is a MemConsole: the 80 x 25 grid of characters and attribute
//   bytes stays in memory, and every cell written is mirrored into the curses
//   screen at the same place, in the terminal's top-left corner. Nothing
//   reaches the terminal until flush() or the next key read; curses then
//   sends only the cells that changed. The grid lets the face redraw the
//   whole screen by itself after a resize or a suspend.
// - Start: newterm on TERM, so a missing or unknown TERM, a terminal that
//   cannot place the cursor, input or output that is not a terminal, and a
//   terminal smaller than 80 x 25 are refused with a message for the caller
//   to print. Then the alternate screen, raw keys without echo and without
//   flow control (Ctrl-C, Ctrl-S, Ctrl-Z arrive as keys), keypad keys on.
// - Colours: the PC attribute's foreground and background (PC order: 1 blue,
//   2 green, 4 red, 6 brown, bit 3 bright) become colour pairs, made as they
//   are needed. On an 8-colour terminal a bright foreground shows as bold and
//   a bright background as its dark form. Without colours (the terminal has
//   none, or NO_COLOR is set) an attribute whose background is brighter than
//   its foreground shows in reverse video, and a bright or coloured
//   foreground in bold, so 0x70 is reversed and the flag colour stands out.
// - Keys: extended keys come out as 0 and then their PC scan code, from one
//   table that knows the curses key codes and the raw sequences that xterm,
//   tmux, screen and the Linux console send. Backspace (0x08, 0x7F) is 8,
//   Enter (CR, LF) 13, Tab 9; a lone Escape is 27 after a short delay (25 ms
//   unless ESCDELAY is set); Alt with a letter or digit is the PC's extended
//   key (0 and its scan code); NUL and keys without a PC code are dropped.
// - Leaving: cursesClose() gives the terminal back (alternate screen left,
//   modes restored); it runs at exit too. SIGTERM, SIGHUP, SIGINT and the
//   other signals that would end the process only set a flag; the key wait
//   polls in short steps, sees the flag and returns KEY_END, as it does
//   when the input ends or the terminal goes away.
// - Size: after every resize the grid is drawn afresh; below 80 x 25 a
//   notice stands instead (and keys are dropped) until the terminal is large
//   enough again.
// - suspend() gives the terminal back in its normal state (normal screen,
//   cooked input) for a program run in between or a dialogue on the normal
//   screen; getKey() then still reads single keys without echo and
//   readWord() a word typed with echo. resume() retakes the screen and
//   redraws it. Output while suspended only goes to the grid: write
//   dialogue text with stdio and flush it.
#include <curses.h>
// curses names a key KEY_END; the console's end-of-input value has the same
// name, so keep the curses one under another name.
static const int CKEY_END = KEY_END;
#undef KEY_END

#include "console_curses.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// One row per extended key: its PC scan code, the curses key codes that
// mean it, the prefix of the terminfo names of its modified forms (kUP5 is
// Ctrl-Up under xterm), and raw sequences that terminals send for it but
// their descriptions may not list.
struct KeyRow {
    uint8_t scan;
    int ckeys[3];
    const char* capPrefix;
    const char* seqs[5];
};

// Curses key codes of our own for keypad keys that curses has no code for
// (well above the codes it gives the keys of a terminal description).
enum { KEYPAD_MINUS = KEY_MAX + 0x1000, KEYPAD_PLUS, KEYPAD_STAR, KEYPAD_SLASH };

const KeyRow keyTable[] = {
    {0x3B, {KEY_F(1)}, nullptr, {"\033OP", "\033[11~", "\033[[A"}},
    {0x3C, {KEY_F(2)}, nullptr, {"\033OQ", "\033[12~", "\033[[B"}},
    {0x3D, {KEY_F(3)}, nullptr, {"\033OR", "\033[13~", "\033[[C"}},
    {0x3E, {KEY_F(4)}, nullptr, {"\033OS", "\033[14~", "\033[[D"}},
    {0x3F, {KEY_F(5)}, nullptr, {"\033[15~", "\033[[E"}},
    {0x40, {KEY_F(6)}, nullptr, {"\033[17~"}},
    {0x41, {KEY_F(7)}, nullptr, {"\033[18~"}},
    {0x42, {KEY_F(8)}, nullptr, {"\033[19~"}},
    {0x43, {KEY_F(9)}, nullptr, {"\033[20~"}},
    {0x44, {KEY_F(10)}, nullptr, {"\033[21~"}},
    {0x47, {KEY_HOME, KEY_A1}, "kHOM", {"\033[H", "\033OH", "\033[1~", "\033[7~", "\033Ow"}},
    {0x48, {KEY_UP}, "kUP", {"\033[A", "\033OA", "\033Ox"}},
    {0x49, {KEY_PPAGE, KEY_A3}, "kPRV", {"\033[5~", "\033Oy"}},
    {0x4A, {KEYPAD_MINUS}, nullptr, {"\033Om"}},
    {0x4B, {KEY_LEFT}, "kLFT", {"\033[D", "\033OD", "\033Ot"}},
    {0x4C, {KEY_B2}, nullptr, {"\033[E", "\033OE", "\033[G", "\033Ou"}},
    {0x4D, {KEY_RIGHT}, "kRIT", {"\033[C", "\033OC", "\033Ov"}},
    {0x4E, {KEYPAD_PLUS}, nullptr, {"\033Ok", "\033Ol"}},
    {0x4F, {CKEY_END, KEY_C1}, "kEND", {"\033[F", "\033OF", "\033[4~", "\033[8~", "\033Oq"}},
    {0x50, {KEY_DOWN}, "kDN", {"\033[B", "\033OB", "\033Or"}},
    {0x51, {KEY_NPAGE, KEY_C3}, "kNXT", {"\033[6~", "\033Os"}},
    {0x52, {KEY_IC}, "kIC", {"\033[2~", "\033Op"}},
    {0x53, {KEY_DC}, "kDC", {"\033[3~", "\033On"}},
};

// Keypad keys in application mode (tmux and screen switch it on) that stand
// for plain characters, as they do on a PC keyboard.
struct CharKey {
    const char* seq;
    int ckey;
    int ch;
};
const CharKey keypadChars[] = {{"\033Oj", KEYPAD_STAR, '*'}, {"\033Oo", KEYPAD_SLASH, '/'}, {"\033OM", KEY_ENTER, 13}};

// The character of a keypad sequence, or -1.
int charForSequence(const char* s)
{
    for (const CharKey& k : keypadChars)
        if (strcmp(k.seq, s) == 0)
            return k.ch;
    return -1;
}

// PC colour number (blue 1, green 2, red 4) to the curses one (red 1,
// green 2, blue 4).
const short pcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

void (*cursesIdle)() = nullptr;

namespace {

volatile sig_atomic_t stopFlag = 0;
extern "C" void onStopSignal(int) { stopFlag = 1; }

// Every signal whose default action ends the process, but for those that
// report a fault in the program itself: each ends the editor as SIGTERM does.
const int stopSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGPIPE};
const int N_STOP = sizeof stopSignals / sizeof stopSignals[0];
struct sigaction oldActions[N_STOP];

SCREEN* scr = nullptr;
bool isOpen = false;
int escDelay = 25;

// Alt with a letter or a digit: the terminal sends Escape and the key at
// once. On the PC keyboard these are extended keys, so they come out as 0 and
// the PC scan code, never as an Escape followed by a command letter (Alt-k
// must not delete a record).
int scanForAltKey(int c)
{
    static const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if (c >= 'a' && c <= 'z')
        for (size_t i = 0; i < sizeof rows - 1; ++i)
            if (rows[i] == c)
                return 0x10 + static_cast<int>(i);
    if (c >= '1' && c <= '9')
        return 0x78 + (c - '1');
    if (c == '0')
        return 0x81;
    return -1;
}

int scanForCursesKey(int c)
{
    for (const KeyRow& r : keyTable)
        for (int k : r.ckeys)
            if (k && k == c)
                return r.scan;
    // Modified forms (Shift, Ctrl, Alt with a cursor key) count as the key.
    const char* name = keyname(c);
    if (!name)
        return -1;
    for (const KeyRow& r : keyTable) {
        if (!r.capPrefix)
            continue;
        size_t n = strlen(r.capPrefix);
        if (strncmp(name, r.capPrefix, n) == 0 && name[n] >= '2' && name[n] <= '8' && !name[n + 1])
            return r.scan;
    }
    return -1;
}

struct SeqKey {
    std::string seq;
    uint8_t scan;
    int ckey;
};

// Every raw sequence of the table, with the forms xterm gives them when
// Shift, Alt or Ctrl is held ("\033[1;5A" for Ctrl-Up, "\033[5;2~" ...).
const std::vector<SeqKey>& sequences()
{
    static std::vector<SeqKey> all;
    if (!all.empty())
        return all;
    for (const KeyRow& r : keyTable)
        for (const char* q : r.seqs) {
            if (!q)
                continue;
            std::string s = q;
            all.push_back({s, r.scan, r.ckeys[0]});
            for (char m = '2'; m <= '8'; ++m) {
                bool letter = s.size() == 3 && ((s[1] == '[' && s[2] >= 'A' && s[2] <= 'Z') ||
                                                (s[1] == 'O' && s[2] >= 'P' && s[2] <= 'S'));
                if (letter)
                    all.push_back({std::string("\033[1;") + m + s[2], r.scan, r.ckeys[0]});
                else if (s.size() >= 4 && s[1] == '[' && s.back() == '~' && s[2] != '[')
                    all.push_back({s.substr(0, s.size() - 1) + ";" + m + "~", r.scan, r.ckeys[0]});
            }
        }
    return all;
}

// Scan code of a whole raw sequence, or -1.
int scanForSequence(const std::string& s)
{
    for (const SeqKey& k : sequences())
        if (k.seq == s)
            return k.scan;
    return -1;
}

bool isPrefixOfSequence(const std::string& s)
{
    for (const SeqKey& k : sequences())
        if (k.seq.compare(0, s.size(), s) == 0)
            return true;
    return false;
}

std::string sizeMessage(int cols, int rows)
{
    char buf[200];
    snprintf(buf, sizeof buf,
             "The terminal is %d x %d; the editor needs at least 80 x 25 (columns x rows). "
             "Enlarge the window and start again.",
             cols, rows);
    return buf;
}

// A plain byte from the terminal as a key: 0x7F is Backspace (8), a line
// feed is Enter (13), NUL is no key (-1).
int byteKey(int b)
{
    return b == 0x7F ? 8 : b == '\n' ? 13 : b == 0 ? -1 : b;
}

// Brightness of a PC colour, for showing attributes without colours.
int brightness(int c)
{
    return 2 * ((c & 1 ? 1 : 0) + (c & 2 ? 6 : 0) + (c & 4 ? 3 : 0)) + (c & 8 ? 5 : 0);
}

class CursesConsole : public MemConsole {
public:
    void flush() override;
    int getKey() override;
    bool readWord(std::string& word) override;
    void tone(int hz, int ms) override;
    void suspend() override;
    void resume() override;

    void start();
    void stop();

protected:
    void cellChanged(int x, int y) override;

private:
    bool drawable() const { return isOpen && !suspended && !tooSmall; }
    void drawCell(int x, int y);
    void redrawAll();
    void checkSize();
    void mapAttr(uint8_t a, attr_t& at, short& pair);
    int fromCurses(int c);
    int rawKey();
    void normalKeys();
    bool cookedWord(std::string& word);

    bool useColour = false;
    int nColours = 8;
    short pairs[16][16] = {};
    short nextPair = 1;
    int pendingScan = -1;
    bool tooSmall = false;
    bool keysRaw = false;         // rawKey took echo off; normalModes gives it back
    struct termios normalModes;
};

CursesConsole* face = nullptr;

void CursesConsole::start()
{
    const char* nc = getenv("NO_COLOR");
    useColour = has_colors() && !(nc && *nc);
    if (useColour) {
        start_color();
        use_default_colors();   // the end of each update then costs less
        nColours = COLORS;
        memset(pairs, 0, sizeof pairs);
        nextPair = 1;
    }
    pendingScan = -1;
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

void CursesConsole::drawCell(int x, int y)
{
    const Cell& c = grid[y - 1][x - 1];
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

void CursesConsole::cellChanged(int x, int y)
{
    if (drawable())
        drawCell(x, y);
}

void CursesConsole::redrawAll()
{
    if (!drawable())
        return;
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
    int x = curX > CON_COLS ? CON_COLS : curX;
    wmove(stdscr, curY - 1, x - 1);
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

int CursesConsole::fromCurses(int c)
{
    if (c == KEY_BACKSPACE)
        return 8;
    if (c == KEY_ENTER)
        return 13;
    if (c >= 0 && c < 0x100)
        return byteKey(c);
    for (const CharKey& k : keypadChars)
        if (c == k.ckey)
            return k.ch;
    int scan = scanForCursesKey(c);
    if (scan < 0) {
        // A key the terminal description binds to one plain byte (the
        // Linux console calls Ctrl-Z its suspend key): that byte. One it
        // binds to a sequence of the table under a name of its own (xterm's
        // ka2, the keypad 8): that key.
        char* seq = keybound(c, 0);
        int b = -1;
        if (seq && seq[0] && !seq[1]) {
            b = static_cast<unsigned char>(seq[0]);
        } else if (seq && seq[0]) {
            scan = scanForSequence(seq);
            if (scan < 0)
                b = charForSequence(seq);
        }
        free(seq);
        if (scan < 0)
            return byteKey(b);
    }
    pendingScan = scan;
    return 0;
}

int CursesConsole::getKey()
{
    if (pendingScan >= 0) {
        int s = pendingScan;
        pendingScan = -1;
        return s;
    }
    if (!isOpen || stopFlag)
        return KEY_END;
    if (cursesIdle)
        cursesIdle();
    if (suspended)
        return rawKey();
    flush();
    for (;;) {
        if (stopFlag)
            return KEY_END;
        wtimeout(stdscr, 0);
        int c = wgetch(stdscr);
        if (c == ERR) {
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            int r = poll(&p, 1, 100);
            if (r < 0 && errno != EINTR)
                return KEY_END;
            if (r <= 0) {
                if (cursesIdle)
                    cursesIdle();
                continue;
            }
            if (!(p.revents & POLLIN))
                return KEY_END;              // hung up or failed
            c = wgetch(stdscr);
            if (c == ERR) {
                // Readable and yet nothing read: end of input, unless a
                // signal broke the read.
                int n = 0;
                if (errno == EINTR)
                    continue;
                if (ioctl(STDIN_FILENO, FIONREAD, &n) < 0 || n == 0)
                    return KEY_END;
                continue;
            }
        }
        if (c == KEY_RESIZE) {
            // Some terminals rewrap or lose their contents on a resize:
            // draw everything again (or the notice, with the new size).
            checkSize();
            continue;
        }
        if (tooSmall)
            continue;
        int k = fromCurses(c);
        if (k == 27) {
            // A key already there behind the Escape came with it: Alt.
            int next = wgetch(stdscr);
            int scan = next == ERR ? -1 : scanForAltKey(next);
            if (scan >= 0) {
                pendingScan = scan;
                return 0;
            }
            if (next != ERR)
                ungetch(next);
        }
        if (k >= 0)
            return k;
    }
}

// One key on the normal screen: single bytes without echo, the same
// sequences recognised.
// The terminal stays without echo from the first such key until the screen
// is retaken or given back (normalKeys), so keys typed between two reads
// are neither echoed nor held for a line.
int CursesConsole::rawKey()
{
    struct termios t;
    if (!keysRaw && tcgetattr(STDIN_FILENO, &normalModes) == 0) {
        t = normalModes;
        t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        t.c_iflag &= ~(IXON | ICRNL | INLCR);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        keysRaw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
    }
    auto readByte = [](int waitMs, unsigned char& b) -> int {
        // 1 byte read, 0 nothing within waitMs (-1: wait on), -1 input gone
        for (int waited = 0;;) {
            if (stopFlag)
                return -1;
            int step = waitMs < 0 ? 100 : waitMs - waited;
            if (step <= 0)
                return 0;
            if (step > 100)
                step = 100;
            struct pollfd p = {STDIN_FILENO, POLLIN, 0};
            int r = poll(&p, 1, step);
            if (r < 0 && errno != EINTR)
                return -1;
            if (r == 0 || (r < 0 && errno == EINTR)) {
                waited += step;
                if (cursesIdle)
                    cursesIdle();
                continue;
            }
            ssize_t n = read(STDIN_FILENO, &b, 1);
            if (n == 1)
                return 1;
            if (n < 0 && errno == EINTR)
                continue;
            return -1;
        }
    };
    int key = KEY_END;
    for (;;) {
        unsigned char b;
        if (readByte(-1, b) < 0)
            break;
        if (b == 0)
            continue;
        if (b == 0x1B) {
            std::string seq(1, '\033');
            unsigned char nb;
            int ch = -1;
            while (seq.size() < 8 && readByte(escDelay, nb) == 1) {
                seq.push_back(static_cast<char>(nb));
                int scan = scanForSequence(seq);
                if (scan >= 0) {
                    pendingScan = scan;
                    break;
                }
                ch = charForSequence(seq.c_str());
                if (ch >= 0 || !isPrefixOfSequence(seq))
                    break;
            }
            // A lone Escape is 27; an unknown sequence is dropped.
            key = pendingScan >= 0 ? 0 : ch >= 0 ? ch : 27;
            break;
        }
        key = byteKey(b);
        break;
    }
    return key;
}

void CursesConsole::normalKeys()
{
    if (keysRaw)
        tcsetattr(STDIN_FILENO, TCSANOW, &normalModes);
    keysRaw = false;
}

// A word typed on a cooked line: leading white space (line ends included)
// skipped, the word ends at white space, the rest of its line is dropped.
bool CursesConsole::cookedWord(std::string& word)
{
    normalKeys();
    struct termios saved, t;
    bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        t = saved;
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    word.clear();
    bool inWord = false, ok = false;
    for (;;) {
        if (stopFlag)
            break;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = inWord;
            break;
        }
        bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space) {
            word.push_back(c);
            inWord = true;
        } else if (c == '\n' && inWord) {
            ok = true;
            break;
        } else if (inWord) {
            // Drop the rest of the line.
            while ((n = read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') {
            }
            ok = true;
            break;
        }
    }
    if (tty)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return ok;
}

bool CursesConsole::readWord(std::string& word)
{
    if (!isOpen)
        return false;
    if (suspended)
        return cookedWord(word);
    // On the editor's screen: echo at the cursor, Backspace takes back a
    // character, Enter or a blank ends a word.
    word.clear();
    for (;;) {
        int k = getKey();
        if (k == KEY_END)
            return !word.empty();
        if (k == 0) {
            getKey();
            continue;
        }
        if (k == 8) {
            if (!word.empty()) {
                word.pop_back();
                gotoXY(whereX() - 1, whereY());
                putChar(' ');
                gotoXY(whereX() - 1, whereY());
            }
            continue;
        }
        if (k == 13 || k == ' ' || k == '\t') {
            if (!word.empty())
                return true;
            continue;
        }
        if (k < 0x20 || k > 0x7E)
            continue;
        word.push_back(static_cast<char>(k));
        putChar(static_cast<uint8_t>(k));
    }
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
    suspended = true;
    endwin();
}

void CursesConsole::resume()
{
    if (!isOpen || !suspended)
        return;
    suspended = false;
    fflush(stdout);
    normalKeys();
    reset_prog_mode();
    checkSize();   // its refresh retakes the screen
}

void CursesConsole::stop()
{
    normalKeys();
    if (!suspended)
        endwin();
    suspended = false;
}

void restoreSignals()
{
    for (int i = 0; i < N_STOP; ++i)
        sigaction(stopSignals[i], &oldActions[i], nullptr);
}

} // namespace

MemConsole* cursesOpen(std::string& err)
{
    if (isOpen)
        return face;
    const char* term = getenv("TERM");
    if (!term || !*term) {
        err = "The TERM environment variable is not set; it must name the terminal type "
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
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a wait for input ends and sees the flag
    for (int i = 0; i < N_STOP; ++i)
        sigaction(stopSignals[i], &sa, &oldActions[i]);

    scr = newterm(term, stdout, stdin);
    if (!scr) {
        restoreSignals();
        err = std::string("Unknown terminal type \"") + term +
              "\": no description of it is installed. Set TERM to the type of this terminal.";
        return nullptr;
    }
    set_term(scr);
    // Give the terminal back when it cannot be used after all.
    auto refuse = [&err](const std::string& why) -> MemConsole* {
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

    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    idlok(stdscr, TRUE);
    typeahead(-1);   // finish every update, even with keys waiting
    const char* ed = getenv("ESCDELAY");
    if (!ed || !*ed)
        set_escdelay(25);
    escDelay = get_escdelay();

    // Raw sequences the terminal description may not list.
    for (const SeqKey& k : sequences())
        if (key_defined(k.seq.c_str()) == 0)
            define_key(k.seq.c_str(), k.ckey);
    for (const CharKey& k : keypadChars)
        if (key_defined(k.seq) == 0)
            define_key(k.seq, k.ckey);

    static bool atexitDone = false;
    if (!atexitDone) {
        atexit(cursesClose);
        atexitDone = true;
    }
    if (!face)
        face = new CursesConsole;
    isOpen = true;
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

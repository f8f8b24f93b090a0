/*
 * Runs a program on a pseudo-terminal and mirrors its screen in libvterm, so that tests can type
 * at it and look at the result. A start forks the child; from then on its output moves only when
 * the test reads: the waiting methods go through readSome, which takes bytes from the master,
 * keeps them raw, rewrites repeats and feeds the emulator. Feeding it fires the hooks, which
 * record the alternate screen and bells and send the emulator's answers back. Queries such as cell
 * and cursorRow read the emulator's present state, so a test has to pump or wait before it looks.
 */
#include "ptyterm.h"
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

extern char** environ;

// A steady clock, so a change of the system time cannot stretch or cut short a deadline.
double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// libvterm calls plain C functions; user is the PtyTerm the constructor registered, and being its
// friend lets the hooks set private state.
struct PtyTermHooks {
    static int termProp(VTermProp prop, VTermValue* val, void* user)
    {
        if (prop == VTERM_PROP_ALTSCREEN)
            static_cast<PtyTerm*>(user)->altscreen = val->boolean;
        return 1;
    }
    static int bell(void* user)
    {
        ++static_cast<PtyTerm*>(user)->bellCount;
        return 1;
    }
    static void output(const char* s, size_t len, void* user)
    {
        // Answers of the emulator (cursor reports and the like) go back to
        // the program as a real terminal's would.
        PtyTerm* t = static_cast<PtyTerm*>(user);
        // After closeMaster there is nobody to answer, and the descriptor is -1.
        if (t->master >= 0) {
            ssize_t n = write(t->master, s, len);
            (void)n;
        }
    }
};

// Zeroed first, so the callbacks not set here are null and libvterm skips them. It is static
// because libvterm keeps the pointer, not a copy.
static VTermScreenCallbacks screenCallbacks = [] {
    VTermScreenCallbacks cb;
    memset(&cb, 0, sizeof cb);
    cb.settermprop = PtyTermHooks::termProp;
    cb.bell = PtyTermHooks::bell;
    return cb;
}();

PtyTerm::PtyTerm(int r, int c) : rows(r), cols(c)
{
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, PtyTermHooks::output, this);
    screen = vterm_obtain_screen(vt);
    // Without this libvterm has no second buffer and refuses the switch, so altscreen would stay
    // false.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &screenCallbacks, this);
    vterm_screen_reset(screen, 1);
}

PtyTerm::~PtyTerm()
{
    // A status of 0 or more means running() has reaped the child, and its pid may by now belong to
    // another process. Otherwise kill it and wait, so no zombie is left.
    if (pid > 0 && status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
    vterm_free(vt);
}

// The environment is built in layers: the inherited variables less those dropped or named in env,
// then TERM, the folder settings, and env's own values. False means no terminal or no fork; a
// failure in the child shows up later as exit status 126 (chdir) or 127 (execve). execve searches
// no PATH, so argv[0] must be a path, and argv must not be empty.
bool PtyTerm::start(const std::vector<std::string>& argv, const std::string& term, const std::vector<std::string>& env,
                    const std::string& dir)
{
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0)
        return false;
    // Close-on-exec keeps these out of the programs started, also out of one started by a second
    // PtyTerm: a master held open elsewhere would keep the terminal alive after closeMaster.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    std::vector<std::string> envs;
    // Matches the whole name: "TERM" fits "TERM=xterm" but not "TERMINFO=x", whose fifth character
    // is no '='.
    auto named = [](const std::string& e, const std::string& name) {
        return e.compare(0, name.size(), name) == 0 && (e.size() == name.size() || e[name.size()] == '=');
    };
    const char* dropped[] = {"TERM", "LINES", "COLUMNS", "NO_COLOR", "ESCDELAY"};
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        bool drop = false;
        for (const char* d : dropped)
            drop = drop || named(s, d);
        for (const std::string& o : env) {
            std::string name = o.substr(0, o.find('='));
            drop = drop || named(s, name);
        }
        if (!drop)
            envs.push_back(s);
    }
    if (!term.empty())
        envs.push_back("TERM=" + term);
    // Run in a folder of its own, the program's fallback places for files
    // (HOME, TMPDIR) and its settings' folder are that folder too, so no
    // test sees another's files; without one, the test's own (run.h).
    std::vector<std::string> own;
    if (!dir.empty())
        own = {"HOME=" + dir, "TMPDIR=" + dir, "XDG_CONFIG_HOME=" + dir};
    else
        own = testEnvironment();
    for (const std::string& setting : own) {
        std::string name = setting.substr(0, setting.find('='));
        bool given = false;
        for (const std::string& o : env)
            given = given || named(o, name);
        // A bare "HOME" in env counts as given too, so HOME then stays unset instead of getting
        // the folder.
        if (!given) {
            envs.erase(std::remove_if(envs.begin(), envs.end(), [&](const std::string& e) { return named(e, name); }),
                       envs.end());
            envs.push_back(setting);
        }
    }
    for (const std::string& o : env)
        if (o.find('=') != std::string::npos)
            envs.push_back(o);

    // These point into the strings of argv and envs, so neither may change until the fork.
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envs)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(master);
        int s = dup(slave);  // login_tty closes the descriptor it is given
        login_tty(s);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        // Ignored signals stay ignored across execve, so a test run with SIGHUP ignored would
        // otherwise pass that on to the program.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP})
            ::signal(sig, SIG_DFL);
        execve(cargv[0], cargv.data(), cenv.data());
        // _exit, so the child does not run the test process's exit handlers or flush its copied
        // stdio buffers.
        _exit(127);
    }
    return true;
}

// REP (CSI n b: the preceding character n times more) written out as the
// characters themselves. The libvterm this runs on puts a cursor that a REP
// leaves one column short of the right edge into the state of waiting to
// wrap, so a character written there next lands on the row below instead.
std::string PtyTerm::expandRepeats(const char* buf, size_t n)
{
    std::string fed;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(buf[i]);
        // escState and escSeq outlive the call, so a sequence cut in two by a read is still
        // recognised.
        if (escState == 0) {
            if (b == 0x1b) {
                escState = 1;
                escSeq.assign(1, '\033');
                continue;
            }
            if (b >= 0x20 && b < 0x7f)
                lastGraphic = static_cast<char>(b);
            fed.push_back(static_cast<char>(b));
            continue;
        }
        escSeq.push_back(static_cast<char>(b));
        if (escState == 1) {  // after ESC
            if (b == '[') {
                escState = 2;
                continue;
            }
            if (b >= 0x20 && b <= 0x2f)
                continue;  // an intermediate: the final byte follows
        } else if (b < 0x40 || b > 0x7e) {
            continue;  // a CSI parameter or intermediate
        } else if (b == 'b' && escSeq.find_first_not_of("0123456789", 2) == escSeq.size() - 1 && lastGraphic) {
            // Only digits stand between '[' and 'b' here. "ab", ESC "[3b" becomes "abbbb"; a
            // missing count or 0 means one.
            int count = escSeq.size() > 3 ? atoi(escSeq.c_str() + 2) : 1;
            fed.append(static_cast<size_t>(count < 1 ? 1 : count), lastGraphic);
            escState = 0;
            continue;
        }
        // Any other finished sequence goes on unchanged, in one piece.
        fed += escSeq;
        escState = 0;
    }
    return fed;
}

// Waits up to ms for output and does at most one read; false when nothing came, the master is
// closed or the read failed.
bool PtyTerm::readSome(int ms)
{
    if (master < 0)
        return false;
    struct pollfd p = {master, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r <= 0 || !(p.revents & POLLIN))
        return false;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0)
        return false;
    // raw keeps the program's own bytes; only the emulator sees the expanded repeats.
    raw.append(buf, static_cast<size_t>(n));
    std::string fed = expandRepeats(buf, static_cast<size_t>(n));
    vterm_input_write(vt, fed.data(), fed.size());
    return true;
}

void PtyTerm::pump(int ms, int quietMs)
{
    double end = nowMs() + ms;
    for (;;) {
        double left = end - nowMs();
        if (left <= 0)
            return;
        // The cast cuts off the fraction, so one is added: with 0.4 ms left, poll waits 1 ms
        // instead of returning at once.
        int step = quietMs >= 0 && quietMs < left ? quietMs : static_cast<int>(left) + 1;
        if (!readSome(step) && quietMs >= 0)
            return;
    }
}

// cond is tested before the deadline, so it runs at least once and again after the last read.
// Slices of 20 ms let it watch things that bring no output, such as a file appearing.
bool PtyTerm::waitFor(const std::function<bool()>& cond, int ms)
{
    double end = nowMs() + ms;
    for (;;) {
        if (cond())
            return true;
        double left = end - nowMs();
        if (left <= 0)
            return false;
        readSome(left < 20 ? static_cast<int>(left) + 1 : 20);
    }
}

bool PtyTerm::waitForText(const std::string& text, int ms)
{
    // Rows joined without breaks: a message that wraps at the right edge
    // is found as well.
    return waitFor(
        [&] {
            std::string all;
            for (int r = 1; r <= rows; ++r)
                all += rowText(r);
            return all.find(text) != std::string::npos;
        },
        ms);
}

// Reaps the child once it has ended and stores the result, so later calls do not wait for it
// again. An end by SIGKILL (9) gives 137.
bool PtyTerm::running()
{
    if (pid <= 0 || status >= 0)
        return false;
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int PtyTerm::waitExit(int ms)
{
    double end = nowMs() + ms;
    // Keep reading meanwhile: a program blocked on a full terminal buffer could not end.
    while (running()) {
        if (nowMs() > end)
            return -1;
        readSome(10);
    }
    // Take in the last output the program wrote.
    while (readSome(0)) {}
    return status;
}

// A write may take only part of the bytes, hence the loop. On an error other than EINTR the rest
// is dropped without a report.
void PtyTerm::send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void PtyTerm::signal(int sig)
{
    if (pid > 0 && status < 0)
        kill(pid, sig);
}

void PtyTerm::resize(int r, int c)
{
    rows = r;
    cols = c;
    // The emulator changes size first, so what the program redraws on SIGWINCH meets the new size.
    vterm_set_size(vt, rows, cols);
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);  // the kernel tells the program (SIGWINCH)
}

void PtyTerm::closeMaster()
{
    if (master >= 0)
        close(master);
    // With both descriptors at -1, readSome and canonicalEcho return false and the destructor
    // closes nothing twice.
    master = -1;
    // Without this descriptor the terminal is gone for the program as well.
    if (slave >= 0)
        close(slave);
    slave = -1;
}

static int colourIndex(const VTermColor& c, bool isFg)
{
    // Asked first, because a default colour also carries an indexed or direct value.
    if (isFg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    return -2;  // a direct colour: never used by the programs under test
}

TermCell PtyTerm::cell(int row, int col) const
{
    TermCell t;
    VTermPos pos = {row - 1, col - 1};
    VTermScreenCell c;
    // A position off the screen yields the blank default cell.
    if (!vterm_screen_get_cell(screen, pos, &c))
        return t;
    // A cell may hold a base character and combining marks, ended by a zero unless full; each one
    // outside ASCII becomes "?".
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
        uint32_t u = c.chars[i];
        if (u < 0x80)
            t.ch.push_back(static_cast<char>(u));
        else
            t.ch += "?";
    }
    t.fg = colourIndex(c.fg, true);
    t.bg = colourIndex(c.bg, false);
    t.bold = c.attrs.bold;
    t.reverse = c.attrs.reverse;
    return t;
}

std::string PtyTerm::rowText(int row) const
{
    std::string s;
    for (int col = 1; col <= cols; ++col) {
        std::string ch = cell(row, col).ch;
        // One blank for each empty cell keeps columns in step: with plain ASCII, column n is at
        // index n - 1.
        s += ch.empty() ? " " : ch;
    }
    return s;
}

std::string PtyTerm::screenText() const
{
    std::string s;
    for (int r = 1; r <= rows; ++r)
        s += rowText(r) + "\n";
    return s;
}

int PtyTerm::cursorRow() const
{
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p.row + 1;
}

int PtyTerm::cursorCol() const
{
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p.col + 1;
}

// True when line input, echo, signal keys and Return as newline are all on. Asked through the
// slave, so it also works after the program has ended, but not after closeMaster.
bool PtyTerm::canonicalEcho() const
{
    struct termios t;
    if (slave < 0 || tcgetattr(slave, &t) < 0)
        return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

// A program run in a pseudo-terminal, its output read back through a
// terminal emulator (libvterm): the screen as a user would see it.
//
// Every wait has a deadline, so a program that hangs fails the test instead
// of stopping it; the destructor kills a program still running.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct TermCell {
    std::string ch;  // the character, "" for an empty cell
    int fg = -1;     // palette index 0..255, -1 for the default colour
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

class PtyTerm {
public:
    PtyTerm(int rows = 25, int cols = 80);
    ~PtyTerm();
    PtyTerm(const PtyTerm&) = delete;
    PtyTerm& operator=(const PtyTerm&) = delete;

    // Start argv[0] with argv as its arguments. env entries "NAME=value" set
    // a variable, "NAME" alone removes it; TERM is set to term (empty: TERM
    // removed). LINES, COLUMNS, NO_COLOR and ESCDELAY are removed unless env
    // sets them. The working directory is dir when given; HOME, TMPDIR and
    // XDG_CONFIG_HOME are dir too, or without it the test's own
    // (testEnvironment in run.h), unless env sets them.
    bool start(const std::vector<std::string>& argv, const std::string& term = "xterm-256color",
               const std::vector<std::string>& env = {}, const std::string& dir = "");

    void send(const std::string& bytes);
    // Read what the program wrote for up to ms milliseconds (until quiet for
    // quietMs when that is given).
    void pump(int ms, int quietMs = -1);
    // Pump until cond holds; false after ms milliseconds.
    bool waitFor(const std::function<bool()>& cond, int ms = 5000);
    bool waitForText(const std::string& text, int ms = 5000);  // anywhere on the screen
    // Wait for the program to end; its exit status (128 + signal when killed
    // by one), or -1 when it still runs after ms milliseconds.
    int waitExit(int ms = 5000);
    bool running();
    void signal(int sig);
    void resize(int rows, int cols);
    void closeMaster();  // the terminal goes away

    // Screen state, rows and columns from 1 as on the editor's console.
    TermCell cell(int row, int col) const;
    std::string rowText(int row) const;  // empty cells as blanks, trailing blanks kept
    std::string screenText() const;      // all rows, one line each
    int cursorRow() const;
    int cursorCol() const;
    bool altScreen() const { return altscreen; }
    int bells() const { return bellCount; }
    const std::string& output() const { return raw; }  // every byte the program wrote
    size_t bytesWritten() const { return raw.size(); }
    // The terminal modes of the pseudo-terminal as the program left them.
    bool canonicalEcho() const;

    int rows, cols;

private:
    friend struct PtyTermHooks;
    bool readSome(int ms);
    std::string expandRepeats(const char* buf, size_t n);

    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int master = -1;
    int slave = -1;  // kept open so the modes can be read after the end
    int pid = -1;
    int status = -1;
    bool altscreen = false;
    int bellCount = 0;
    std::string raw;
    int escState = 0;  // of expandRepeats: 1 after ESC, 2 in a CSI sequence
    std::string escSeq;
    char lastGraphic = 0;
};

// Milliseconds since some fixed moment.
double nowMs();

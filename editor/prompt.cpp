// The questions the editor asks: one way to read the key typed to any of
// them, and on the standard output the output discipline that keeps a
// failure off a question's line, the name prompt and the yes/no question.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "console.h"
#include "path.h"
#include "prompt.h"
#include "vesk.h"

namespace {

// A question waits at the end of the line on the standard output: a
// failure then starts a line of its own.
bool lineOpen = false;

}  // namespace

void resetPrompts() { lineOpen = false; }

void printOut(bool open, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
    lineOpen = open;
}

void endLine()
{
    if (lineOpen)
        fputs("\n", stdout);
    fflush(stdout);
    lineOpen = false;
}

// A failure for the error stream, on a line of its own.
void fail(const char* fmt, ...)
{
    endLine();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

namespace {

// The name being typed, and the bytes so far of a character of several.
struct NameLine {
    std::string& name;
    std::string part;
    size_t want = 0;  // how many bytes that character has
};

// Backspace: the last character goes (a character not yet whole is never
// shown, and goes without a trace).
void eraseLast(NameLine& l)
{
    if (!l.part.empty()) {
        l.part.clear();
        return;
    }
    if (l.name.empty()) {
        beep();
        return;
    }
    while (!l.name.empty() && (static_cast<unsigned char>(l.name.back()) & 0xC0) == 0x80)
        l.name.pop_back();
    if (!l.name.empty())
        l.name.pop_back();
    fputs("\b \b", stdout);
    fflush(stdout);
}

// A typed byte: a character is added and shown once it is whole; what does
// not make a character that may stand in a name beeps.
void typeByte(NameLine& l, unsigned char c)
{
    if (l.part.empty() && c >= 0xC2 && c <= 0xF4) {
        l.part.assign(1, static_cast<char>(c));
        l.want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return;
    }
    if (!l.part.empty() && c >= 0x80 && c <= 0xBF) {
        l.part.push_back(static_cast<char>(c));
        if (l.part.size() < l.want)
            return;
        // Whole: well-formed and no control (shownName shows it as it is).
        bool ok = shownName(l.part) == l.part && l.name.size() + l.part.size() < sizeof bufArray[0].bufPath;
        if (ok) {
            l.name += l.part;
            fputs(l.part.c_str(), stdout);
            fflush(stdout);
        } else {
            beep();
        }
        l.part.clear();
        return;
    }
    if (!l.part.empty() || c < 0x20 || c >= 0x7F || l.name.size() >= sizeof bufArray[0].bufPath - 1) {
        l.part.clear();
        beep();
        return;
    }
    l.name.push_back(static_cast<char>(c));
    fputc(c, stdout);
    fflush(stdout);
}

}  // namespace

// Read a file name typed with echo: Backspace takes back a character, Enter
// ends the name, Escape cancels. Control characters (C1 ones too),
// extended keys and bytes that do not make UTF-8 are refused with a beep;
// a character of several bytes is shown once it is whole. Blanks around the
// name are dropped. 1: a name; 0: Enter alone or Escape; -1: the input ended
// (the editor has then been ended through hangup).
int readName(std::string& name)
{
    name.clear();
    NameLine l{name, "", 0};
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (isExtended(k)) {
            beep();
            continue;
        }
        if (k == 0x1B || k == 13) {
            if (k == 13 && !l.part.empty()) {
                beep();
                continue;
            }
            fputs("\n", stdout);
            fflush(stdout);
            if (k == 0x1B)
                return 0;
            size_t a = name.find_first_not_of(' ');
            name = a == std::string::npos ? "" : name.substr(a, name.find_last_not_of(' ') - a + 1);
            return name.empty() ? 0 : 1;
        }
        if (k == 0x08 || k == 0x7F)
            eraseLast(l);
        else
            typeByte(l, static_cast<unsigned char>(k));
    }
}

// A y or n typed to a question (extended keys and others beep): 1 for y,
// 0 for n, 2 for Escape when escapeAnswers, -1 when the input ended.
int yesNo(bool escapeAnswers)
{
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (isExtended(k)) {  // an extended key answers nothing
            beep();
            continue;
        }
        k = std::tolower(k);
        if (k == 'y')
            return 1;
        if (k == 'n')
            return 0;
        if (k == 0x1B && escapeAnswers)
            return 2;
        beep();
    }
}

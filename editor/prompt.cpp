// The questions asked on the standard output: the output discipline that
// keeps a failure off a question's line, the name prompt and the yes/no
// question.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "path.h"
#include "prompt.h"
#include "vesk.h"

// A question waits at the end of the line on the standard output: a
// failure then starts a line of its own.
bool lineOpen = false;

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

// Read a file name typed with echo: Backspace takes back a character, Enter
// ends the name, Escape cancels. Control characters (C1 ones too),
// extended keys and bytes that do not make UTF-8 are refused with a beep;
// a character of several bytes is shown once it is whole. Blanks around the
// name are dropped. 1: a name; 0: Enter alone or Escape; -1: the input ended
// (the editor has then been ended through hangup).
int readName(std::string& name)
{
    name.clear();
    std::string part;  // the bytes so far of a character of several
    size_t want = 0;   // how many bytes that character has
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (k == 0) {  // an extended key, its scan code next
            if (takeKey() < 0)
                return -1;
            beep();
            continue;
        }
        if (k == 0x1B || k == 13) {
            if (k == 13 && !part.empty()) {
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
        if (k == 0x08 || k == 0x7F) {
            if (!part.empty()) {
                part.clear();  // never shown
                continue;
            }
            if (name.empty()) {
                beep();
                continue;
            }
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                name.pop_back();
            if (!name.empty())
                name.pop_back();
            fputs("\b \b", stdout);
            fflush(stdout);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(k);
        if (part.empty() && c >= 0xC2 && c <= 0xF4) {
            part.assign(1, static_cast<char>(c));
            want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            continue;
        }
        if (!part.empty() && c >= 0x80 && c <= 0xBF) {
            part.push_back(static_cast<char>(c));
            if (part.size() < want)
                continue;
            // Whole: well-formed and no control (shownName shows it as it is).
            bool ok = shownName(part) == part && name.size() + part.size() < sizeof bufArray[0].bufPath;
            if (ok) {
                name += part;
                fputs(part.c_str(), stdout);
                fflush(stdout);
            } else {
                beep();
            }
            part.clear();
            continue;
        }
        if (!part.empty() || c < 0x20 || c >= 0x7F || name.size() >= sizeof bufArray[0].bufPath - 1) {
            part.clear();
            beep();
            continue;
        }
        name.push_back(static_cast<char>(c));
        fputc(c, stdout);
        fflush(stdout);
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
        // An extended key is its scan code too; neither answers.
        if (k == 0) {
            if (takeKey() < 0)
                return -1;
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

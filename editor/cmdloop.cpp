// Start-up and the command loop: the command line, the settings file, the
// banner, and one key at a time the numeric argument and the command table.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "path.h"
#include "spawn.h"
#include "vesk.h"

int16_t clrnFlag = 1;
char iniFile[4096];

namespace {

const char HELP_ERROR[] = "Error spawning 'list' with arg '%s'";

}  // namespace

void usage()
{
    std::fputs("usage: vesk [<filename> ...]\nvesk -h for more help\n", stdout);
}

void help()
{
    con()->suspend();
    bool ok = runViewer(helpFile);
    con()->resume();
    dirty |= 0x10;
    if (!ok) {
        char s[sizeof helpFile + sizeof HELP_ERROR];
        std::snprintf(s, sizeof s, HELP_ERROR, helpFile);
        eprintf(s);
    }
}

void readConfig(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return;
    std::string line;
    for (;;) {
        line.clear();
        int ch;
        while ((ch = std::getc(f)) != EOF && ch != '\n')
            line.push_back(static_cast<char>(ch));
        if (!line.empty() && line[0] != '#') {
            // A keyword and a hexadecimal number, separated by white space.
            const char* s = line.c_str();
            while (std::isspace(static_cast<unsigned char>(*s)))
                ++s;
            const char* k = s;
            while (*s && !std::isspace(static_cast<unsigned char>(*s)))
                ++s;
            std::string key(k, static_cast<size_t>(s - k));
            char* stop;
            unsigned long v = std::strtoul(s, &stop, 16);
            if (stop != s && key.size() <= 79) {
                if (key == "[NormColor]")
                    textNorm = static_cast<uint8_t>(v);
                else if (key == "[FlagColor]")
                    textFlag = static_cast<uint8_t>(v);
            }
        }
        if (ch == EOF)
            break;
    }
    std::fclose(f);
}

int startUp(int argc, char* argv[])
{
    emptyRegisters();
    std::string dir = dirOf(selfPath(argc > 0 ? argv[0] : "vesk"));
    std::snprintf(helpFile, sizeof helpFile, "%svesk.hlp", dir.c_str());
    std::snprintf(iniFile, sizeof iniFile, "%svesk.ini", dir.c_str());

    // Paths begin with "/" here, so only "-" begins an option.
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a[1] == 'h' || a[1] == 'H' || a[1] == '?') {
            if (!runViewer(helpFile)) {
                std::fprintf(stderr, HELP_ERROR, helpFile);
                std::fputc('\n', stderr);
            }
        } else {
            usage();
        }
        return 0;
    }
    if (files.size() > 2) {
        usage();
        return 1;
    }
    if (files.empty())
        files.push_back("");
    for (size_t i = 0; i < files.size(); ++i) {
        openBuffer(static_cast<int16_t>(i), files[i]);
        if (progDone)
            return progStatus;
    }
    bufIndex = oldBufIndex = static_cast<int16_t>(files.size() - 1);
    readConfig(iniFile);
    return -1;
}

void startScreen()
{
    textOrig = con()->attr();
    con()->setAttr(textNorm);
    clrn();
    // The version is the second word of the revision string.
    char ver[21] = "";
    std::sscanf(rev, "%*s %20s", ver);
    std::snprintf(msgbuf, sizeof msgbuf, "1620 Vesk V%s ?=help", ver);
    firstCharWin = buffer;
    clrnFlag = 1;
    if (startNote[0])
        eprintf(startNote);
}

namespace {

Pos atOffset(uint16_t u)
{
    return u > end - buffer ? end : buffer + u;
}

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
    EditBuffer& cur = bufArray[bufIndex];
    cur.bufPoint = point;
    cur.bufMark = mark;
    cur.bufEnd = end;
    if (!ennset) {
        int16_t left = bufIndex;
        bufIndex = oldBufIndex;
        oldBufIndex = left;
    } else if (enn == 0 || enn == 1) {
        if (bufArray[enn].bufExist)
            bufIndex = static_cast<int16_t>(enn);
        else
            eprintf("No such buffer");
    } else if (enn < 0) {
        int16_t s = bufIndex;
        do
            s = s == 0 ? 1 : static_cast<int16_t>(s - 1);
        while (!bufArray[s].bufExist);
        bufIndex = s;
    } else {
        eprintf("Buffer number out of range");
    }
    const EditBuffer& now = bufArray[bufIndex];
    buffer = now.bufPtr;
    point = now.bufPoint;
    mark = now.bufMark;
    end = now.bufEnd;
    repaint(0);
    char s[sizeof now.bufPath + 20];
    std::snprintf(s, sizeof s, "Buffer %d (%s)", bufIndex, now.bufPath);
    eprintf(s);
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
        if (k == 0 && takeKey() < 0)  // an extended key: its scan code too
            return -1;
        beep();
    }
}

void quit()
{
    MemConsole* c = con();
    c->band(1, CON_ROWS);
    c->clearScreen();
    c->flush();
    // The dialogue and the reports of saving stay on the normal screen.
    c->suspend();
    std::fputs("Save Changes?", stdout);
    std::fflush(stdout);
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return;
        if (k == 0) {  // an extended key: its scan code (0x4E is "N") answers nothing
            if (takeKey() < 0)
                return;
            beep();
            continue;
        }
        k = std::tolower(k);
        if (k == 'n') {
            // Changes declined: their recovery files go too.
            dropRecovery(0);
            dropRecovery(1);
            std::fputs("\n", stdout);  // the shell's prompt starts a line of its own
            std::fflush(stdout);
            endProg(0);
            return;
        }
        if (k == 'y') {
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
        if (k == 0x1B) {
            c->resume();
            clrn();
            clrmsg();
            dirty |= 0x10;
            return;
        }
        beep();
    }
}

void command(int c)
{
    const int16_t n = static_cast<int16_t>(enn);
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
    case 'i': imode = 1; insRepMode(); break;
    case 'o': imode = 0; insRepMode(); break;
    case 's': search(n); break;
    case 'v': dirty |= 0x10; break;
    case 'f':
        if (enn < 0 || enn > 4) {
            eprintf("No such format (0 to 4)");
        } else {
            format = static_cast<int8_t>(enn);
            repaint(1);
        }
        break;
    case 'w': wrapMode = n; repaint(1); break;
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
    default: eprintf("Unknown command (? for help)"); break;
    }
}

}  // namespace

void cmdLoop()
{
    while (!progDone) {
        prscreen();
        int c = takeKey();
        if (c < 0)
            break;
        if (clrnFlag) {
            clrn();
            clrnFlag = 0;
        }
        emsg = 0;
        clrmsg();
        if (c == '-') {
            enn = static_cast<int32_t>(0u - static_cast<uint32_t>(enn));
            if (!ennset) {
                std::strcpy(numbuf, "-");
                minus = 1;
            }
        } else if (c >= '0' && c <= '9') {
            int32_t d = c - '0';
            if (!ennset) {
                ennset = 1;
                enn = 0;
                if (minus) {
                    d = -d;
                    minus = 0;
                }
            }
            // 32-bit arithmetic that wraps rather than overflows.
            uint32_t v = static_cast<uint32_t>(enn) * 10u;
            v = enn >= 0 ? v + static_cast<uint32_t>(d) : v - static_cast<uint32_t>(d < 0 ? -d : d);
            enn = static_cast<int32_t>(v);
        } else if (c == 0x08) {
            enn /= 10;
            if (enn == 0)
                clrn();
        } else if (c == 0) {
            int scan = takeKey();
            if (scan < 0)
                break;
            beginChange();  // Del, or a typing run from Ins
            if (kpAction(static_cast<uint8_t>(scan), static_cast<int16_t>(enn)) == 1) {
                imode = 1;
                insRepMode();
            } else {
                clrn();
            }
            endChange();
        } else {
            mputch(static_cast<char>(c));
            beginChange();  // what the command does to the frames is one change
            command(c);
            endChange();
            clrnFlag = 1;
        }
    }
}

// Start-up and the command loop: the command line, the settings file, the
// banner, and one key at a time the numeric argument and the command table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "console.h"
#include "path.h"
#include "prompt.h"
#include "spawn.h"
#include "vesk.h"

char helpFile[4096];
char iniFile[4096];

namespace {

const char rev[21] = "$Revision:   1.17  $";
bool clrnFlag = true;  // clear the argument at the next key

// Where the help text and the default settings lie from the program's own
// folder once installed; the build sets it from the install layout.
#ifndef VESK_DATA_REL
#define VESK_DATA_REL "../share/vesk/"
#endif

const char USAGE[] = "usage: vesk [<filename> ...]\nvesk -h for more help\n";

// --help: the usage text, then what the options and arguments are.
const char LONG_USAGE[] =
    "usage: vesk [<filename> ...]\n"
    "vesk -h for more help\n"
    "\n"
    "Full-screen editor for IBM 1620 paper-tape images, one or two at a time.\n"
    "A name without an extension opens NAME.PT, else NAME.pt, else NAME itself.\n"
    "\n"
    "  -h, -H, -?, /H  show the command keys (vesk.hlp) in the help viewer\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end the options: every argument after it is a file name\n"
    "\n"
    "Colours: vesk.ini beside the program or in its share/vesk folder, then\n"
    "$XDG_CONFIG_HOME/vesk/vesk.ini (~/.config/vesk/vesk.ini).\n";

// The two places the help text and the default settings are looked for:
// beside the program (a build tree, a program copied elsewhere), then the
// installed data folder.
void dataPlaces(const std::string& progDir, std::string places[2])
{
    places[0] = progDir;
    places[1] = progDir + VESK_DATA_REL;
    // bin/../share/vesk/ reads better as share/vesk/ where it exists.
    if (char* real = realpath(places[1].c_str(), nullptr)) {
        places[1] = std::string(real) + "/";
        std::free(real);
    }
}

// The first of the places holding `name`, as a canonical path; "" when
// none does or the path would not fit.
std::string findData(const std::string& progDir, const char* name, size_t room)
{
    std::string places[2];
    dataPlaces(progDir, places);
    for (const std::string& p : places) {
        std::string path = p + name;
        if (!pathExists(path))
            continue;
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
        if (path.size() < room)
            return path;
    }
    return "";
}

// The message for a missing help file: its name and where it was looked for.
// The two help messages, their names shortened to fit `cols` columns (row
// 25) when they must; whole on the error stream.
std::string helpMissing(size_t cols = std::string::npos)
{
    std::string places[2];
    dataPlaces(dirOf(selfPath("vesk")), places);
    std::string a = shownName(places[0]), b = shownName(places[1]);
    const size_t fixed = 36;  // "Help file vesk.hlp not found in " and " or "
    if (cols != std::string::npos && fixed + a.size() + b.size() > cols) {
        size_t room = cols > fixed ? cols - fixed : 0;
        a = rowName(a, room / 2);
        b = rowName(b, room - a.size());
    }
    return "Help file vesk.hlp not found in " + a + " or " + b;
}

std::string helpFailed(const std::string& viewer, size_t cols = std::string::npos)
{
    std::string v = shownName(viewer), h = shownName(helpFile);
    const size_t fixed = 29;  // "Error spawning '", "' with arg '" and "'"
    if (cols != std::string::npos && fixed + v.size() + h.size() > cols) {
        size_t room = cols > fixed ? cols - fixed : 0;
        v = rowName(v, room / 3);
        h = rowName(h, room - v.size());
    }
    return "Error spawning '" + v + "' with arg '" + h + "'";
}

// -h on the command line: the viewer, or the reason on the error stream.
int helpFromCommandLine()
{
    if (!helpFile[0]) {
        std::fprintf(stderr, "%s\n", helpMissing().c_str());
        return 1;
    }
    std::string viewer;
    if (!runViewer(helpFile, &viewer)) {
        std::fprintf(stderr, "%s\n", helpFailed(viewer).c_str());
        return 1;
    }
    return 0;
}

// An editor option: anything beginning with '-', and "/", "/h", "/H" and
// "/?" (other names beginning with '/' are paths).
bool isOption(const char* a)
{
    if (a[0] == '-')
        return true;
    return a[0] == '/' && (a[1] == '\0' || (std::strchr("hH?", a[1]) && a[2] == '\0'));
}

// The user's own settings: $XDG_CONFIG_HOME/vesk/vesk.ini, by default
// ~/.config/vesk/vesk.ini; "" when there is no home to look in.
std::string userConfig()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/vesk/vesk.ini";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.config/vesk/vesk.ini";
    return "";
}

}  // namespace

void resetCommandLoop()
{
    helpFile[0] = '\0';
    iniFile[0] = '\0';
    clrnFlag = true;
}

void usage() { std::fputs(USAGE, stdout); }

void help()
{
    if (!helpFile[0]) {
        eprintf(helpMissing(CON_COLS).c_str());
        return;
    }
    con()->suspend();
    std::string viewer;
    // The recovery files are kept while the help is read, too.
    bool ok = runViewer(helpFile, &viewer, recoveryTick);
    con()->resume();
    dirty |= DIRTY_ALL;
    if (!ok)
        eprintf(helpFailed(viewer, CON_COLS).c_str());
}

void findDataFiles(const char* progDir)
{
    std::string hlp = findData(progDir, "vesk.hlp", sizeof helpFile);
    std::string ini = findData(progDir, "vesk.ini", sizeof iniFile);
    if (ini.empty())
        ini = std::string(progDir) + "vesk.ini";  // not there: the defaults stand
    std::snprintf(helpFile, sizeof helpFile, "%s", hlp.c_str());
    if (ini.size() < sizeof iniFile)
        std::snprintf(iniFile, sizeof iniFile, "%s", ini.c_str());
    else
        iniFile[0] = '\0';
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
    findDataFiles(dirOf(selfPath(argc > 0 ? argv[0] : "vesk")).c_str());

    CmdLine cl;
    if (parseCmdLine(argc, argv, "vesk", LONG_USAGE, cl) >= 0)
        return 0;  // --help or --version answered
    // The editor's own options are looked at in the order given, before any
    // file is loaded, and the first one decides; "--" ends them.
    std::vector<const char*> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!optionsEnded && std::strcmp(a, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOption(a)) {
            files.push_back(a);
            continue;
        }
        if (a[1] == 'h' || a[1] == 'H' || a[1] == '?')
            return helpFromCommandLine();
        usage();
        return 0;
    }
    if (files.size() > 2) {
        // Two slots only: a third tape is refused, not dropped unseen.
        std::fputs(USAGE, stderr);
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
    // The default settings, then the user's own, line by line over them.
    if (iniFile[0])
        readConfig(iniFile);
    std::string user = userConfig();
    if (!user.empty())
        readConfig(user.c_str());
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
    clrnFlag = true;
    if (startNote[0])
        eprintf(startNote);
}

namespace {

Pos atOffset(uint16_t u) { return u > end - buffer ? end : buffer + u; }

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
    int16_t to = bufIndex;
    if (!ennset) {
        to = oldBufIndex;
        oldBufIndex = bufIndex;
    } else if (enn == 0 || enn == 1) {
        if (bufArray[enn].bufExist)
            to = static_cast<int16_t>(enn);
        else
            eprintf("No such buffer");
    } else if (enn < 0) {
        do
            to = to == 0 ? 1 : static_cast<int16_t>(to - 1);
        while (!bufArray[to].bufExist);
    } else {
        eprintf("Buffer number out of range");
    }
    activateSlot(to);
    const EditBuffer& now = bufArray[bufIndex];
    repaint(0);
    eprintf(
        ("Buffer " + std::to_string(bufIndex) + " (" + rowName(shownName(now.bufPath), CON_COLS - 11) + ")").c_str());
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
        int k = promptKey();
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
        beep();  // an extended key too
    }
}

void quit()
{
    Console* c = con();
    c->band(1, CON_ROWS);
    c->clearScreen();
    c->flush();
    // The dialogue and the reports of saving stay on the normal screen.
    c->suspend();
    std::fputs("Save Changes?", stdout);
    std::fflush(stdout);
    int a = yesNo(true);  // an extended key (its scan code 0x4E is "N") answers nothing
    if (a < 0)
        return;
    if (a == 0) {
        // Changes declined: their recovery files go too.
        dropRecovery(0);
        dropRecovery(1);
        std::fputs("\n", stdout);  // the shell's prompt starts a line of its own
        std::fflush(stdout);
        endProg(0);
        return;
    }
    if (a == 1) {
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
    // Escape: back to the editor.
    c->resume();
    clrn();
    clrmsg();
    dirty |= DIRTY_ALL;
}

void command(int c)
{
    const int16_t n = static_cast<int16_t>(enn);
    // clang-format off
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
    case 'i': imode = true; insRepMode(); break;
    case 'o': imode = false; insRepMode(); break;
    case 's': search(n); break;
    case 'v': dirty |= DIRTY_ALL; break;
    case 'f':
        if (enn < 0 || enn > 5) {
            eprintf("No such format (0 to 5)");
        } else {
            format = static_cast<int8_t>(enn);
            repaint(1);
        }
        break;
    case 'w': wrapMode = n != 0; repaint(1); break;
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
    case 'A': format == 5 ? setOrigin() : eprintf("Unknown command (? for help)"); break;
    case 'p': format == 5 ? setGrid() : eprintf("Unknown command (? for help)"); break;
    default: eprintf("Unknown command (? for help)"); break;
    }
    // clang-format on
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
            clrnFlag = false;
        }
        emsg = false;
        clrmsg();
        if (c == '-') {
            enn = static_cast<int32_t>(0u - static_cast<uint32_t>(enn));
            if (!ennset) {
                std::strcpy(numbuf, "-");
                minus = true;
            }
        } else if (c >= '0' && c <= '9') {
            int32_t d = c - '0';
            if (!ennset) {
                ennset = true;
                enn = 0;
                if (minus) {
                    d = -d;
                    minus = false;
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
        } else if (isExtended(c)) {
            beginChange();  // Del, or a typing run from Ins
            if (kpAction(scanCode(c), static_cast<int16_t>(enn)) == 1) {
                imode = true;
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
            clrnFlag = true;
        }
    }
}

// Start-up: the command line, the program's data files (the help text and
// the settings) and the help viewer, also run by the ? and h commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "console.h"
#include "path.h"
#include "spawn.h"
#include "vesk.h"

char helpFile[4096];
char iniFile[4096];

namespace {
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

void resetStartUp()
{
    helpFile[0] = '\0';
    iniFile[0] = '\0';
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

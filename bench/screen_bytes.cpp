// Bytes on a slow line: what each kind of key costs on the terminal, in an
// 80 x 25 pseudo-terminal read back through libvterm with
// TERM=xterm-256color, each key sent alone and the bytes counted until the
// terminal is quiet. vesk is measured drawing through its own writer and
// through curses alone (VESK_CURSES=1), on 65530 random frames in the record
// layout and on the sample tape (19976 frames) in the wrap layout, each case
// beside its budget; then hexedit and bvi on the same random file, where
// they are installed. The seconds are those of a 9600-baud line (ten bits a
// byte). Measured, never asserted: the exit status only says whether the
// run could be made.
//
//   screen_bytes [path/to/vesk [path/to/samples/demo.PT]]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/e2e/screen_cases.h"
#include "../tests/support/scratch.h"
#include "ptyterm.h"

using namespace screencases;

namespace {

double baud9600(size_t bytes) { return bytes * 10.0 / 9600.0; }

// Every case of a run of vesk, in the order run: name and bytes.
bool runVesk(const std::string& vesk, const std::string& tape, bool wrap, bool cursesOnly,
             std::vector<std::pair<std::string, size_t>>& out)
{
    ScratchDir dir;
    dir.put("tape.PT", tape);
    PtyTerm t;
    std::vector<std::string> env;
    if (cursesOnly)
        env.push_back("VESK_CURSES=1");
    if (!t.start({vesk, "tape.PT"}, "xterm-256color", env, dir.dir) || !t.waitForText("?=help", 10000))
        return false;
    t.pump(2000, 150);
    out.push_back({"first screen", t.bytesWritten()});
    for (const Step& st : allSteps(wrap)) {
        if (st.name.empty()) {
            sendKeys(t, st.keys);
            continue;
        }
        out.push_back({st.name, sendKeys(t, st.keys)});
    }
    t.send("qn");
    t.waitExit(5000);
    return true;
}

void printVesk(const char* title, const std::vector<std::pair<std::string, size_t>>& mine,
               const std::vector<std::pair<std::string, size_t>>& curses, bool wrap)
{
    printf("%s\n", title);
    printf("  %-32s %8s %8s %8s %6s %10s\n", "case", "bytes", "9600 s", "budget", "", "curses");
    for (size_t i = 0; i < mine.size(); ++i) {
        long b = budget(mine[i].first, wrap);
        size_t c = i < curses.size() ? curses[i].second : 0;
        const char* verdict = b >= 0 ? (mine[i].second <= static_cast<size_t>(b) ? "met" : "OVER")
                                     : (mine[i].second <= c ? "met" : "OVER");
        char budgetText[32];
        if (b >= 0)
            snprintf(budgetText, sizeof budgetText, "%ld", b);
        else
            snprintf(budgetText, sizeof budgetText, "<=curses");
        printf("  %-32s %8zu %8.2f %8s %6s %10zu\n", mine[i].first.c_str(), mine[i].second, baud9600(mine[i].second),
               budgetText, verdict, c);
    }
}

std::string onPath(const char* name)
{
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        std::string dir = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

// Another tool on the same random file: its first screen, PgDn, a cursor
// move and one byte overwritten with the keys given.
void runOther(const char* name, const std::string& tape, const std::vector<std::string>& overwrite)
{
    std::string prog = onPath(name);
    if (prog.empty()) {
        printf("  %-8s not installed\n", name);
        return;
    }
    ScratchDir dir;
    dir.put("tape.bin", tape);
    PtyTerm t;
    if (!t.start({prog, "tape.bin"}, "xterm-256color", {}, dir.dir)) {
        printf("  %-8s could not be started\n", name);
        return;
    }
    t.pump(3000, 300);
    size_t first = t.bytesWritten();
    size_t pgdn = sendKeys(t, {PGDN});
    size_t right = sendKeys(t, {RIGHT});
    size_t over = sendKeys(t, overwrite);
    printf("  %-8s %8zu (%5.2f s) %8zu (%5.2f s) %8zu %8zu\n", name, first, baud9600(first), pgdn, baud9600(pgdn),
           right, over);
    t.signal(SIGKILL);
    t.waitExit(2000);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vesk = argc > 1 ? argv[1] : VESK;
    std::string sample = argc > 2 ? argv[2] : std::string(TAPETOOLS_SOURCE) + "/samples/demo.PT";
    std::string random = randomTape(), real = sampleTape(sample);
    if (real.empty()) {
        fprintf(stderr, "%s: cannot be read\n", sample.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, size_t>> mineR, cursesR, mineW, cursesW;
    if (!runVesk(vesk, random, false, false, mineR) || !runVesk(vesk, random, false, true, cursesR) ||
        !runVesk(vesk, real, true, false, mineW) || !runVesk(vesk, real, true, true, cursesW)) {
        fprintf(stderr, "the editor could not be run in the terminal\n");
        return 1;
    }
    printVesk("vesk, 65530 random frames, record layout (xterm-256color, 80 x 25):", mineR, cursesR, false);
    printf("\n");
    printVesk("vesk, the sample tape to 19976 frames, wrap layout:", mineW, cursesW, true);
    printf("\nOther tools on the same 65530 random frames:\n");
    printf("  %-8s %19s %19s %8s %8s\n", "tool", "first screen", "PgDn", "Right", "one byte");
    runOther("hexedit", random, {"4", "1"});
    runOther("bvi", random, {"r", "4", "1", ESC});
    return 0;
}

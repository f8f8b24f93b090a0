// vesk: a full-screen editor for tape images.
#include <chrono>
#include <cstdio>
#include <string>

#include "console.h"
#include "console_curses.h"
#include "stdstreams.h"
#include "vesk.h"

#ifdef VESK_BENCH
// ---- benchmark build only (vesk_bench, built beside bench_editor and never
// installed; the program as shipped is compiled without this) ----
// VESK_BENCH_RECOVERY=off: no recovery file is kept as the user goes, the
// run to set beside the usual one. VESK_BENCH_LOG=FILE: one line per
// recovery write, "MS 1" with the milliseconds the background writer took
// for it, and one per hand-over on the key path, "MS 0" with the
// milliseconds keepRecovery took there (what a key waits for).
#include <cstdlib>
#include <cstring>

namespace {

FILE* benchLog = nullptr;  // stdio locks it: both threads write to it

void benchIdle()
{
    using namespace std::chrono;
    steady_clock::time_point t0 = steady_clock::now();
    int handed = keepRecovery(duration<double>(t0.time_since_epoch()).count());
    if (handed && benchLog) {
        std::fprintf(benchLog, "%.3f 0\n", duration<double, std::milli>(steady_clock::now() - t0).count());
        std::fflush(benchLog);
    }
}

// On the writer's thread.
void benchWritten(double ms)
{
    std::fprintf(benchLog, "%.3f 1\n", ms);
    std::fflush(benchLog);
}

// True when the recovery file is to be kept (the usual run).
bool benchSetUp()
{
    const char* log = std::getenv("VESK_BENCH_LOG");
    if (log && *log)
        benchLog = std::fopen(log, "a");
    if (benchLog)
        recoveryWritten = benchWritten;
    const char* rec = std::getenv("VESK_BENCH_RECOVERY");
    return !(rec && std::strcmp(rec, "off") == 0);
}

}  // namespace
#endif

int main(int argc, char* argv[])
{
    // Before any file is opened: a tape must never take the number of a
    // standard stream the editor was started without.
    openStdStreams();
    int r = startUp(argc, argv);
    if (r >= 0)
        return r;
    // The recovery files are kept up to date from the key wait.
    void (*idle)() = recoveryTick;
#ifdef VESK_BENCH
    idle = benchSetUp() ? benchIdle : nullptr;
#endif
    std::string err;
    // A fault signal leaves the changed buffers in recovery files too.
    if (!cursesOpen(err, idle, faultRecovery)) {
        if (!err.empty() && err.back() != '\n')
            err += '\n';
        std::fputs(err.c_str(), stderr);
        return 1;
    }
    startScreen();
    cmdLoop();
    cursesClose();
    return progStatus;
}

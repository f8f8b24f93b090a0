// vesk: a full-screen editor for tape images.
#include <chrono>
#include <cstdio>
#include <string>

#include "console.h"
#include "console_curses.h"
#include "vesk.h"

int main(int argc, char* argv[])
{
    int r = startUp(argc, argv);
    if (r >= 0)
        return r;
    std::string err;
    if (!cursesOpen(err)) {
        if (!err.empty() && err.back() != '\n')
            err += '\n';
        std::fputs(err.c_str(), stderr);
        return 1;
    }
    // The recovery files are kept up to date from the key wait.
    cursesIdle = [] {
        using namespace std::chrono;
        keepRecovery(duration<double>(steady_clock::now().time_since_epoch()).count());
    };
    startScreen();
    cmdLoop();
    cursesClose();
    return progStatus;
}

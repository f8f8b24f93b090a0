// vesk: a full-screen editor for tape images.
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
    startScreen();
    cmdLoop();
    cursesClose();
    return progStatus;
}

// The editor without a terminal, for the fault-injection runs of its save:
// the command loop on the memory console, fed the keys of the second
// argument. A buffer without a name that is saved gets the name of the
// first argument. Ends with the editor's own exit status.
//
//   save_driver TAPE KEYS
#include "console.h"
#include "vesk.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: save_driver TAPE KEYS\n", stderr);
        return 2;
    }
    char* args[] = {argv[0], argv[1], nullptr};
    int r = startUp(2, args);
    if (r >= 0)
        return r;
    MemConsole face;
    face.pushKeys(argv[2]);
    face.pushWord(argv[1]);
    conInstall(&face);
    startScreen();
    cmdLoop();
    return progStatus;
}

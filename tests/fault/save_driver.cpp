// The editor without a terminal, for the fault-injection runs of its save:
// the command loop on the memory console, fed the keys of the second
// argument and then, when NAME is given, NAME and Enter for the first name
// prompt. An empty TAPE starts the editor without a file. The keys running
// out is the end of input. Ends with the editor's own exit status.
//
//   save_driver TAPE KEYS [NAME]
#include "console_mem.h"
#include "vesk.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: save_driver TAPE KEYS [NAME]\n", stderr);
        return 2;
    }
    char* args[] = {argv[0], argv[1], nullptr};
    int r = startUp(argv[1][0] ? 2 : 1, args);
    if (r >= 0)
        return r;
    MemConsole face;
    face.pushKeys(argv[2]);
    if (argc > 3)
        face.pushKeys(std::string(argv[3]) + "\r");
    conInstall(&face);
    startScreen();
    cmdLoop();
    return progStatus;
}

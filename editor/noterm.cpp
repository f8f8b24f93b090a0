// Stand-ins while the build has no terminal face or viewer launcher: the
// editor refuses to start on a terminal, and help runs "list", the user's
// PAGER, less or more directly.
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console_curses.h"
#include "spawn.h"

#ifndef HAVE_CURSES_FACE
MemConsole* cursesOpen(std::string& err)
{
    err = "vesk: no terminal support in this build";
    return nullptr;
}

void cursesClose() {}
#endif

#ifndef HAVE_VIEWER
namespace {

// 0 when the program ran and ended with status 0, 1 when it ran and failed,
// -1 when it could not be started.
int runOne(const char* prog, const std::string& file)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execlp(prog, prog, file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st;
    while (waitpid(pid, &st, 0) < 0)
        ;
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127)
        return -1;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}

}  // namespace

bool runViewer(const std::string& file)
{
    const char* pager = std::getenv("PAGER");
    const char* progs[] = {"list", pager && *pager ? pager : nullptr, "less", "more"};
    for (const char* p : progs) {
        if (!p)
            continue;
        int r = runOne(p, file);
        if (r >= 0)
            return r == 0;
    }
    return false;
}
#endif

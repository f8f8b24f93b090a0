// The help viewer: $PAGER when it is set, else the first of "list", less and
// more that can be found, run with the file as its only argument and waited
// for.
//
// PAGER is a command line of the user's own ("less -R"), so it is run by
// /bin/sh as git and man run it. The file's name never passes through the
// shell's parsing: it reaches the command as the positional parameter "$1",
// so a name holding shell characters is only ever a name.
#include "spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isExecutable(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program name is looked for along PATH; a name with a slash is taken as
// a path.
bool findProgram(const std::string& name)
{
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos)
        return isExecutable(name);
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty())
            dir = ".";
        if (isExecutable(dir + "/" + name))
            return true;
        if (colon == std::string::npos)
            return false;
        start = colon + 1;
    }
}

}  // namespace

bool runViewer(const std::string& file, std::string* viewer, void (*idle)())
{
    const char* pagerEnv = getenv("PAGER");
    std::string pager = pagerEnv ? pagerEnv : "";
    std::string prog;
    if (pager.empty()) {
        for (const char* c : {"list", "less", "more"})
            if (findProgram(c)) {
                prog = c;
                break;
            }
    }
    if (viewer)
        *viewer = !pager.empty() ? pager : !prog.empty() ? prog : "list";
    if (pager.empty() && prog.empty())
        return false;
    // A viewer would take a name beginning with '-' for an option.
    std::string arg = !file.empty() && file[0] == '-' ? "./" + file : file;
    std::string script = pager + " \"$1\"";

    fflush(stdout);
    fflush(stderr);
    // While the viewer runs, the keyboard's interrupt and quit signals are
    // for the viewer, not for us.
    struct sigaction ign, oldInt, oldQuit;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ign.sa_flags = 0;
    sigaction(SIGINT, &ign, &oldInt);
    sigaction(SIGQUIT, &ign, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        if (!pager.empty()) {
            execl("/bin/sh", "sh", "-c", script.c_str(), "sh", arg.c_str(), static_cast<char*>(nullptr));
        } else {
            char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>(arg.c_str()), nullptr};
            execvp(argv[0], argv);
        }
        _exit(127);
    }
    int status = 0;
    bool ok = false;
    if (pid > 0) {
        // With idle work the wait goes in steps of 0.1 s, the work done
        // after each, as while keys are awaited.
        pid_t r;
        for (;;) {
            r = waitpid(pid, &status, idle ? WNOHANG : 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r != 0)
                break;
            idle();
            struct timespec step = {0, 100 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
        ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return ok;
}

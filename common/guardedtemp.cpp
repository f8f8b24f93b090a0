#include "guardedtemp.h"
#include "path.h"
#include "tempfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string followLinks(const std::string& name)
{
    std::string p = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size())
            return p;
        std::string dest(to.data(), static_cast<size_t>(n));
        p = dest[0] == '/' ? dest : dirOf(p) + dest;
    }
    return p;  // a loop: the stat or open that follows reports it
}

namespace {

// The guarded file's name, in a fixed buffer for the signal handler.
char pendingTemp[PATH_MAX + 1];

extern "C" void removeTempAndEnd(int sig)
{
    if (pendingTemp[0] != '\0')
        ::unlink(pendingTemp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // delivered, and ends the run, when the handler returns
}

// The signals whose default action ends the program.
const int END_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};

void endSignalSet(sigset_t& set)
{
    sigemptyset(&set);
    for (int sig : END_SIGNALS)
        sigaddset(&set, sig);
}

}  // namespace

int createGuardedTemp(const std::string& target, std::string& tmp)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = removeTempAndEnd;
    endSignalSet(sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : END_SIGNALS) {
        // A signal ignored by whoever started us stays ignored.
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(sig, &sa, nullptr);
    }
    sigset_t block, old;
    endSignalSet(block);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    int fd = createTempBeside(target, tmp);
    int saved = errno;
    if (fd >= 0 && tmp.size() <= PATH_MAX)
        std::memcpy(pendingTemp, tmp.c_str(), tmp.size() + 1);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return fd;
}

void releaseGuardedTemp() { pendingTemp[0] = '\0'; }

void dropGuardedTemp(const std::string& tmp)
{
    int saved = errno;
    ::unlink(tmp.c_str());
    pendingTemp[0] = '\0';
    errno = saved;
}

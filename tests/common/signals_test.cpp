// The list of ending signals against the kernel itself: every signal whose
// default action ends a child process is listed (but KILL and STOP, which no
// program can catch), and none that does not end it.
#include "signals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool endsProcessByDefault(int sig)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(sig, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::raise(sig);
        ::_exit(0);
    }
    int st = 0;
    while (::waitpid(pid, &st, WUNTRACED) < 0) {
    }
    if (WIFSTOPPED(st)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        return false;
    }
    return WIFSIGNALED(st);
}

TEST(Signals, ListedAreExactlyThoseThatEndAProcess)
{
    SignalList l = endingSignals(SIGNALS_ALL);
    std::set<int> listed(l.sig, l.sig + l.count);
    EXPECT_EQ(listed.size(), static_cast<size_t>(l.count)) << "a signal is listed twice";
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP || (sig > SIGSYS && sig < SIGRTMIN))
            continue;  // uncatchable, or kept by the C library for its threads
        EXPECT_EQ(listed.count(sig) == 1, endsProcessByDefault(sig)) << "signal " << sig;
    }
}

TEST(Signals, KindsAndExceptions)
{
    SignalList faults = endingSignals(SIGNALS_FAULT);
    for (int i = 0; i < faults.count; ++i)
        EXPECT_TRUE(isFaultSignal(faults.sig[i]));
    SignalList req = endingSignals(SIGNALS_REQUEST);
    for (int i = 0; i < req.count; ++i)
        EXPECT_FALSE(isFaultSignal(req.sig[i]));
    EXPECT_EQ(faults.count + req.count, endingSignals(SIGNALS_ALL).count);

    const int except[] = {SIGPIPE, SIGXFSZ, 0};
    SignalList l = endingSignals(SIGNALS_REQUEST, except);
    EXPECT_EQ(l.count, req.count - 2);
    for (int i = 0; i < l.count; ++i)
        EXPECT_TRUE(l.sig[i] != SIGPIPE && l.sig[i] != SIGXFSZ);
}

}  // namespace

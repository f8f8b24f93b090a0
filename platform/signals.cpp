#include "signals.h"

#include <csignal>

namespace {

// In the order a reader looks for them: the usual requests first.
const int REQUEST_SIGNALS[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
};

const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

bool listed(const int* list, int sig)
{
    if (list == nullptr)
        return false;
    for (; *list != 0; ++list)
        if (*list == sig)
            return true;
    return false;
}

void add(SignalList& l, int sig, const int* except)
{
    if (!listed(except, sig) && l.count < SIGNAL_LIST_MAX)
        l.sig[l.count++] = sig;
}

}  // namespace

SignalList endingSignals(unsigned kinds, const int* except)
{
    SignalList l;
    if (kinds & SIGNALS_REQUEST) {
        for (int s : REQUEST_SIGNALS)
            add(l, s, except);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
        // SIGRTMIN is a call: the C library keeps the first few for itself.
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
            add(l, s, except);
#endif
    }
    if (kinds & SIGNALS_FAULT)
        for (int s : FAULT_SIGNALS)
            add(l, s, except);
    return l;
}

bool isFaultSignal(int sig)
{
    for (int s : FAULT_SIGNALS)
        if (s == sig)
            return true;
    return false;
}

// The signals whose default action ends a process, listed once for every
// program. A program that guards something against its own end (a temporary
// file, the terminal's modes, a tape being rewritten) asks this list which
// signals to catch, and names here any it must leave out.
//
// Two kinds:
//  - requests: TERM, HUP, INT, QUIT, PIPE, ALRM, the user and timer signals,
//    XCPU, XFSZ, PWR, STKFLT, IO and the real-time signals: the process is
//    whole, so a handler may finish its work in an orderly way;
//  - faults: SEGV, BUS, FPE, ILL, ABRT, SYS, TRAP: the process itself went
//    wrong, so a handler does only what is safe in any state (write(2),
//    unlink(2), tcsetattr(3)) and then takes the signal's default action
//    again, so that the program still ends by it and a core dump follows.
#pragma once

enum SignalKinds : unsigned {
    SIGNALS_REQUEST = 1u,
    SIGNALS_FAULT = 2u,
    SIGNALS_ALL = SIGNALS_REQUEST | SIGNALS_FAULT,
};

// At most this many signals are listed (the real-time range included).
constexpr int SIGNAL_LIST_MAX = 96;

struct SignalList {
    int count = 0;
    int sig[SIGNAL_LIST_MAX] = {};
};

// The ending signals of the given kinds, in a fixed order, less the signals
// in `except` (a list ended by 0; null for none).
SignalList endingSignals(unsigned kinds, const int* except = nullptr);

// Whether `sig` is one of the fault signals above.
bool isFaultSignal(int sig);

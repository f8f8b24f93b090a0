// Running programs from tests: exact argument vectors (any bytes in an
// argument, no shell in between), standard input from a file or from bytes,
// standard output and error read at once through pipes (so any amount of
// either is taken), a time limit, an environment, a folder to run in, and
// another user to run as.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A program of the build by name ("fendle"), any program by its path.
std::string progPath(const std::string& prog);
// The program's path as $PATH finds it, "" when it is not there.
std::string findInPath(const std::string& prog);

// Another user to run as (the run's program must be one that user can reach).
struct RunUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // the supplementary groups; none when empty
};

const RunUser NOBODY = {65534, 65534, {}};

// A program to run, and how.
struct Command {
    std::string prog;               // as progPath takes it
    std::vector<std::string> args;  // after argv[0], which is `prog`
    std::string dir;                // the folder to run in; "" for the test's own
    std::string stdinFile;          // "" and no stdinBytes: /dev/null
    std::string stdinBytes;         // fed through a pipe, which then ends
    bool stdinFromBytes = false;
    // "NAME=VALUE" sets NAME, "NAME" alone removes it; in order, so a later
    // setting wins.
    std::vector<std::string> env;
    int limitMs = 60000;             // then the program and its children are killed
    const RunUser* user = nullptr;   // run as this user
    int umask = -1;                  // the run's umask; -1: the test's
    long fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes; -1: unchanged
    std::vector<int> ignoreSignals;  // every other signal is at its default and unblocked
    std::vector<int> closedStreams;  // of 0, 1, 2: started without these
};

struct RunResult {
    int status = -1;        // exit status; -1 when it ended by a signal, was killed, or did not start
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // still running at the limit, then killed
    std::string out, err;
};

// Every program a test starts gets "HOME=...", "TMPDIR=..." and
// "XDG_CONFIG_HOME=..." of folders of the test's own (made on first use in a
// scratch folder of the test's process, open to every user, removed when it
// ends), so that no program writes into the real home or temporary folder
// or reads the user's settings; a command's own env settings come after
// and win.
const std::vector<std::string>& testEnvironment();

RunResult runProgram(const Command& cmd);

// A program started and not yet waited for, for a test that acts on it while
// it runs (sends it a signal, for instance). Its standard input is /dev/null,
// or as the command says with stdinFile; output is read when it is finished, so
// a program that writes more than a pipe holds waits for that.
struct Started {
    pid_t pid = -1;
    int outFd = -1, errFd = -1;
};
Started startProgram(const Command& cmd);
RunResult finishProgram(Started& s, int limitMs = 60000);

// Shorthands: `prog` with `args` in `dir`.
RunResult runIn(const std::string& dir, const std::string& prog, const std::vector<std::string>& args,
                int limitMs = 60000);

// The words of `text`, split at blanks: a short way to write simple argument
// lists in tables ("t o.d/u"). No quoting: an argument with a blank in it is
// written as a vector.
std::vector<std::string> words(const std::string& text);

// Running the built programs with exact argument vectors (any bytes in a
// name, no shell in between), no standard input, and a time limit, so that a
// program that would wait for ever is caught instead of stalling the suite.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

struct Ran {
    int status = -1;        // exit status; -1 when killed or not started
    bool timedOut = false;  // still running at the limit, then killed
    std::string out, err;
};

// A program of the build by name, or any program by its path.
inline std::string progPath(const std::string& prog)
{
    if (prog.find('/') != std::string::npos)
        return prog;
    const char* bin = std::getenv("TAPETOOLS_BIN");
    return std::string(bin && *bin ? bin : TAPETOOLS_BIN) + "/" + prog;
}

inline Ran runIn(const std::string& dir, const std::string& prog, const std::vector<std::string>& args,
                 int limitMs = 10000)
{
    Ran r;
    std::string outF = dir + "/../run.out", errF = dir + "/../run.err";
    std::string path = progPath(prog);
    pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        ::setpgid(0, 0);
        int nul = ::open("/dev/null", O_RDONLY);
        int o = ::open(outF.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(errF.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (nul < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(nul, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int st = 0;
    for (int waited = 0;; waited += 10) {
        pid_t w = ::waitpid(pid, &st, WNOHANG);
        if (w == pid)
            break;
        if (waited >= limitMs) {
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            break;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        ::nanosleep(&ts, nullptr);
    }
    if (!r.timedOut && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    auto slurp = [](const std::string& f) {
        std::string s;
        int fd = ::open(f.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        if (fd >= 0)
            ::close(fd);
        return s;
    };
    r.out = slurp(outF);
    r.err = slurp(errF);
    return r;
}

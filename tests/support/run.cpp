/*
 * Starts a program with pipes on its output streams, collects what it writes under a time limit,
 * and tells how it ended. runProgram does it in one go: start prepares the arguments and
 * environment and forks, then finish runs a poll loop and reaps the child. startProgram and
 * finishProgram split these two steps so that a test can act in between; a Started carries the pid
 * and the reading ends from one to the other, and finish sets them to -1.
 */
#include "run.h"
#include "scratch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A relative path with a slash is resolved by execve after the child's chdir, so it counts from
// the run's folder. An empty TAPETOOLS_BIN variable counts as unset.
std::string progPath(const std::string& prog)
{
    if (prog.find('/') != std::string::npos)
        return prog;
    const char* bin = std::getenv("TAPETOOLS_BIN");
    return std::string(bin && *bin ? bin : TAPETOOLS_BIN) + "/" + prog;
}

std::string findInPath(const std::string& prog)
{
    const char* p = std::getenv("PATH");
    std::string path = p ? p : "/usr/bin:/bin";
    for (size_t from = 0;;) {
        size_t colon = path.find(':', from);
        // An empty entry means the current folder, as in a shell: "/a::/b" is tried as "/a", "."
        // and "/b".
        std::string d = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        std::string f = (d.empty() ? "." : d) + "/" + prog;
        struct stat st;
        // A folder can pass the X_OK check too, so only regular files count.
        if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(f.c_str(), X_OK) == 0)
            return f;
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
}

namespace {

// The scratch folder of testEnvironment, removed when the test's process
// ends (not by a child that ends through exit).
struct TestEnvFolder {
    pid_t owner = ::getpid();
    // Held by pointer so that the destructor can leave it alone; a plain member would be destroyed
    // in a forked child as well.
    ScratchDir* scratch = new ScratchDir(0755);
    std::vector<std::string> settings;
    TestEnvFolder()
    {
        if (scratch->dir.empty())
            return;
        const char* names[][2] = {{"HOME", "home"}, {"TMPDIR", "tmp"}, {"XDG_CONFIG_HOME", "config"}};
        for (const auto& n : names) {
            std::string d = scratch->path(n[1]);
            // The umask can take bits from mkdir's mode, so chmod sets the final one; the sticky
            // bit keeps users from removing each other's files.
            if (::mkdir(d.c_str(), 0700) != 0 || ::chmod(d.c_str(), 01777) != 0)
                std::fprintf(stderr, "cannot make %s: %s\n", d.c_str(), std::strerror(errno));
            settings.push_back(std::string(n[0]) + "=" + d);
        }
    }
    ~TestEnvFolder()
    {
        if (::getpid() == owner)
            delete scratch;
    }
};

}  // namespace

const std::vector<std::string>& testEnvironment()
{
    static TestEnvFolder folder;
    return folder.settings;
}

namespace {

// The test's environment with the test's own HOME, TMPDIR and
// XDG_CONFIG_HOME, then the command's settings applied.
std::vector<std::string> runEnv(const std::vector<std::string>& commandChanges)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    std::vector<std::string> changes = testEnvironment();
    changes.insert(changes.end(), commandChanges.begin(), commandChanges.end());
    // Each change drops the entries of its name before adding its own: after A=1 and A=2 only A=2
    // is left. The "=" is part of the comparison, so a change to HOME leaves HOMEDIR=x alone.
    for (const std::string& c : changes) {
        std::string name = c.substr(0, c.find('='));
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, name.size() + 1, name + "=") == 0 ? env.erase(it) : it + 1;
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    }
    return env;
}

// What the child writes on its error stream when it cannot start.
void childFails(const char* what, const std::string& path, int status)
{
    std::string msg = std::string("cannot ") + what + " for " + path + ": " + std::strerror(errno) + "\n";
    (void)!::write(2, msg.data(), msg.size());
    ::_exit(status);
}

long msSince(std::chrono::steady_clock::time_point t0)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}

// Start the program; *inFd gets the writing end of its standard input when
// the command feeds it bytes.
Started start(const Command& cmd, int* inFd)
{
    Started s;
    std::string path = progPath(cmd.prog);
    std::vector<std::string> env = runEnv(cmd.env);
    std::vector<char*> argv{const_cast<char*>(cmd.prog.c_str())};
    for (const std::string& a : cmd.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string in = cmd.stdinFile.empty() ? "/dev/null" : cmd.stdinFile;
    // The child opens its input before the chdir, so a relative name is joined to the folder here:
    // "in" with dir "/t/work" becomes "/t/work/in".
    if (!cmd.stdinFile.empty() && cmd.stdinFile[0] != '/' && !cmd.dir.empty())
        in = cmd.dir + "/" + cmd.stdinFile;

    // O_CLOEXEC closes these ends at the exec, leaving the dup2 copies. A program still holding
    // the writing end of its own input would never see that input end.
    int po[2], pe[2], pi[2] = {-1, -1};
    if (::pipe2(po, O_CLOEXEC) != 0)
        return s;
    if (::pipe2(pe, O_CLOEXEC) != 0) {
        ::close(po[0]);
        ::close(po[1]);
        return s;
    }
    if (cmd.stdinFromBytes && ::pipe2(pi, O_CLOEXEC) != 0) {
        for (int fd : {po[0], po[1], pe[0], pe[1]})
            ::close(fd);
        return s;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe after a fork from here on: the test may
        // have threads.
        ::setpgid(0, 0);
        int i = cmd.stdinFromBytes ? pi[0] : ::open(in.c_str(), O_RDONLY);
        if (i < 0 || ::dup2(i, 0) < 0 || ::dup2(po[1], 1) < 0 || ::dup2(pe[1], 2) < 0)
            childFails("set up the standard streams", path, 126);
        if (!cmd.dir.empty() && ::chdir(cmd.dir.c_str()) != 0)
            childFails("enter the folder", path, 126);
        // Ignored signals stay ignored across an exec, among them the SIGPIPE that runProgram
        // ignores, so defaults come first and the command's own list after them.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        for (int sig : cmd.ignoreSignals)
            ::signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (cmd.umask >= 0)
            ::umask(static_cast<mode_t>(cmd.umask));
        if (cmd.fileSizeLimit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(cmd.fileSizeLimit), static_cast<rlim_t>(cmd.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
                childFails("limit the file size", path, 126);
        }
        if (cmd.user) {
            const RunUser& u = *cmd.user;
            // Groups first, user last: once root's uid is given up, the right to change groups is
            // gone. The folder was entered with the test's own rights.
            if (::setgroups(u.groups.size(), u.groups.data()) != 0 || ::setresgid(u.gid, u.gid, u.gid) != 0 ||
                ::setresuid(u.uid, u.uid, u.uid) != 0)
                childFails("become the user", path, 126);
        }
        // Done last, so that the failures above can still be reported on stream 2.
        for (int fd : cmd.closedStreams)
            ::close(fd);
        ::execve(path.c_str(), argv.data(), envp.data());
        childFails("run the program", path, 127);
    }
    ::close(po[1]);
    ::close(pe[1]);
    // With the parent's copies of the child's ends closed, the outputs end when the last process
    // holding them lets go, which may be one the program started.
    if (pi[0] >= 0)
        ::close(pi[0]);
    if (pid < 0) {
        ::close(po[0]);
        ::close(pe[0]);
        if (pi[1] >= 0)
            ::close(pi[1]);
        return s;
    }
    s.pid = pid;
    s.outFd = po[0];
    s.errFd = pe[0];
    *inFd = pi[1];
    return s;
}

// Feed the input, read both outputs at once until they end, and wait for
// the program; past the limit its process group is killed.
RunResult finish(Started& s, int inFd, const std::string& input, int limitMs)
{
    RunResult r;
    if (s.pid < 0) {
        r.err = std::string("cannot start the program: ") + std::strerror(errno) + "\n";
        return r;
    }
    // The limit counts from here, so time spent between startProgram and finishProgram is not
    // included.
    auto t0 = std::chrono::steady_clock::now();
    size_t fed = 0;
    if (inFd >= 0 && input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    // A blocking write larger than the room in the pipe would stall here while the program itself
    // waits for its output to be read.
    if (inFd >= 0)
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    int st = 0;
    bool waited = false;
    while (true) {
        struct pollfd p[3];
        int n = 0;
        if (s.outFd >= 0)
            p[n++] = {s.outFd, POLLIN, 0};
        if (s.errFd >= 0)
            p[n++] = {s.errFd, POLLIN, 0};
        if (inFd >= 0)
            p[n++] = {inFd, POLLOUT, 0};
        long left = limitMs - msSince(t0);
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        // A program may close its outputs and run on, so it is waited for in short steps that keep
        // the limit in force.
        if (n == 0) {
            // The outputs ended: wait for the program itself.
            pid_t w = ::waitpid(s.pid, &st, WNOHANG);
            if (w == s.pid) {
                waited = true;
                break;
            }
            ::usleep(2000);
            continue;
        }
        // Waits 100 ms at most, less when the limit is nearer: with 40 ms left it waits 40. An
        // interrupted poll just leads to another round.
        if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(left < 100 ? left : 100)) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < n; ++k) {
            if (!p[k].revents)
                continue;
            if (p[k].fd == inFd) {
                ssize_t w = ::write(inFd, input.data() + fed, input.size() - fed);
                if (w > 0)
                    fed += static_cast<size_t>(w);
                // EAGAIN means a full pipe and is tried again; other errors, such as EPIPE, drop
                // the rest of the input. Closing after the last byte gives the program its end of
                // input.
                if ((w < 0 && errno != EAGAIN) || fed == input.size() || (p[k].revents & (POLLERR | POLLHUP))) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(p[k].fd, buf, sizeof buf);
            if (got > 0) {
                (p[k].fd == s.outFd ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(p[k].fd);
                (p[k].fd == s.outFd ? s.outFd : s.errFd) = -1;
            }
        }
    }
    if (inFd >= 0)
        ::close(inFd);
    for (int* fd : {&s.outFd, &s.errFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    // Taken after a timeout or a failed poll. The negative pid names the process group the child
    // made with setpgid, so programs it started there die too.
    if (!waited) {
        ::kill(-s.pid, SIGKILL);
        ::waitpid(s.pid, &st, 0);
    }
    // A reaped pid may be given to another process, so it must not be signalled again.
    s.pid = -1;
    // After a timeout neither status nor signal is set, since the SIGKILL came from the runner.
    if (!r.timedOut && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (!r.timedOut && WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    return r;
}

}  // namespace

RunResult runProgram(const Command& cmd)
{
    // A program that ends without reading all its input must not take the
    // test with it: the write then fails with EPIPE instead.
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    int inFd = -1;
    Started s = start(cmd, &inFd);
    RunResult r = finish(s, inFd, cmd.stdinBytes, cmd.limitMs);
    ::sigaction(SIGPIPE, &old, nullptr);
    return r;
}

Started startProgram(const Command& cmd)
{
    // Nobody would feed an input pipe here, so it is turned off; start then sets inFd to -1 and
    // there is nothing to close.
    Command plain = cmd;
    plain.stdinFromBytes = false;
    int inFd = -1;
    return start(plain, &inFd);
}

RunResult finishProgram(Started& s, int limitMs) { return finish(s, -1, "", limitMs); }

RunResult runIn(const std::string& dir, const std::string& prog, const std::vector<std::string>& args, int limitMs)
{
    Command cmd;
    cmd.prog = prog;
    cmd.args = args;
    cmd.dir = dir;
    cmd.limitMs = limitMs;
    return runProgram(cmd);
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> w;
    for (size_t from = 0; from < text.size();) {
        size_t blank = text.find(' ', from);
        if (blank == std::string::npos)
            blank = text.size();
        // Blanks in a row or at either end give no empty words: "a  b" is two words.
        if (blank > from)
            w.push_back(text.substr(from, blank - from));
        from = blank + 1;
    }
    return w;
}

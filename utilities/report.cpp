#include "report.h"
#include "path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int failMsg(const std::string& name, const std::string& what, int err)
{
    const char* reason = err != 0 ? std::strerror(err) : nullptr;
    std::string line = shownName(name) + ": " + what;
    if (reason != nullptr)
        line += std::string(": ") + reason;
    line += "\n";
    std::fputs(line.c_str(), stderr);
    return 1;
}

// The text is taken from errno before failMsg runs, so no call in there can change the reason.
int failSys(const std::string& name) { return failMsg(name, std::strerror(errno)); }

int failUsage(const char* prog, const std::string& what, const char* usage)
{
    std::string line = std::string(prog) + ": " + what + "\n";
    std::fputs(line.c_str(), stderr);
    std::fputs(usage, stderr);
    return 1;
}

int takeTapeNames(int argc, char** argv, const char* prog, const char* help, const char* usage, CmdLine& cl)
{
    int done = parseCmdLine(argc, argv, prog, help, cl);
    if (done >= 0)
        return done;
    if (!cl.options.empty())
        return failUsage(prog, "unknown option " + shownName(cl.options[0]), usage);
    if (cl.operands.empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    return -1;
}

void reportGroupLost(const std::string& name, gid_t gid, int err, mode_t mode)
{
    char mbuf[8];
    // A tape of mode 0640 narrowed to its owner bits shows as "0600".
    std::snprintf(mbuf, sizeof mbuf, "%04o", static_cast<unsigned>(mode));
    failMsg(name, "group " + std::to_string(gid) + " not kept: " + std::strerror(err) + "; mode narrowed to " + mbuf);
}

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

int failSys(const std::string& name) { return failMsg(name, std::strerror(errno)); }

int failUsage(const char* prog, const std::string& what, const char* usage)
{
    std::string line = std::string(prog) + ": " + what + "\n";
    std::fputs(line.c_str(), stderr);
    std::fputs(usage, stderr);
    return 1;
}

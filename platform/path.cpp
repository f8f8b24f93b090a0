#include "path.h"

#include <cctype>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

PathParts splitPath(const std::string& path)
{
    PathParts p;
    std::string::size_type slash = path.rfind('/');
    std::string base;
    if (slash == std::string::npos) {
        base = path;
    } else {
        p.dir = path.substr(0, slash + 1);
        base = path.substr(slash + 1);
    }
    std::string::size_type dot = base.rfind('.');
    if (dot == std::string::npos) {
        p.name = base;
    } else {
        p.name = base.substr(0, dot);
        p.ext = base.substr(dot);
    }
    return p;
}

std::string joinPath(const PathParts& parts)
{
    return parts.dir + parts.name + parts.ext;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string withDefaultExt(const std::string& name, const std::string& ext)
{
    PathParts p = splitPath(name);
    if (!p.ext.empty())
        return name;
    std::string upper = name + ext;
    if (pathExists(upper))
        return upper;
    std::string lower = ext;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string alt = name + lower;
    if (alt != upper && pathExists(alt))
        return alt;
    return upper;
}

std::string selfPath(const std::string& fallback)
{
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return fallback;
    buf[n] = '\0';
    return std::string(buf);
}

std::string dirOf(const std::string& path)
{
    return splitPath(path).dir;
}

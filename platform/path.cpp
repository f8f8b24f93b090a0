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

std::string joinPath(const PathParts& parts) { return parts.dir + parts.name + parts.ext; }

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
    // A file of that very name (a tape kept without an extension) is the
    // tape; only when there is none does a new tape get the extension.
    struct stat st;
    if (!name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return name;
    return upper;
}

std::string shownName(const std::string& name)
{
    // Control characters, DEL and bytes that are not part of valid UTF-8 are
    // written as \xNN, so a name can never drive the terminal it is shown on.
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(name.data());
    size_t n = name.size();
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 15];
    };
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence, its first continuation byte's
        // range excluding overlong forms, surrogates and code points past U+10FFFF.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // clang-format off
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        // clang-format on
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char d = s[i + k];
            ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
        }
        // C1 controls (U+0080 to U+009F) act on terminals as well.
        if (ok && c == 0xC2 && s[i + 1] < 0xA0)
            ok = false;
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(name, i, len);
        i += len;
    }
    return out;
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

std::string dirOf(const std::string& path) { return splitPath(path).dir; }

/*
 * Makes a folder of its own for a test, lets the test fill and inspect it, and removes it with
 * everything inside when the ScratchDir goes. The methods turn a name into a path in the work
 * folder and pass it to the free functions below, which also serve on any path. Setup failures are
 * printed, not thrown, so a caller checks for an empty dir.
 */
#include "scratch.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

ScratchDir::ScratchDir(mode_t mode)
{
    const char* t = std::getenv("TMPDIR");
    std::string base = t && *t ? t : "/tmp";
    std::string tmpl = base + "/tapetools-XXXXXX";
    if (!::mkdtemp(&tmpl[0])) {
        std::fprintf(stderr, "cannot make a scratch folder under %s: %s\n", base.c_str(), std::strerror(errno));
        return;
    }
    // Set before the steps that can still fail, so the destructor removes a half-made folder; dir
    // is set only when all of them succeeded.
    aside = tmpl;
    std::string work = aside + "/work";
    // mkdtemp makes a folder for its owner alone, so 0755 lets other users through to work, whose
    // mode is set by chmod, free of the umask.
    if (::chmod(aside.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0700) != 0 || ::chmod(work.c_str(), mode) != 0) {
        std::fprintf(stderr, "cannot make %s: %s\n", work.c_str(), std::strerror(errno));
        return;
    }
    dir = work;
}

ScratchDir::~ScratchDir()
{
    if (!aside.empty())
        removeTree(aside);
}

void ScratchDir::put(const std::string& name, const std::string& bytes, mode_t mode) const
{
    // The chmod is needed because writeBytes creates with 0644 less the umask and leaves an
    // existing file's mode as it was.
    if (!writeBytes(path(name), Bytes(bytes.begin(), bytes.end())) || ::chmod(path(name).c_str(), mode) != 0)
        std::fprintf(stderr, "cannot write %s: %s\n", path(name).c_str(), std::strerror(errno));
}

std::string ScratchDir::get(const std::string& name) const
{
    // readFile gives an empty string for a missing file as for an empty one; this tells them
    // apart.
    if (::access(path(name).c_str(), F_OK) != 0)
        return "<none>";
    return readFile(path(name));
}

bool ScratchDir::exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }

unsigned ScratchDir::modeOf(const std::string& name) const
{
    struct stat st;
    return ::stat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

int ScratchDir::fileCount() const { return static_cast<int>(namesIn(dir).size()); }

std::string ScratchDir::listing() const { return listingOf(dir); }

std::string readFile(const std::string& path)
{
    std::string s;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

Bytes readBytes(const std::string& path)
{
    std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

bool writeBytes(const std::string& path, const Bytes& b)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::write(fd, b.data() + done, b.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // close comes first so that it runs even after a short write, and its own error counts as a
    // failure too.
    return ::close(fd) == 0 && done == b.size();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order; sorting lets tests compare a listing with a fixed string.
    std::sort(names.begin(), names.end());
    return names;
}

std::string listingOf(const std::string& folder)
{
    std::string s;
    for (const std::string& n : namesIn(folder))
        s += n + " ";
    return s;
}

void removeTree(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link to a folder is unlinked and its target stays
    // untouched.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken its own rights away from a folder.
        ::chmod(path.c_str(), 0700);
        for (const std::string& n : namesIn(path))
            removeTree(path + "/" + n);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Returns the bytes written. It stops only when even a one-byte write fails, so the file must lie
// where space is limited.
long long fillUp(const std::string& file)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    static const char zeros[65536] = {};
    long long total = 0;
    // Smaller and smaller writes take the last blocks too.
    for (size_t chunk = sizeof zeros; chunk > 0;) {
        ssize_t n = ::write(fd, zeros, chunk);
        if (n > 0)
            total += n;
        else
            chunk /= 2;
    }
    ::close(fd);
    return total;
}

std::string wholePathName(const std::string& tape)
{
    char buf[PATH_MAX];
    // realpath fails for a file that does not exist; the name is then used as given, so "x/a"
    // becomes "x%a".
    std::string s = ::realpath(tape.c_str(), buf) ? buf : tape;
    for (char& c : s)
        if (c == '/')
            c = '%';
    return s;
}

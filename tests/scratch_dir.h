// A fresh directory under /tmp for a test's files, removed afterwards.
#pragma once
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Makes a uniquely named folder under /tmp when constructed, offers helpers that take names
// relative to it, and removes the whole tree when destroyed. `dir` is the state they share, and it
// stays empty when mkdtemp fails, so check it before using the helpers. Copying is deleted because
// two owners would each remove the same folder.
struct ScratchDir {
    std::string dir;

    ScratchDir()
    {
        char tmpl[] = "/tmp/tapetools-XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
    }
    ~ScratchDir()
    {
        if (!dir.empty())
            std::system(("chmod -R u+w " + dir + " 2>/dev/null; rm -rf " + dir).c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const
    {
        // The temporary stream is closed at the end of this statement, so the bytes have left its
        // buffer before the mode changes.
        std::ofstream(path(name), std::ios::binary) << bytes;
        chmod(path(name).c_str(), mode);
    }
    // The file's contents, or "<none>" when there is no such file.
    std::string get(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        if (!in)
            return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    unsigned modeOf(const std::string& name) const
    {
        struct stat st;
        return ::stat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    int fileCount() const
    {
        int n = 0;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
            closedir(d);
        }
        return n;
    }
};

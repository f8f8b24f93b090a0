// A test's own folder under $TMPDIR (/tmp when it is not set), removed with
// everything in it afterwards, and the file helpers the tests use on it.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Two folders: `dir`, where the test's files go and the programs run, and
// `aside`, its parent, for what must stay out of `dir`'s listing (logs,
// copies of programs, $HOME). `aside` is open to every user for reading, so
// that a program copied there can be run as another user.
class ScratchDir {
public:
    // `mode` is given to `dir` whatever the umask (0777 lets another user
    // write there). When the folders cannot be made, `dir` is empty and the
    // reason is on the error stream.
    explicit ScratchDir(mode_t mode = 0700);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string dir;
    std::string aside;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string at(const std::string& name) const { return path(name); }
    void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const;
    // The file's contents, or "<none>" when there is no such file.
    std::string get(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The permission bits of the file, 0 when there is none.
    unsigned modeOf(const std::string& name) const;
    int fileCount() const;
    // The names in `dir`, sorted, each followed by a blank.
    std::string listing() const;
};

// The file's bytes ("" when it cannot be read).
std::string readFile(const std::string& path);
Bytes readBytes(const std::string& path);
// false when the file could not be written whole.
bool writeBytes(const std::string& path, const Bytes& b);
// The names in a folder but "." and "..", sorted bytewise.
std::vector<std::string> namesIn(const std::string& folder);
// namesIn as one string, each name followed by a blank.
std::string listingOf(const std::string& folder);
// A tape's whole path with each '/' as '%' (links resolved where it
// exists): the stem of its recovery file away from the tape's own folder.
std::string wholePathName(const std::string& tape);
// Remove a file or a folder with everything in it, unreadable folders too.
void removeTree(const std::string& path);
// Write zeros to `file` until the disk holds no more (a full file system for
// a test); the bytes written.
long long fillUp(const std::string& file);

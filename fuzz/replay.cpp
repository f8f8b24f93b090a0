// Runs a fuzz target's entry point over saved inputs, outside the fuzzer: the
// seed corpus and every input that once made the target fail. Arguments are
// files or directories (each file in them, in name order).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "%s: not found\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(argv[i]);
            continue;
        }
        std::vector<std::string> in;
        if (DIR* d = opendir(argv[i])) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    in.push_back(std::string(argv[i]) + "/" + e->d_name);
            closedir(d);
        }
        std::sort(in.begin(), in.end());
        files.insert(files.end(), in.begin(), in.end());
    }
    std::vector<uint8_t> data;
    for (const std::string& f : files) {
        if (!readFile(f, data)) {
            fprintf(stderr, "%s: cannot read\n", f.c_str());
            return 1;
        }
        fprintf(stderr, "%s (%zu bytes)\n", f.c_str(), data.size());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}

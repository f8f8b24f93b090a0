// Typed-text conversion in each of the five formats on arbitrary text.
//
// Input: the text, cut at its first NUL and at 127 characters (the longest
// text the editor ever converts is far shorter; 127 keeps even the
// two-frame format within a counted string). Every format converts it; a
// success must give frames that fit the format's rules, a failure must say
// why on the message line, and the message must fit its row.
#include "console_mem.h"
#include "vesk.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok, const char* what, int fmt)
{
    if (!ok) {
        fprintf(stderr, "invariant broken in format %d: %s\n", fmt, what);
        abort();
    }
}

size_t countOf(const std::string& s, const char* set)
{
    size_t n = 0;
    for (char c : s)
        n += std::strchr(set, c) != nullptr;
    return n;
}

size_t words(const std::string& s)
{
    size_t n = 0;
    bool in = false;
    for (char c : s) {
        bool sep = c == ' ' || c == '\t';
        n += !sep && !in;
        in = !sep;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemConsole face;
    conInstall(&face);
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0')).substr(0, 127);
    const size_t len = text.size();

    for (int fmt = 0; fmt <= 4; ++fmt) {
        format = static_cast<int8_t>(fmt);
        emsg = 0;
        msgbuf[0] = 0;
        // Exactly the room the callers give: 2 x len + 1 (+1 for the
        // terminator of the text itself).
        std::vector<char> buf(2 * len + 2, 0x55);
        std::memcpy(buf.data(), text.c_str(), len + 1);
        int16_t r = incvt(buf.data());
        check(std::strlen(msgbuf) <= 79, "message fits its row", fmt);
        if (r < 0) {
            check(r == -1, "failure is -1", fmt);
            check(emsg || (fmt == 2 && words(text) == 0), "failure is reported", fmt);
            continue;
        }
        check(static_cast<size_t>(r) == len, "success gives the text's length", fmt);
        const uint8_t* f = reinterpret_cast<const uint8_t*>(buf.data());
        size_t m = f[0];
        switch (fmt) {
        case 0: check(m <= (len + 1) / 2, "at most a frame per two characters", fmt); break;
        case 1: check(m == len - countOf(text, "-"), "a frame per character but the flag", fmt); break;
        case 2: check(m == words(text), "a frame per word", fmt); break;
        case 3: check(m == len, "a frame per character", fmt); break;
        case 4: check(m == 2 * len - countOf(text, ";~"), "two frames per character but ; and ~", fmt); break;
        }
        // The numeric and both alphameric formats give well-formed frames
        // only (the zone frames of the two-digit form carry their parity).
        if (fmt == 1 || fmt == 3 || fmt == 4)
            for (size_t i = 1; i <= m; ++i)
                check(__builtin_popcount(f[i]) & 1, "odd parity", fmt);
    }
    return 0;
}

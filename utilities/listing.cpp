#include "listing.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileopen.h"
#include "report.h"
#include "tape.h"
#include "word1620.h"

namespace {

// A number from 0 to `max` written in decimal digits alone.
bool number(const char* s, long max, long& v)
{
    if (*s == '\0' || std::strlen(s) > 6)
        return false;
    v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
    }
    return v <= max;
}

const size_t IN_CHUNK = 64 * 1024;
const size_t OUT_FLUSH = 64 * 1024;

// The lines of one record: its heading and its rows.
void listRecord(const uint8_t* p, long n, long number, const RecordShape& s, std::string& o)
{
    long digits = 0;
    for (long i = 0; i < n; ++i)
        if (!isTapeFeed(p[i]) && !isEL(p[i]))
            ++digits;
    if (number > 1)
        o += '\n';
    o += "Record " + std::to_string(number) + ", " + std::to_string(digits) + " digits\n";
    long at = 0, digit = 0;
    while (at < n) {
        WordRow r = nextRow(p + at, at, n - at, digit, s);
        RowText t;
        drawRow(p + at, r, digit, s, t);
        o.append(t.text, static_cast<size_t>(t.len));
        o += '\n';
        at += r.frames;
        digit += r.digits;
    }
}

}  // namespace

int takeListingOptions(int& argc, char** argv, ListingOptions& o, const char* usage)
{
    o = {false, 0, 0};
    int kept = 1;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (ended || a == "--") {
            ended = true;
            argv[kept++] = argv[i];
            continue;
        }
        if (a == "-i" || a == "--instructions") {
            o.on = true;
            continue;
        }
        bool isAddress = a == "--address" || a.rfind("--address=", 0) == 0;
        bool isGrid = a == "--grid" || a.rfind("--grid=", 0) == 0;
        if (!isAddress && !isGrid) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string name = isAddress ? "--address" : "--grid";
        const char* value = nullptr;
        if (a.size() > name.size())
            value = argv[i] + name.size() + 1;
        else if (i + 1 < argc)
            value = argv[++i];
        if (value == nullptr)
            return failUsage("brasco", name + " needs a value", usage);
        long v;
        if (!number(value, 99999, v))
            return failUsage(
                "brasco",
                name + (isAddress ? " takes an address from 0 to 99999" : " takes a digit position from 0 to 99999"),
                usage);
        (isAddress ? o.address : o.grid) = v;
        o.on = true;
    }
    argc = kept;
    argv[kept] = nullptr;
    return -1;
}

ListResult listFrames(int in, int out, const ListingOptions& opt)
{
    std::vector<uint8_t> held;  // the frames of the record being read
    std::vector<uint8_t> chunk(IN_CHUNK);
    std::string o;
    long number = 0;
    bool eof = false;
    while (!eof) {
        ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LIST_READ_FAILED;
        }
        eof = n == 0;
        size_t from = 0;
        while (from < static_cast<size_t>(n) || (eof && !held.empty())) {
            const void* el = eof ? nullptr : std::memchr(chunk.data() + from, EL_FRAME, static_cast<size_t>(n) - from);
            size_t upto = el ? static_cast<const uint8_t*>(el) - chunk.data() + 1 : static_cast<size_t>(n);
            held.insert(held.end(), chunk.begin() + static_cast<long>(from), chunk.begin() + static_cast<long>(upto));
            from = upto;
            if (!el && !eof)
                break;  // the record goes on in the next chunk
            ++number;
            RecordShape s = {isTextRecord(held.data(), static_cast<long>(held.size())), 0, 0};
            if (number == 1) {
                s.grid = static_cast<int>(opt.grid % 12);
                s.base = opt.address;
            }
            listRecord(held.data(), static_cast<long>(held.size()), number, s, o);
            held.clear();
            if (o.size() >= OUT_FLUSH) {
                if (!writeAll(out, o.data(), o.size()))
                    return LIST_WRITE_FAILED;
                o.clear();
            }
        }
    }
    if (!o.empty() && !writeAll(out, o.data(), o.size()))
        return LIST_WRITE_FAILED;
    return LIST_OK;
}

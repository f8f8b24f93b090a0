// Benchmark of the editor in a terminal: vesk runs in a pseudo-terminal on
// a tape of 65530 frames (and, to show how costs grow, on one of half that),
// and for each kind of key the bytes written to the terminal and the time
// until the screen shows the new position are reported. Undo and redo are
// measured on a one-frame change (Del), to set beside two cursor moves.
//
//   bench_editor [path/to/vesk]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/scratch.h"
#include "ptyterm.h"

namespace {

struct Result {
    const char* name;
    int keys;
    double msPerKey;
    double bytesPerKey;
    size_t maxBytes;
};

// Records of 60 numeric frames and an EL frame, as many as fit; the digits
// are pseudo-random, so that no two records look alike (as on a real tape).
std::string makeTape(size_t frames)
{
    std::string t;
    const unsigned char digits[] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
    unsigned long x = 12345;
    while (t.size() < frames) {
        for (int i = 0; i < 60 && t.size() < frames; ++i) {
            x = (x * 1103515245 + 12345) & 0x7fffffff;
            t.push_back(static_cast<char>(digits[(x >> 16) % 10]));
        }
        if (t.size() < frames)
            t.push_back(static_cast<char>(0x80));
    }
    return t;
}

// Row 25: the status fields, or the message that stands in their place.
std::string statusRow(const PtyTerm& t) { return t.rowText(25); }

// Send one key, wait until the status fields change and the output has
// settled; the time is taken until the status row shows the change.
bool oneKey(PtyTerm& t, const std::string& key, double& ms, size_t& bytes)
{
    std::string before = statusRow(t);
    size_t b0 = t.bytesWritten();
    double t0 = nowMs();
    t.send(key);
    if (!t.waitFor([&] { return statusRow(t) != before; }, 20000))
        return false;
    ms = nowMs() - t0;
    t.pump(200, 15);
    bytes = t.bytesWritten() - b0;
    return true;
}

bool measure(PtyTerm& t, const char* name, const std::string& key, int n, std::vector<Result>& out,
             const std::string& other = "")
{
    Result r{name, 0, 0, 0, 0};
    double totalMs = 0;
    size_t totalBytes = 0;
    for (int i = 0; i < n; ++i) {
        double ms;
        size_t bytes;
        if (!oneKey(t, key, ms, bytes)) {
            fprintf(stderr, "%s: the screen did not change\n", name);
            return false;
        }
        totalMs += ms;
        totalBytes += bytes;
        if (bytes > r.maxBytes)
            r.maxBytes = bytes;
        ++r.keys;
        if (!other.empty() && !oneKey(t, other, ms, bytes))
            return false;
    }
    r.msPerKey = totalMs / r.keys;
    r.bytesPerKey = static_cast<double>(totalBytes) / r.keys;
    out.push_back(r);
    return true;
}

bool run(const std::string& vesk, size_t frames)
{
    ScratchDir dir;
    dir.put("bench.PT", makeTape(frames));
    std::string path = dir.path("bench.PT");

    PtyTerm t;
    bool ok = t.start({vesk, path}, "xterm-256color", {}, dir.dir);
    ok = ok && t.waitForText("?=help", 10000);
    std::vector<Result> results;
    if (ok) {
        t.pump(300, 100);
        double ms;
        size_t bytes;
        const std::string right = "\033[C", down = "\033[B", pgdn = "\033[6~";
        ok = measure(t, "Right (no scroll)", right, 40, results);
        // Down to the last window row; from there every Down scrolls.
        for (int i = 0; ok && i < 24; ++i)
            ok = oneKey(t, down, ms, bytes);
        ok = ok && measure(t, "Down (scrolls one line)", down, 40, results);
        ok = ok && measure(t, "PgDn", pgdn, 10, results);
        ok = ok && measure(t, "z (to the end)", "z", 10, results, "j");
        ok = ok && oneKey(t, "z", ms, bytes);
        ok = ok && measure(t, "j (to the start)", "j", 10, results, "z");
        // A frame deleted in the middle of the first window row, then taken
        // back and made again in turn.
        const std::string del = "\033[3~";
        ok = ok && oneKey(t, "j", ms, bytes) && oneKey(t, "30c", ms, bytes) && oneKey(t, del, ms, bytes);
        ok = ok && measure(t, "u (undo one-frame Del)", "u", 20, results, "U");
        ok = ok && t.rowText(25).compare(0, 6, "Redone") == 0;
        ok = ok && oneKey(t, "u", ms, bytes);
        ok = ok && measure(t, "U (redo one-frame Del)", "U", 20, results, "u");
        ok = ok && t.rowText(25).compare(0, 22, "Undone: 0 more to undo") == 0;
    }
    t.send("qn");
    t.waitExit(5000);
    if (!ok) {
        fprintf(stderr, "benchmark failed on the %zu-frame tape\n%s", frames, t.screenText().c_str());
        return false;
    }
    printf("Tape of %zu frames (%zu records):\n", frames, frames / 61);
    printf("  %-26s %6s %12s %12s %10s\n", "key", "keys", "ms per key", "bytes/key", "max bytes");
    for (const Result& r : results)
        printf("  %-26s %6d %12.2f %12.1f %10zu\n", r.name, r.keys, r.msPerKey, r.bytesPerKey, r.maxBytes);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string vesk = argc > 1 ? argv[1] : VESK;
    bool ok = run(vesk, 65530) && run(vesk, 32765);
    return ok ? 0 : 1;
}

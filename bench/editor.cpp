// Benchmark of the editor in a terminal: vesk runs in a pseudo-terminal on
// a tape of 65530 frames (and, to show how costs grow, on one of half that),
// and for each kind of key the bytes written to the terminal and the time
// until the screen shows the new position are reported. Undo and redo are
// measured on a one-frame change (Del), to set beside two cursor moves.
//
// Then the instruction format beside the numeric format: the same keys on
// the same tapes, one of records of 60 frames and one of a single record of
// 65530 frames (a memory image), in each format in turn.
//
// Then the recovery file kept as the user goes: a long editing run (typing
// in the insert mode and deleting) on the 65530-frame tape, once with the
// recovery file kept as usual and once with it switched off, both through
// the editor's benchmark build (vesk_bench), and the time of each recovery
// write that build logs.
//
//   bench_editor [path/to/vesk [path/to/vesk_bench]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "../tests/support/scratch.h"
#include "ptyterm.h"
#include "replace.h"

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

// ---- the instruction format beside the numeric format ----

// One record of `frames` digits, twelve a word: operation codes the 1620
// knows and addresses, as a loader's memory image holds them.
std::string makeImage(size_t frames)
{
    std::string t;
    const unsigned char digits[] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
    const int ops[] = {16, 21, 26, 31, 46, 49, 11, 36, 38, 25};
    unsigned long x = 4711;
    while (t.size() < frames) {
        x = (x * 1103515245 + 12345) & 0x7fffffff;
        char w[16];
        snprintf(w, sizeof w, "%02d%05lu%05lu", ops[(x >> 8) % 10], (x >> 4) % 20000, (x >> 12) % 20000);
        for (int i = 0; i < 12 && t.size() < frames; ++i)
            t.push_back(static_cast<char>(digits[w[i] - '0']));
    }
    return t;
}

bool formatRun(const std::string& vesk, const std::string& tape, const char* format, std::vector<Result>& results)
{
    ScratchDir dir;
    dir.put("bench.PT", tape);
    PtyTerm t;
    bool ok = t.start({vesk, dir.path("bench.PT")}, "xterm-256color", {}, dir.dir);
    ok = ok && t.waitForText("?=help", 10000);
    if (ok) {
        t.pump(300, 100);
        double ms;
        size_t bytes;
        t.send(format);
        t.pump(500, 100);
        const std::string right = "\033[C", down = "\033[B", up = "\033[A", pgdn = "\033[6~";
        // The middle of the tape, then every kind of move from there.
        ok = ok && oneKey(t, "32000j", ms, bytes);
        ok = ok && measure(t, "Right", right, 40, results);
        for (int i = 0; ok && i < 24; ++i)
            ok = oneKey(t, down, ms, bytes);
        ok = ok && measure(t, "Down (scrolls)", down, 40, results);
        ok = ok && measure(t, "Up", up, 40, results);
        ok = ok && measure(t, "PgDn", pgdn, 10, results);
        ok = ok && measure(t, "z (to the end)", "z", 10, results, "32000j");
        ok = ok && oneKey(t, "z", ms, bytes);
        ok = ok && measure(t, "32000j (to the middle)", "32000j", 10, results, "z");
        ok = ok && measure(t, "Del (then u)", "\033[3~", 20, results, "u");
    }
    t.send("qn");
    t.waitExit(5000);
    if (!ok)
        fprintf(stderr, "format benchmark failed (%s)\n%s", format, t.screenText().c_str());
    return ok;
}

bool formatBench(const std::string& vesk)
{
    struct Tape {
        const char* name;
        std::string frames;
        bool wrap;
    };
    const Tape tapes[] = {{"records of 60 frames", makeTape(65530), false},
                          {"one record, a memory image (format 1 in the wrap layout)", makeImage(65530), true}};
    for (const Tape& tape : tapes) {
        std::vector<Result> f1, f5;
        // One record fills a single row of the record layout: the numeric
        // format is measured in the wrap layout there.
        const char* one = tape.wrap ? "1fw" : "1f";
        if (!formatRun(vesk, tape.frames, one, f1) || !formatRun(vesk, tape.frames, "5f", f5))
            return false;
        printf("\nInstruction format (5) beside the numeric format (1), tape of 65530 frames, %s:\n", tape.name);
        printf("  %-26s %12s %12s %8s %12s %12s %8s\n", "key", "ms f1", "ms f5", "f5/f1", "bytes f1", "bytes f5",
               "f5/f1");
        for (size_t i = 0; i < f1.size() && i < f5.size(); ++i)
            printf("  %-26s %12.2f %12.2f %8.2f %12.1f %12.1f %8.2f\n", f1[i].name, f1[i].msPerKey, f5[i].msPerKey,
                   f5[i].msPerKey / f1[i].msPerKey, f1[i].bytesPerKey, f5[i].bytesPerKey,
                   f5[i].bytesPerKey / f1[i].bytesPerKey);
    }
    return true;
}

// ---- the recovery file kept as the user goes ----

struct EditRun {
    int keys = 0;
    double seconds = 0;               // wall time of the run, every key included
    double slowestMs = 0;             // the slowest Del or digit, until the screen showed it
    int over5 = 0;                    // Dels and digits that took longer than 5 ms
    std::vector<double> runWrites;    // recovery writes during the run, ms
    std::vector<double> runHandoffs;  // their hand-overs to the writer on the key path, ms
    std::vector<double> pauseWrites;  // those made while keys paused, ms
};

// What the benchmark build logged, one line each with its ms: the recovery
// writes its background writer made (kind 1), or the hand-overs of the
// frames to the writer on the key path (kind 0).
std::vector<double> loggedWrites(const std::string& log, int kind = 1)
{
    std::vector<double> ms;
    std::ifstream in(log);
    double v;
    int n;
    while (in >> v >> n)
        if (n == kind)
            ms.push_back(v);
    return ms;
}

// One key, timed until the status row shows what it made: `shows` there
// (or, with `gone`, no longer there). Nothing more is awaited, so the run
// goes as fast as the editor answers; and as each key waits for a row that
// only it makes, the keys never run ahead of the editor (a terminal whose
// input and output both fill up would stop both sides).
// The Escape that ends typing waits for the terminal's escape delay (25 ms)
// by design: it and `i` count as keys but not in the slowest.
bool editKey(PtyTerm& t, const std::string& key, const std::string& shows, EditRun& r, bool gone = false)
{
    double t0 = nowMs();
    t.send(key);
    if (!t.waitFor([&] { return (statusRow(t).find(shows) == std::string::npos) == gone; }, 20000))
        return false;
    double ms = nowMs() - t0;
    if (key != "i" && key != "\033") {
        r.slowestMs = std::max(r.slowestMs, ms);
        r.over5 += ms > 5.0;
    }
    ++r.keys;
    return true;
}

// The same write made here, without the editor: 65530 bytes to a temporary
// file, flushed to the disk, renamed over the old one and the folder
// flushed, a third of a second apart (back to back, a disk's cache makes
// each faster than the editor's, which come a second or more apart). Its
// times, ms: what the disk itself costs.
std::vector<double> plainWrites(int n)
{
    ScratchDir dir;
    std::string bytes = makeTape(65530), tmp = dir.path("x.tmp"), name = dir.path("x.save");
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        double t0 = nowMs();
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  syncFile(fd) && ::rename(tmp.c_str(), name.c_str()) == 0;
        if (ok)
            syncDirOf(name);
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            perror(tmp.c_str());
            return {};
        }
        ms.push_back(nowMs() - t0);
        ::usleep(300000);
    }
    return ms;
}

// `rounds` times: `typed` Dels, then i, as many digits and Escape. With the
// recovery file kept, `pauses` one-frame Dels follow, each left alone until
// its recovery write is logged: writes that no key comes into.
bool editRun(const std::string& veskBench, bool keep, int rounds, int typed, int pauses, EditRun& r)
{
    ScratchDir dir;
    dir.put("bench.PT", makeTape(65530));
    std::string log = dir.path("writes.log");
    std::vector<std::string> env = {"VESK_BENCH_LOG=" + log};
    if (!keep)
        env.push_back("VESK_BENCH_RECOVERY=off");
    PtyTerm t;
    bool ok = t.start({veskBench, dir.path("bench.PT")}, "xterm-256color", env, dir.dir);
    ok = ok && t.waitForText("?=help", 10000);
    if (ok)
        t.pump(300, 100);
    const std::string del = "\033[3~";
    // The status row shows the point and, in brackets, the frames of the tape.
    auto at = [](long point, long frames) { return " " + std::to_string(point) + "(" + std::to_string(frames) + ") "; };
    long point = 0, frames = 65530;
    double t0 = nowMs();
    for (int n = 0; ok && n < rounds; ++n) {
        // The tape is within a few frames of the most a buffer holds, so the
        // frames are deleted first and typed again.
        for (int k = 0; ok && k < typed; ++k)
            ok = editKey(t, del, at(point, --frames), r);
        ok = ok && editKey(t, "i", "Inserting", r);
        for (int k = 0; ok && k < typed; ++k)
            ok = editKey(t, std::string(1, static_cast<char>('1' + k % 9)), at(++point, ++frames), r);
        ok = ok && editKey(t, "\033", "Inserting", r, true);
    }
    r.seconds = (nowMs() - t0) / 1000;
    if (ok) {
        r.runWrites = loggedWrites(log);
        r.runHandoffs = loggedWrites(log, 0);
    }
    for (int n = 0; ok && keep && n < pauses; ++n) {
        EditRun scratch;
        size_t had = r.runWrites.size() + r.pauseWrites.size();
        ok = editKey(t, del, at(point, --frames), scratch);
        double until = nowMs() + 3000;
        std::vector<double> w;
        while (ok && (w = loggedWrites(log)).size() <= had && nowMs() < until)
            t.pump(20);
        ok = ok && w.size() > had;
        if (ok)
            r.pauseWrites.assign(w.begin() + static_cast<long>(r.runWrites.size()), w.end());
    }
    t.send("qn");
    t.waitExit(5000);
    if (!ok)
        fprintf(stderr, "recovery benchmark failed (recovery file %s)\n%s", keep ? "kept" : "off",
                t.screenText().c_str());
    return ok;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

bool recoveryBench(const std::string& veskBench)
{
    // Three runs each way, taken in turn so that both meet the same load; the
    // fastest of each counts. A run lasts long enough for several recovery
    // writes (one at the latest 4 s after the first change not yet written).
    const int runs = 3, rounds = 25, typed = 1000, pauses = 15;
    EditRun on[runs], off[runs];
    for (int i = 0; i < runs; ++i)
        if (!editRun(veskBench, true, rounds, typed, i == 0 ? pauses : 0, on[i]) ||
            !editRun(veskBench, false, rounds, typed, 0, off[i]))
            return false;
    auto rate = [](const EditRun& r) { return r.keys / r.seconds; };
    auto faster = [&](const EditRun& a, const EditRun& b) { return rate(a) < rate(b); };
    const EditRun& bestOn = *std::max_element(on, on + runs, faster);
    const EditRun& bestOff = *std::max_element(off, off + runs, faster);
    printf("\nRecovery file, tape of 65530 frames (%d rounds of %d Del, i, %d digits, Escape):\n", rounds, typed,
           typed);
    printf("  %-22s %6s %9s %9s %12s %10s\n", "recovery file", "keys", "seconds", "keys/s", "slowest key", "keys >5ms");
    for (int i = 0; i < runs; ++i)
        for (const EditRun* r : {&on[i], &off[i]})
            printf("  %-22s %6d %9.2f %9.0f %9.2f ms %10d\n", r == &on[i] ? "kept" : "off", r->keys, r->seconds,
                   rate(*r), r->slowestMs, r->over5);
    printf("  keys per second, kept against off (fastest run of each): %.3f\n", rate(bestOn) / rate(bestOff));
    std::vector<double> typing, handoffs, all = on[0].pauseWrites;
    for (const EditRun& r : on) {
        typing.insert(typing.end(), r.runWrites.begin(), r.runWrites.end());
        handoffs.insert(handoffs.end(), r.runHandoffs.begin(), r.runHandoffs.end());
    }
    all.insert(all.end(), typing.begin(), typing.end());
    // The writes are the editor's background writer's: a key waits only for
    // the hand-over, the frames copied for the writer after the screen showed
    // the key before. The time the writes took, against the time of the runs,
    // is the disk's work that the runs shared.
    double writesMs = 0, keptSeconds = 0;
    for (double w : typing)
        writesMs += w;
    for (const EditRun& r : on)
        keptSeconds += r.seconds;
    printf("  the recovery writes took %.0f ms of the %.1f s of the runs that kept it: %.2f%%\n", writesMs, keptSeconds,
           writesMs / keptSeconds / 10);
    printf("  recovery writes of the 65530-frame buffer: %zu, median %.2f ms, worst %.2f ms\n", all.size(), median(all),
           worst(all));
    printf("    in the typing runs:                 %3zu, median %.2f ms, worst %.2f ms\n", typing.size(),
           median(typing), worst(typing));
    printf("    with the keys paused:               %3zu, median %.2f ms, worst %.2f ms\n", on[0].pauseWrites.size(),
           median(on[0].pauseWrites), worst(on[0].pauseWrites));
    printf("  their hand-overs on the key path (what a key waits for): %zu, median %.3f ms, worst %.3f ms\n",
           handoffs.size(), median(handoffs), worst(handoffs));
    std::vector<double> plain = plainWrites(pauses);
    printf("    the same bytes written and flushed by the benchmark itself: %zu, median %.2f ms, worst %.2f ms\n",
           plain.size(), median(plain), worst(plain));
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string vesk = argc > 1 ? argv[1] : VESK;
    std::string veskBench = argc > 2 ? argv[2] : VESK_BENCH_PROG;
    bool ok = run(vesk, 65530) && run(vesk, 32765) && formatBench(vesk) && recoveryBench(veskBench);
    return ok ? 0 : 1;
}

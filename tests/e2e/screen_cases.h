// The editor's screens key by key, for the test that compares the writer's
// screens with those curses draws and for the benchmark of the bytes each
// key costs: the tapes, the keys of each case, and a runner that sends them
// and reads the terminal until it is quiet.
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ptyterm.h"

namespace screencases {

// 65530 random frames, every value alike (a seeded generator, so every run
// sees the same tape); the first record is kept long enough for the window
// to move sideways.
inline std::string randomTape()
{
    std::mt19937 gen(1620);
    std::string t(65530, '\0');
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<char>(gen() & 0xFF);
        if (i < 200 && static_cast<unsigned char>(t[i]) == 0x80)
            t[i] = 0x01;
    }
    return t;
}

// The sample tape (samples/demo.PT) over and over to 19976 frames: a text
// tape's records, leader and trailer.
inline std::string sampleTape(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string one = ss.str(), t;
    if (one.empty())
        return t;
    while (t.size() < 19976)
        t += one;
    t.resize(19976);
    return t;
}

// A 19976-frame memory-image tape of an object program, the kind a
// restorer loads: a tape-feed leader, then memory from address 00000 in
// records of 100 digits, each ended by EL, as read numerically; then a
// tape-feed trailer. The program starts at 00402: routines of instruction
// words (valid operation codes, addresses near the routine, branches and
// halts with their unused fields zero, small immediate data), each followed
// by constants and a cleared work area, a record mark after some; beyond
// the program memory is zero. Flags stand where a program has them: on the
// high-order digit of each constant and of an immediate field, and rarely
// on an address taken indirectly. Seeded, so every run sees the same tape.
inline std::string objectTape()
{
    const uint8_t digit[10] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
    const uint8_t flagged[10] = {0x40, 0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49};
    const uint8_t recordMark = 0x2A;
    // Operation codes, the common ones more than once; the 1x codes take
    // their Q field as immediate data; branches (4x) use no Q field, except
    // the indicator of BI and BNI.
    const int ops[] = {26, 26, 26, 26, 21, 21, 21, 22, 23, 24, 24, 25, 31, 16, 16, 11, 12, 14,
                       15, 32, 33, 42, 42, 42, 43, 44, 46, 46, 47, 49, 36, 38, 39, 34, 41, 48};
    std::mt19937 gen(20000);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    std::string memory(20000, static_cast<char>(digit[0]));
    long at = 402;
    auto put = [&](int d, bool flag) {
        if (at < 20000)
            memory[at] = static_cast<char>(flag ? flagged[d] : digit[d]);
        ++at;
    };
    // A five-digit field, flagged on its high-order or low-order digit.
    auto field = [&](long v, bool highFlag, bool lowFlag) {
        long scale = 10000;
        for (int i = 0; i < 5; ++i, scale /= 10)
            put(static_cast<int>(v / scale % 10), (i == 0 && highFlag) || (i == 4 && lowFlag));
    };
    while (at < 12000) {
        long start = at;
        for (int w = 8 + pick(20); w > 0; --w) {
            int op = ops[pick(sizeof ops / sizeof ops[0])];
            long p = start + pick(900), q = start + pick(900);
            if (op == 41 || op == 48)
                p = q = 0;
            else if (op == 46 || op == 47)
                q = 100 * (1 + pick(20));
            else if (op / 10 == 4)
                q = 0;
            else if (op < 20)
                q = pick(3) == 0 ? pick(100) : 0;
            put(op / 10, false);
            put(op % 10, false);
            field(p, false, pick(40) == 0);
            bool immediate = op < 20, branch = op / 10 == 4;
            field(q, immediate, !immediate && !branch && pick(40) == 0);
        }
        for (int c = pick(4); c > 0; --c)  // constants
            for (int i = 0, len = 2 + pick(4); i < len; ++i)
                put(pick(3) == 0 ? pick(10) : 0, i == 0);
        at += 40 + pick(260);  // a work area, cleared
        if (pick(3) == 0 && at < 20000)
            memory[at++] = static_cast<char>(recordMark);
    }
    std::string t(24, '\x7F');
    for (long m = 0; m < 20000 && t.size() + 101 <= 19976 - 20; m += 100)
        t += memory.substr(static_cast<size_t>(m), 100) + '\x80';
    t.resize(19976, '\x7F');
    return t;
}

// One measured case: the keys sent before it (not counted) and its own keys
// (counted together).
struct Step {
    std::string name;  // "" for keys that only lead to the next case
    std::vector<std::string> keys;
};

const char* const RIGHT = "\033[C";
const char* const DOWN = "\033[B";
const char* const PGDN = "\033[6~";
const char* const ESC = "\033";

// The keys for one display format: its whole screen (switching to it from
// the format before), one frame overwritten, a cursor move, one frame
// sideways past the window's right edge (record layout; neither of these
// in format 5), PgDn and Down at the window's bottom.
inline std::vector<Step> formatSteps(int format, bool wrap)
{
    std::string f = std::to_string(format);
    // What one frame is typed as in each format.
    const char* text[] = {"41", "5", "5", "A", ".", ""};
    int lastCol = format == 0 ? 20 : 80;
    std::vector<Step> s;
    s.push_back({"", {"j"}});
    s.push_back({"whole screen", {f + "f"}});
    // The instruction format (5) shows words decoded; it is not typed in.
    if (format != 5)
        s.push_back({"overwrite", {"o", text[format], ESC}});
    s.push_back({"", {RIGHT}});
    s.push_back({"cursor move", {RIGHT}});
    if (!wrap && format != 5) {
        s.push_back({"", {"j", std::to_string(lastCol - 1) + "c"}});
        s.push_back({"sideways", {RIGHT}});
    }
    s.push_back({"PgDn", {PGDN}});
    std::vector<std::string> downs(format == 2 ? 1 : 23, DOWN);
    s.push_back({"", downs});
    s.push_back({"Down at the bottom", {DOWN}});
    return s;
}

// Every case of a run: the first screen, then each format in turn (format 1,
// the one at the start, after format 4, and the instruction format last).
inline std::vector<Step> allSteps(bool wrap)
{
    std::vector<Step> s;
    if (wrap)
        s.push_back({"", {"w"}});
    for (int f : {0, 2, 3, 4, 1, 5}) {
        std::vector<Step> one = formatSteps(f, wrap);
        for (Step& st : one) {
            if (!st.name.empty())
                st.name += " (format " + std::to_string(f) + ")";
            s.push_back(st);
        }
    }
    return s;
}

// The tapes the budgets are held on: random frames in the record layout, and
// in the wrap layout an object-program tape (the kind of tape the wrap
// layout's budgets are for) and a text tape.
enum TapeKind { RANDOM_TAPE, OBJECT_TAPE, TEXT_TAPE };

// The budget of a case on xterm-256color at 80 x 25, in bytes, by format;
// -1: no more than curses sends. The text tape has limits of its own where
// it needs more than an object program: its zone punches show as flags in
// format 1, each change between the normal and the flag colour an SGR of
// five bytes, and as pairs of digits in format 4.
inline long budget(const std::string& name, TapeKind tape)
{
    int format = -1;
    size_t at = name.find("(format ");
    if (at != std::string::npos)
        format = name[at + 8] - '0';
    std::string kind = at == std::string::npos ? name : name.substr(0, at - 1);
    struct Row {
        const char* kind;
        long record[5], wrapped[5], text[5];
    } rows[] = {
        // clang-format off
        //                      random tape, record layout      object tape, wrap layout        text tape, wrap layout
        {"first screen",       {6200, 6200, 6200, 6200, 6200}, {  -1,   -1,   -1,   -1,   -1}, {  -1,   -1,   -1,   -1,   -1}},
        {"cursor move",        {  30,   30,   30,   30,   30}, {  30,   30,   30,   30,   30}, {  30,   30,   30,   30,   30}},
        {"overwrite",          { 120,  120,  120,  120,  120}, { 120,  120,  120,  120,  120}, { 120,  120,  120,  120,  120}},
        {"sideways",           { 400,  400,  400,  400,  850}, {  -1,   -1,   -1,   -1,   -1}, {  -1,   -1,   -1,   -1,   -1}},
        {"PgDn",               {1846, 4900, 1846, 1846, 1846}, {1663, 1663, 1663, 1663, 1663}, {1663, 3000, 1663, 1663, 1750}},
        {"whole screen",       {2031, 6100, 2031, 2031, 2031}, {1898, 1898, 1898, 1898, 1898}, {1898, 2450, 1898, 1898, 1898}},
        {"Down at the bottom", {  -1,   -1,   -1,   -1,   -1}, {  -1,   -1,   -1,   -1,   -1}, {  -1,   -1,   -1,   -1,   -1}},
        // clang-format on
    };
    for (const Row& r : rows)
        if (kind == r.kind) {
            const long* by = tape == RANDOM_TAPE ? r.record : tape == OBJECT_TAPE ? r.wrapped : r.text;
            return format > 4 ? -1 : by[format < 0 ? 1 : format];
        }
    return -1;
}

// Send each key and read until the terminal has been quiet for a while;
// returns the bytes the keys brought. after(), when given, runs after each
// key.
inline size_t sendKeys(PtyTerm& t, const std::vector<std::string>& keys, const std::function<void()>& after = {})
{
    size_t b0 = t.bytesWritten();
    for (const std::string& k : keys) {
        t.send(k);
        t.pump(3000, 120);
        if (after)
            after();
    }
    return t.bytesWritten() - b0;
}

// What a cell shows: its character and the colours a user sees (a blank's
// foreground and boldness cannot be seen; reverse swaps the colours).
inline std::string looks(const TermCell& c)
{
    std::string ch = c.ch.empty() ? " " : c.ch;
    int fg = c.reverse ? c.bg : c.fg, bg = c.reverse ? c.fg : c.bg;
    std::string s = ch + "/" + std::to_string(bg) + (c.reverse ? "r" : "");
    if (ch != " ")
        s += "/" + std::to_string(fg) + (c.bold ? "b" : "");
    return s;
}

}  // namespace screencases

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

// The sample tape (samples/demo.PT) over and over to 19976 frames: a real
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

// The budget of a case on xterm-256color at 80 x 25, in bytes, by format
// (record layout on the random tape, wrap layout on a real tape); -1: no
// more than curses sends.
inline long budget(const std::string& name, bool wrap)
{
    int format = -1;
    size_t at = name.find("(format ");
    if (at != std::string::npos)
        format = name[at + 8] - '0';
    std::string kind = at == std::string::npos ? name : name.substr(0, at - 1);
    struct Row {
        const char* kind;
        long record[5], wrapped[5];
    } rows[] = {
        // clang-format off
        {"first screen",       {6200, 6200, 6200, 6200, 6200}, {  -1,   -1,   -1,   -1,   -1}},
        {"cursor move",        {  30,   30,   30,   30,   30}, {  30,   30,   30,   30,   30}},
        {"overwrite",          { 120,  120,  120,  120,  120}, { 120,  120,  120,  120,  120}},
        {"sideways",           { 400,  400,  400,  400,  850}, {  -1,   -1,   -1,   -1,   -1}},
        {"PgDn",               {1846, 4900, 1846, 1846, 1846}, {1663, 1663, 1663, 1663, 1663}},
        {"whole screen",       {2031, 6100, 2031, 2031, 2031}, {1898, 1898, 1898, 1898, 1898}},
        {"Down at the bottom", {  -1,   -1,   -1,   -1,   -1}, {  -1,   -1,   -1,   -1,   -1}},
        // clang-format on
    };
    for (const Row& r : rows)
        if (kind == r.kind)
            return format > 4 ? -1 : (wrap ? r.wrapped : r.record)[format < 0 ? 1 : format];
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

// The key decoder against the terminal descriptions installed on the
// system: every key a family's description names, sent as it says, must
// come out as the PC key it is.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

#include "decode_keys.h"

namespace {

enum Family { XTERM, SCREEN, LINUX, RXVT, VT100, VT220 };

// The PC scan code of F1 to F12 (i from 0) alone, with Shift, Ctrl, Alt.
int fn(int i, int form)
{
    static const int base[4] = {0x3B, 0x54, 0x5E, 0x68};
    static const int high[4][2] = {{0x85, 0x86}, {0x87, 0x88}, {0x89, 0x8A}, {0x8B, 0x8C}};
    return i < 10 ? base[form] + i : high[form][i - 10];
}
enum { PLAIN, SHIFT, CTRL, ALT };

// What the family's function key kfN is on a PC keyboard; 0 when the
// family gives it no PC meaning.
int fnKey(Family f, int n)
{
    if (n >= 1 && n <= 12)
        return f == VT100 && n > 4 ? 0 : fn(n - 1, PLAIN);  // the vt100 names keypad keys kf5 on
    // clang-format off
    switch (f) {
    case XTERM:
        // Twelve keys at a time: Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
        if (n <= 24) return fn(n - 13, SHIFT);
        if (n <= 48) return fn((n - 25) % 12, CTRL);
        if (n <= 63) return fn((n - 49) % 12, ALT);
        return 0;
    case LINUX:
    case VT220:
        return n <= 20 ? fn(n - 11, SHIFT) : 0;  // F13 to F20: Shift with F3 to F10
    case RXVT:
        if (n <= 20) return fn(n - 11, SHIFT);
        if (n <= 22) return fn(n - 11, SHIFT);  // Shift-F11, Shift-F12
        if (n <= 34) return fn(n - 23, CTRL);
        if (n <= 42) return fn(n - 33, CTRL);   // Ctrl with F13 to F20
        if (n <= 44) return fn(n - 33, CTRL);   // Ctrl-Shift-F11, Ctrl-Shift-F12
        return 0;
    default:
        return 0;
    }
    // clang-format on
}

// Cursor and editing keys by capability name, with the modified forms
// (suffix 2 Shift, 3 Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt).
struct EditCap {
    const char* plain;    // standard capability
    const char* prefix;   // prefix of the modified forms
    const char* shifted;  // standard capability of the Shift form, or nullptr
    int code, ctrl, alt;
};
const EditCap editCaps[] = {
    {"kcuu1", "kUP", "kri", 0x48, 0x8D, 0x98},   {"kcud1", "kDN", "kind", 0x50, 0x91, 0xA0},
    {"kcuf1", "kRIT", "kRIT", 0x4D, 0x74, 0x9D}, {"kcub1", "kLFT", "kLFT", 0x4B, 0x73, 0x9B},
    {"khome", "kHOM", "kHOM", 0x47, 0x77, 0x97}, {"kend", "kEND", "kEND", 0x4F, 0x75, 0x9F},
    {"kich1", "kIC", "kIC", 0x52, 0x92, 0xA2},   {"kdch1", "kDC", "kDC", 0x53, 0x93, 0xA3},
    {"kpp", "kPRV", "kPRV", 0x49, 0x84, 0x99},   {"knp", "kNXT", "kNXT", 0x51, 0x76, 0xA1},
};

std::string cap(const char* name)
{
    char* s = tigetstr(const_cast<char*>(name));
    if (!s || s == reinterpret_cast<char*>(-1))
        return "";
    return s;
}

TEST(KeysTerminfo, EveryKeyOfEachInstalledDescriptionIsItsPcKey)
{
    // clang-format off
    struct {
        const char* term;
        Family family;
    } terms[] = {
        {"xterm", XTERM},    {"xterm-256color", XTERM}, {"tmux", XTERM},   {"tmux-256color", XTERM},
        {"screen", SCREEN},  {"screen-256color", SCREEN}, {"linux", LINUX}, {"rxvt", RXVT},
        {"rxvt-unicode", RXVT}, {"vt100", VT100},       {"vt220", VT220},
    };
    // clang-format on
    int devnull = ::open("/dev/null", O_WRONLY);
    int found = 0;
    for (const auto& t : terms) {
        SCOPED_TRACE(t.term);
        int err = 0;
        if (setupterm(const_cast<char*>(t.term), devnull, &err) != OK)
            continue;  // not installed here
        ++found;
        EXPECT_FALSE(cap("kcuu1").empty());  // the description was read
        struct Want {
            std::string name;
            std::string codes;
        };
        std::vector<Want> wants;
        for (int n = 1; n <= 63; ++n)
            if (int k = fnKey(t.family, n))
                wants.push_back({"kf" + std::to_string(n), ext(k)});
        for (const EditCap& c : editCaps) {
            wants.push_back({c.plain, ext(c.code)});
            if (c.shifted)
                wants.push_back({c.shifted, ext(c.code)});  // Shift gives the plain key
            for (int m = 2; m <= 7; ++m) {
                int bits = m - 1;
                int code = bits & 2 ? c.alt : bits & 4 ? c.ctrl : c.code;
                // rxvt's Ctrl-Shift arrows are its application-mode arrows
                // (ESC O A): they can only be the plain keys.
                bool arrow = c.code == 0x48 || c.code == 0x50 || c.code == 0x4B || c.code == 0x4D;
                if (t.family == RXVT && m == 6 && arrow)
                    code = c.code;
                wants.push_back({c.prefix + std::to_string(m), ext(code)});
            }
        }
        wants.push_back({"kcbt", ext(0x0F)});
        wants.push_back({"kent", "0D"});
        wants.push_back({"kbs", "08"});
        if (t.family != VT100) {
            // The keypad's corners and centre without Num Lock.
            wants.push_back({"ka1", ext(0x47)});
            wants.push_back({"ka3", ext(0x49)});
            wants.push_back({"kb2", ext(0x4C)});
            wants.push_back({"kc1", ext(0x4F)});
            wants.push_back({"kc3", ext(0x51)});
        }
        for (const Want& w : wants) {
            std::string seq = cap(w.name.c_str());
            if (seq.empty())
                continue;
            EXPECT_EQ(decode(seq), w.codes) << w.name << " = " << testing::PrintToString(seq);
        }
        del_curterm(cur_term);  // each description read is given back
    }
    ::close(devnull);
    if (found == 0)
        GTEST_SKIP() << "no terminal description of these families is installed";
}

}  // namespace

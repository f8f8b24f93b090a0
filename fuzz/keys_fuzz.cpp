// The key decoder on arbitrary terminal bytes.
//
// Input: the first byte gives the gap between bytes (0 to 24 ms, always
// inside the 25 ms delay), the rest are the bytes. They are decoded twice,
// all at one instant and spread out by the gap, and both readings must
// agree: inside the delay, timing changes nothing. Each reading must end
// with nothing pending once the delay has passed, give no more keys than
// bytes, never a character 0 (which announces an extended key), and no
// Escape key without an Escape byte behind it.
#include "keys.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

std::vector<KeyEvent> decode(const uint8_t* p, size_t n, int gap)
{
    KeyDecoder d(25);
    std::vector<KeyEvent> out;
    int64_t t = 1000;
    KeyEvent e;
    for (size_t i = 0; i < n; ++i, t += gap) {
        d.tick(t);
        d.feed(p[i], t);
        while (d.next(e))
            out.push_back(e);
    }
    int64_t due = d.deadline();
    check(due < 0 || (due > t - gap && due <= t - gap + 25), "deadline within the delay of the last byte");
    d.tick(due < 0 ? t : due);
    check(d.deadline() == -1, "nothing pending after the delay");
    while (d.next(e))
        out.push_back(e);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int gap = data[0] % 25;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    std::vector<KeyEvent> burst = decode(p, n, 0);
    std::vector<KeyEvent> spread = decode(p, n, gap);
    check(burst.size() == spread.size(), "timing inside the delay changes nothing");
    for (size_t i = 0; i < burst.size(); ++i)
        check(burst[i].kind == spread[i].kind && burst[i].code == spread[i].code,
              "timing inside the delay changes nothing");
    size_t escBytes = 0, escKeys = 0;
    for (size_t i = 0; i < n; ++i)
        escBytes += p[i] == 0x1B;
    for (const KeyEvent& e : burst) {
        check(e.kind != KeyEvent::CHAR || e.code != 0, "no character 0");
        check(e.kind != KeyEvent::EXTENDED || e.code != 0, "no scan code 0");
        escKeys += e.kind == KeyEvent::CHAR && e.code == 0x1B;
    }
    check(burst.size() <= n, "no more keys than bytes");
    check(escKeys <= escBytes, "no Escape without an Escape byte");
    return 0;
}

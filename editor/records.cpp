// Finding strings of frames in the active buffer, and the records (runs of
// frames up to and including an EL frame) that the rest of the editor moves by.
#include "vesk.h"

namespace {

const uint8_t EL_PATTERN[2] = {1, EL_FRAME};

// psearch with a count wide enough for rec's num - 1.
Pos find(Pos p, const uint8_t* cp, long long times)
{
    const int n = cp[0];
    if (times == 0 || n == 0)
        return nullptr;
    const uint8_t* pat = cp + 1;
    if (times > 0) {
        for (Pos s = p; s < end;) {
            int k = 0;
            while (k < n && end - s > k && s[k] == pat[k])
                ++k;
            if (k < n) {
                ++s;
                continue;
            }
            if (--times == 0)
                return s + n;
            s += n;  // counted occurrences never overlap
        }
        return nullptr;
    }
    for (Pos e = p; e > buffer;) {
        int k = 0;
        while (k < n && e - buffer > k && e[-1 - k] == pat[n - 1 - k])
            ++k;
        if (k < n) {
            --e;
            continue;
        }
        if (++times == 0)
            return e;
        e -= n;
    }
    return nullptr;
}

}  // namespace

Pos psearch(Pos p, const uint8_t* cp, int16_t times) { return find(p, cp, times); }

Pos rec(Pos start, int32_t num)
{
    if (num > 0) {
        Pos r = find(start, EL_PATTERN, num);
        return r ? r : end;
    }
    Pos r = find(start, EL_PATTERN, static_cast<long long>(num) - 1);
    return r ? r : buffer;
}

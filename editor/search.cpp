// The search command: a text typed on the message line in the current
// notation becomes the search pattern, and the point moves to the n-th
// occurrence forwards or backwards.
#include <cstring>

#include "console.h"
#include "prompt.h"
#include "vesk.h"

namespace {

char cmdbuf[160];    // the text typed, then its frames
uint8_t srhbuf[80];  // the search pattern, a counted frame string

const size_t TYPED_MAX = 70;  // what fits after " Search: " on the message line
const int PATTERN_MAX = 79;   // frames the pattern holds

// Read the search text into cmdbuf. Returns its length, or -1 when the
// editor is to end. Escape, or Backspace with nothing typed, sets the count
// back to 1.
int readSearchText(int16_t& n)
{
    size_t len = 0;
    cmdbuf[0] = '\0';
    mprintf(" Search: ");
    for (;;) {
        int k = takeKey();
        if (k < 0)
            return -1;
        if (isExtended(k))  // extended keys mean nothing here
            continue;
        if (k == 0x0D)
            break;
        if ((k == 0x08 && len == 0) || k == 0x1B) {
            clrn();
            n = 1;
            clrmsg();
            break;
        }
        if (k == 0x08) {
            cmdbuf[--len] = '\0';
            size_t m = std::strlen(msgbuf);
            if (m > 0)
                msgbuf[m - 1] = '\0';
            prstat();
            continue;
        }
        if (len >= TYPED_MAX) {
            beep();
            continue;
        }
        cmdbuf[len++] = static_cast<char>(k);
        cmdbuf[len] = '\0';
        mputch(static_cast<char>(k));
    }
    return static_cast<int>(len);
}

}  // namespace

const uint8_t* searchPattern() { return srhbuf; }

void resetSearch()
{
    std::memset(cmdbuf, 0, sizeof cmdbuf);
    std::memset(srhbuf, 0, sizeof srhbuf);
}

void search(int16_t n)
{
    int len = readSearchText(n);
    if (len < 0)
        return;
    clrmsg();
    bool stepped = false;
    if (n < 0 && point != buffer) {
        c_action(-1);
        stepped = true;
    }
    if (len > 0 && incvt(cmdbuf) > 0) {
        int count = static_cast<uint8_t>(cmdbuf[0]);
        if (count > PATTERN_MAX)
            eprintf("Search text too long");
        else
            std::memcpy(srhbuf, cmdbuf, static_cast<size_t>(count) + 1);
    }
    Pos found = psearch(point, srhbuf, n);
    if (found) {
        scrollCheck(found);
    } else {
        if (stepped)
            c_action(1);
        eprintf(" Not found");
    }
}

// The command loop: the banner, then one key at a time the numeric argument,
// the extended keys and the command table.
#include <cstdio>
#include <cstring>

#include "console.h"
#include "vesk.h"

namespace {

const char rev[21] = "$Revision:   1.17  $";
bool clrnFlag = true;  // clear the argument at the next key

}  // namespace

void resetCommandLoop() { clrnFlag = true; }

void startScreen()
{
    textOrig = con()->attr();
    con()->setAttr(textNorm);
    clrn();
    // The version is the second word of the revision string.
    char ver[21] = "";
    std::sscanf(rev, "%*s %20s", ver);
    std::snprintf(msgbuf, sizeof msgbuf, "1620 Vesk V%s ?=help", ver);
    firstCharWin = buffer;
    clrnFlag = true;
    if (startNote[0])
        eprintf(startNote);
}

void cmdLoop()
{
    while (!progDone) {
        prscreen();
        int c = takeKey();
        if (c < 0)
            break;
        if (clrnFlag) {
            clrn();
            clrnFlag = false;
        }
        emsg = false;
        clrmsg();
        if (c == '-') {
            enn = static_cast<int32_t>(0u - static_cast<uint32_t>(enn));
            if (!ennset) {
                std::strcpy(numbuf, "-");
                minus = true;
            }
        } else if (c >= '0' && c <= '9') {
            int32_t d = c - '0';
            if (!ennset) {
                ennset = true;
                enn = 0;
                if (minus) {
                    d = -d;
                    minus = false;
                }
            }
            // 32-bit arithmetic that wraps rather than overflows.
            uint32_t v = static_cast<uint32_t>(enn) * 10u;
            v = enn >= 0 ? v + static_cast<uint32_t>(d) : v - static_cast<uint32_t>(d < 0 ? -d : d);
            enn = static_cast<int32_t>(v);
        } else if (c == 0x08) {
            enn /= 10;
            if (enn == 0)
                clrn();
        } else if (isExtended(c)) {
            beginChange();  // Del, or a typing run from Ins
            if (kpAction(scanCode(c), static_cast<int16_t>(enn)) == 1) {
                imode = true;
                insRepMode();
            } else {
                clrn();
            }
            endChange();
        } else {
            mputch(static_cast<char>(c));
            beginChange();  // what the command does to the frames is one change
            command(c);
            endChange();
            clrnFlag = true;
        }
    }
}

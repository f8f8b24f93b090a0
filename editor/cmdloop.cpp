// The command loop: the banner, then one key at a time to the numeric
// argument (message.cpp), the extended keys or the command table.
#include <cstdio>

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
        if (argumentKey(c))
            continue;
        if (isExtended(c)) {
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

// The message line, the left part of row 25: the numeric argument, the
// echo of the command key, prompts and banners; error messages that hold the
// whole row until the next command key; the warning tone.
#include <cstring>
#include <string>

#include "console.h"
#include "vesk.h"

int32_t enn = 1;
bool ennset;
char numbuf[20];
char msgbuf[80];
int16_t wX = 1;
bool emsg;

namespace {

bool minus;  // a '-' came before any digit of the argument

}  // namespace

void resetMessage()
{
    clrn();
    std::memset(msgbuf, 0, sizeof msgbuf);
    wX = 1;
    emsg = false;
}

void clrn()
{
    ennset = false;
    enn = 1;
    minus = false;
    numbuf[0] = '\0';
}

bool argumentKey(int c)
{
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
    } else {
        return false;
    }
    return true;
}

void clrmsg()
{
    msgbuf[0] = '\0';
    prstat();
}

void mputch(char c)
{
    size_t len = std::strlen(msgbuf);
    if (len < sizeof msgbuf - 1) {
        msgbuf[len] = c;
        msgbuf[len + 1] = '\0';
    }
    prstat();
}

void mprintf(const char* s)
{
    std::strncpy(msgbuf, s, sizeof msgbuf - 1);
    msgbuf[sizeof msgbuf - 1] = '\0';
    prstat();
}

void eprintf(const char* s)
{
    Console* c = con();
    c->band(CON_ROWS, CON_ROWS);
    c->gotoXY(wX, CON_ROWS);
    c->putText(s);
    int x = c->whereX();
    c->clearEol();
    emsg = true;
    wX = static_cast<int16_t>(x);
    c->band(1, CON_ROWS);
    c->gotoXY(pointX, pointY);
}

void beep() { con()->tone(880, 100); }

std::string rowName(const std::string& shown, size_t cols)
{
    static const char GAP[] = "...";
    const size_t gap = sizeof GAP - 1;
    if (shown.size() <= cols)
        return shown;
    if (cols <= gap)
        return std::string(GAP, cols);
    size_t head = (cols - gap) / 4, tail = cols - gap - head;
    // Neither part begins or ends in the middle of a character.
    auto cont = [&shown](size_t i) { return (static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80; };
    while (head > 0 && cont(head))
        --head;
    size_t from = shown.size() - tail;
    while (from < shown.size() && cont(from))
        ++from;
    return shown.substr(0, head) + GAP + shown.substr(from);
}

// The message line, the left part of row 25: the numeric argument, the
// echo of the command key, prompts and banners; error messages that hold the
// whole row until the next command key; the warning tone.
#include <cstring>

#include "console.h"
#include "vesk.h"

int32_t enn = 1;
bool ennset, minus;
char numbuf[20];
char msgbuf[80];
int16_t wX = 1;
bool emsg;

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

// A small program on the terminal console face, for the end-to-end tests:
// it shows attribute samples and the codes of the keys it receives.
//   q      close the console and end with status 0
//   x      end with status 4 without closing (the exit handler restores)
//   s      suspend: read one key on the normal screen, resume
//   r      clear the screen and draw the same picture again
//   b      sound the tone
//   F      a real fault: a write to a read-only page (SIGSEGV)
//   O      a real fault: the stack runs out (SIGSEGV)
// When input ends (signal, hang-up) it closes and ends with status 3. Its
// fault hook writes "FAULT HOOK" on the error stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "console_curses.h"

static const uint8_t samples[] = {0x07, 0x01, 0x04, 0x06, 0x0E, 0x70, 0x1F, 0x09, 0x0F, 0x02};
static std::vector<int> codes;

static void draw()
{
    Console* c = con();
    c->setAttr(0x07);
    c->gotoXY(1, 1);
    c->putText("PROBE READY");
    for (size_t i = 0; i < sizeof samples; ++i) {
        c->gotoXY(1 + 2 * static_cast<int>(i), 3);
        c->setAttr(samples[i]);
        c->putChar(static_cast<uint8_t>('A' + i));
    }
    c->setAttr(0x07);
    char buf[100];
    snprintf(buf, sizeof buf, "keys=%zu", codes.size());
    c->gotoXY(1, 4);
    c->putText(buf);
    c->clearEol();
    c->gotoXY(1, 5);
    size_t from = codes.size() > 20 ? codes.size() - 20 : 0;
    for (size_t i = from; i < codes.size(); ++i) {
        snprintf(buf, sizeof buf, "%02X ", codes[i] & 0xFF);
        c->putText(buf);
    }
    c->clearEol();
    c->gotoXY(1, 25);
    c->putText("ROW25");
    c->gotoXY(80, 25);
    c->putChar('Z');
    c->gotoXY(10, 7);
    c->flush();
}

static void faultHook()
{
    const char msg[] = "FAULT HOOK\n";
    ssize_t n = write(2, msg, sizeof msg - 1);
    (void)n;
}

// A write to a page that may only be read: a real SIGSEGV, and no undefined
// behaviour that a sanitizer would stop first.
static void writeReadOnly()
{
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        *static_cast<volatile char*>(page) = 1;
}

// Deeper and deeper until the stack runs out (the limit is never reached);
// the array keeps each frame big.
static volatile int depthLimit = 1 << 30;
static int deeper(int n)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    if (n >= depthLimit)
        return pad[0];
    return deeper(n + 1) + pad[0];
}

int main()
{
    printf("PROBE BEFORE\n");
    fflush(stdout);
    std::string err;
    Console* c = cursesOpen(err, nullptr, faultHook);
    if (!c) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    draw();
    for (;;) {
        int k = c->getKey();
        switch (k) {
        case 'F': writeReadOnly(); continue;
        case 'O': printf("%d", deeper(0)); continue;
        case KEY_END: cursesClose(); return 3;
        case 'q': cursesClose(); return 0;
        case 'x': exit(4);
        case 'b': c->tone(880, 100); continue;
        case 'r':
            c->clearScreen();
            draw();
            continue;
        case 's': {
            c->suspend();
            printf("SUSPENDED\n");
            fflush(stdout);
            int key = c->getKey();
            printf("KEY %02X\n", key & 0xFF);
            fflush(stdout);
            c->resume();
            continue;
        }
        }
        if (isExtended(k))  // shown as a PC reports it: 0, then the scan code
            codes.push_back(0);
        codes.push_back(k);
        draw();
    }
}

#include "keys.h"

#include <cstdlib>

namespace {

// Modifier bits, as xterm counts them in its modifier parameter (the
// parameter is 1 plus these bits).
enum : unsigned { SHIFT = 1, ALT = 2, CTRL = 4, META = 8 };

// A PC key value in the tables: a character, or X(scan) for an extended key;
// 0 where the PC has no code of its own (the plain form serves).
constexpr uint16_t X(uint8_t scan) { return 0x100 | scan; }

// The keys a sequence can name, each with its PC codes alone and with Shift,
// Ctrl and Alt.
// clang-format off
enum Key {
    HOME, UP, PGUP, LEFT, CENTRE, RIGHT, END, DOWN, PGDN, INS, DEL,
    PAD_MINUS, PAD_PLUS, PAD_STAR, PAD_SLASH, PAD_ENTER, PAD_EQUAL,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    BACK_TAB,
};
// clang-format on

struct PcForms {
    uint16_t plain, shift, ctrl, alt;
};

const PcForms pcKeys[] = {
    /* HOME      */ {X(0x47), 0, X(0x77), X(0x97)},
    /* UP        */ {X(0x48), 0, X(0x8D), X(0x98)},
    /* PGUP      */ {X(0x49), 0, X(0x84), X(0x99)},
    /* LEFT      */ {X(0x4B), 0, X(0x73), X(0x9B)},
    /* CENTRE    */ {X(0x4C), 0, X(0x8F), 0},
    /* RIGHT     */ {X(0x4D), 0, X(0x74), X(0x9D)},
    /* END       */ {X(0x4F), 0, X(0x75), X(0x9F)},
    /* DOWN      */ {X(0x50), 0, X(0x91), X(0xA0)},
    /* PGDN      */ {X(0x51), 0, X(0x76), X(0xA1)},
    /* INS       */ {X(0x52), 0, X(0x92), X(0xA2)},
    /* DEL       */ {X(0x53), 0, X(0x93), X(0xA3)},
    /* PAD_MINUS */ {X(0x4A), 0, X(0x8E), 0},
    /* PAD_PLUS  */ {X(0x4E), 0, X(0x90), 0},
    /* PAD_STAR  */ {'*', 0, X(0x96), X(0x37)},
    /* PAD_SLASH */ {'/', 0, X(0x95), X(0xA4)},
    /* PAD_ENTER */ {13, 0, 0, X(0xA6)},
    /* PAD_EQUAL */ {'=', 0, 0, 0},
    /* F1..F10   */ {X(0x3B), X(0x54), X(0x5E), X(0x68)},
    {X(0x3C), X(0x55), X(0x5F), X(0x69)},
    {X(0x3D), X(0x56), X(0x60), X(0x6A)},
    {X(0x3E), X(0x57), X(0x61), X(0x6B)},
    {X(0x3F), X(0x58), X(0x62), X(0x6C)},
    {X(0x40), X(0x59), X(0x63), X(0x6D)},
    {X(0x41), X(0x5A), X(0x64), X(0x6E)},
    {X(0x42), X(0x5B), X(0x65), X(0x6F)},
    {X(0x43), X(0x5C), X(0x66), X(0x70)},
    {X(0x44), X(0x5D), X(0x67), X(0x71)},
    /* F11, F12  */ {X(0x85), X(0x87), X(0x89), X(0x8B)},
    {X(0x86), X(0x88), X(0x8A), X(0x8C)},
    /* BACK_TAB  */ {X(0x0F), 0, 0, 0},
};

// Sequences that end in a letter or similar final byte, after CSI or SS3:
// the final byte, where it counts, the key and modifiers it implies.
enum Intro : uint8_t { IN_CSI = 1, IN_SS3 = 2, IN_BOTH = 3 };
struct FinalRow {
    char final;
    uint8_t intro;
    uint8_t key;
    uint8_t mods;
};
const FinalRow finals[] = {
    // Cursor keys, normal (CSI) and application (SS3) mode, every terminal.
    {'A', IN_BOTH, UP, 0},
    {'B', IN_BOTH, DOWN, 0},
    {'C', IN_BOTH, RIGHT, 0},
    {'D', IN_BOTH, LEFT, 0},
    {'H', IN_BOTH, HOME, 0},
    {'F', IN_BOTH, END, 0},
    {'E', IN_BOTH, CENTRE, 0},  // keypad 5 without Num Lock (xterm)
    {'G', IN_CSI, CENTRE, 0},   // the same on the Linux console
    // F1 to F4: SS3 on the vt100 and xterm; CSI with a modifier in xterm.
    {'P', IN_BOTH, F1, 0},
    {'Q', IN_BOTH, F2, 0},
    {'R', IN_BOTH, F3, 0},
    {'S', IN_BOTH, F4, 0},
    {'Z', IN_CSI, BACK_TAB, 0},
    // rxvt: Shift with a cursor key in lower case after CSI, Ctrl after SS3.
    {'a', IN_CSI, UP, SHIFT},
    {'b', IN_CSI, DOWN, SHIFT},
    {'c', IN_CSI, RIGHT, SHIFT},
    {'d', IN_CSI, LEFT, SHIFT},
    {'a', IN_SS3, UP, CTRL},
    {'b', IN_SS3, DOWN, CTRL},
    {'c', IN_SS3, RIGHT, CTRL},
    {'d', IN_SS3, LEFT, CTRL},
    // The keypad in application mode (vt100; tmux and screen switch it on):
    // the keys it stands for without Num Lock, as on a PC keyboard.
    {'j', IN_SS3, PAD_STAR, 0},
    {'k', IN_SS3, PAD_PLUS, 0},
    {'l', IN_SS3, PAD_PLUS, 0},  // the vt100's comma key sits there
    {'m', IN_SS3, PAD_MINUS, 0},
    {'n', IN_SS3, DEL, 0},
    {'o', IN_SS3, PAD_SLASH, 0},
    {'p', IN_SS3, INS, 0},
    {'q', IN_SS3, END, 0},
    {'r', IN_SS3, DOWN, 0},
    {'s', IN_SS3, PGDN, 0},
    {'t', IN_SS3, LEFT, 0},
    {'u', IN_SS3, CENTRE, 0},
    {'v', IN_SS3, RIGHT, 0},
    {'w', IN_SS3, HOME, 0},
    {'x', IN_SS3, UP, 0},
    {'y', IN_SS3, PGUP, 0},
    {'M', IN_SS3, PAD_ENTER, 0},
    {'X', IN_SS3, PAD_EQUAL, 0},
};

// CSI n ~ (vt220, xterm, tmux, screen, the Linux console, rxvt): the number,
// the key and the modifiers it implies.
struct TildeRow {
    uint8_t n;
    uint8_t key;
    uint8_t mods;
};
const TildeRow tildes[] = {
    {1, HOME, 0},  // vt220 Find; Home under tmux, screen and the Linux console
    {2, INS, 0},
    {3, DEL, 0},
    {4, END, 0},  // vt220 Select; End likewise
    {5, PGUP, 0},
    {6, PGDN, 0},
    {7, HOME, 0},  // rxvt
    {8, END, 0},
    {11, F1, 0},  // rxvt and old xterm
    {12, F2, 0},
    {13, F3, 0},
    {14, F4, 0},
    {15, F5, 0},
    {17, F6, 0},
    {18, F7, 0},
    {19, F8, 0},
    {20, F9, 0},
    {21, F10, 0},
    {23, F11, 0},
    {24, F12, 0},
    // F13 to F20: Shift with F3 to F10 on the Linux console and rxvt (there
    // Shift-F1 and Shift-F2 send F11 and F12).
    {25, F3, SHIFT},
    {26, F4, SHIFT},
    {28, F5, SHIFT},
    {29, F6, SHIFT},
    {31, F7, SHIFT},
    {32, F8, SHIFT},
    {33, F9, SHIFT},
    {34, F10, SHIFT},
};

// The bytes after ESC that begin a string a terminal sends (a reply, a
// title, a status): OSC, DCS, APC, PM and SOS. Each runs to BEL or ST.
bool isStringIntro(uint8_t b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

// The Linux console's F1 to F5: CSI [ and a letter.
const uint8_t linuxFn[] = {F1, F2, F3, F4, F5};

// Alt with a character (the terminal sends ESC and the character): the PC
// scan code, US layout; a shifted character has its key's code. 0: none.
uint8_t altScan(uint8_t c)
{
    static const char rows[] = "qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
    static const char digits[] = "1234567890-=";
    static const char shiftedDigits[] = "!@#$%^&*()_+";
    static const char shiftedRows[] = "QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
    for (size_t i = 0; i < sizeof rows - 1; ++i)
        if (c && (rows[i] == c || shiftedRows[i] == c))
            return static_cast<uint8_t>(0x10 + i);
    for (size_t i = 0; i < sizeof digits - 1; ++i)
        if (digits[i] == c || shiftedDigits[i] == c)
            return static_cast<uint8_t>(0x78 + i);
    switch (c) {
    case 0x7F:
    case 0x08: return 0x0E;  // Alt-Backspace
    case '\r':
    case '\n': return 0x1C;  // Alt-Enter
    default: return 0;
    }
}

// The numbers of a parameter string "n;m;...": at most `max` of them; an
// empty one is 0. False when the string holds anything else.
bool parseParams(const std::string& s, int* p, int max, int& count)
{
    count = 0;
    if (s.empty())
        return true;
    size_t i = 0;
    for (;;) {
        if (count == max)
            return false;
        long v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            if (v > 9999)
                return false;
            ++i;
        }
        p[count++] = static_cast<int>(v);
        if (i == s.size())
            return true;
        if (s[i] != ';')
            return false;
        ++i;
    }
}

// xterm's modifier parameter (1 plus the bits, 1 to 16) as bits; -1 when out
// of range.
int modBits(int m) { return m >= 1 && m <= 16 ? m - 1 : -1; }

}  // namespace

void KeyDecoder::emitKey(int key, unsigned mods)
{
    const PcForms& f = pcKeys[key];
    uint16_t v = 0;
    // A PC keyboard gives Alt precedence over Ctrl, and Ctrl over Shift.
    if (mods & (ALT | META))
        v = f.alt;
    else if (mods & CTRL)
        v = f.ctrl;
    else if (mods & SHIFT)
        v = f.shift;
    if (!v)
        v = f.plain;
    if (v & 0x100)
        put(KeyEvent::EXTENDED, static_cast<uint8_t>(v));
    else
        put(KeyEvent::CHAR, static_cast<uint8_t>(v));
}

void KeyDecoder::finishCsi(uint8_t final)
{
    int p[3];
    int n;
    unsigned extra = alt ? ALT : 0u;
    if (overlong || !parseParams(body, p, 3, n)) {
        drop();
        return;
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        // CSI n ~ and xterm's CSI n ; m ~; rxvt marks Ctrl with ^, Shift with
        // $ and both with @.
        if (n < 1 || n > 2 || (n == 2 && final != '~')) {
            drop();
            return;
        }
        int m = n == 2 ? modBits(p[1]) : 0;
        if (m < 0) {
            drop();
            return;
        }
        unsigned mods = static_cast<unsigned>(m) | extra;
        if (final == '^')
            mods |= CTRL;
        else if (final == '$')
            mods |= SHIFT;
        else if (final == '@')
            mods |= CTRL | SHIFT;
        for (const TildeRow& r : tildes)
            if (r.n == p[0]) {
                emitKey(r.key, mods | r.mods);
                return;
            }
        drop();  // bracketed paste's 200 and 201 among them
        return;
    }
    // A letter: alone, or xterm's CSI 1 ; m letter.
    int m = 0;
    if (n == 2 && p[0] == 1)
        m = modBits(p[1]);
    else if (n != 0)
        m = -1;
    if (m < 0) {
        drop();
        return;
    }
    for (const FinalRow& r : finals)
        if (r.final == final && (r.intro & IN_CSI)) {
            emitKey(r.key, static_cast<unsigned>(m) | r.mods | extra);
            return;
        }
    drop();
}

void KeyDecoder::finishSs3(uint8_t final)
{
    // SS3 and a letter; old xterm and some others put the modifier between
    // (ESC O 5 A), or 1 ; m as after CSI.
    int p[2];
    int n;
    int m = 0;
    if (overlong || !parseParams(body, p, 2, n))
        m = -1;
    else if (n == 1)
        m = modBits(p[0]);
    else if (n == 2)
        m = p[0] == 1 ? modBits(p[1]) : -1;
    if (m < 0) {
        drop();
        return;
    }
    for (const FinalRow& r : finals)
        if (r.final == final && (r.intro & IN_SS3)) {
            emitKey(r.key, static_cast<unsigned>(m) | r.mods | (alt ? ALT : 0u));
            return;
        }
    drop();
}

// The byte b in the present state.
void KeyDecoder::byte(uint8_t b)
{
    switch (st) {
    case GROUND: groundByte(b); return;
    case ESC: escByte(b); return;
    case CSI: csiByte(b); return;
    case SS3: ss3Byte(b); return;
    case LINUX_FN: linuxFnByte(b); return;
    case MOUSE: mouseByte(b); return;
    case STRING: stringByte(b); return;
    case STRING_ESC: stringEscByte(b); return;
    }
}

void KeyDecoder::groundByte(uint8_t b)
{
    if (b == 0x1B) {
        st = ESC;
        twoEsc = false;
    } else if (b == 0x00) {
        put(KeyEvent::EXTENDED, 0x03);  // Ctrl-@ (Ctrl-2, Ctrl-Space)
    } else if (b == 0x7F || b == 0x08) {
        put(KeyEvent::CHAR, 8);  // Backspace, whichever the terminal sends
    } else if (b == '\n') {
        put(KeyEvent::CHAR, 13);
    } else {
        put(KeyEvent::CHAR, b);
    }
}

void KeyDecoder::escByte(uint8_t b)
{
    if (isStringIntro(b)) {
        // Nobody sends Alt with a string: an Escape before it is the key.
        if (twoEsc)
            put(KeyEvent::CHAR, 0x1B);
        st = STRING;
        strIntro = b;
        strLen = 0;
        return;
    }
    if (b == '[' || b == 'O') {
        st = b == '[' ? CSI : SS3;
        alt = twoEsc;
        body.clear();
        overlong = false;
        return;
    }
    if (b == 0x1B) {
        // ESC ESC: the first is Escape, unless a sequence follows the
        // second (Alt with a cursor key in rxvt).
        if (twoEsc)
            put(KeyEvent::CHAR, 0x1B);
        twoEsc = true;
        return;
    }
    if (twoEsc)
        put(KeyEvent::CHAR, 0x1B);
    st = GROUND;
    if (b == '\t') {
        put(KeyEvent::EXTENDED, 0x0F);  // Shift-Tab on the Linux console
    } else if (b == ' ') {
        put(KeyEvent::CHAR, ' ');  // Alt-Space is a blank on a PC
    } else if (uint8_t s = altScan(b)) {
        put(KeyEvent::EXTENDED, s);
    } else {
        put(KeyEvent::CHAR, 0x1B);
        byte(b);
    }
}

void KeyDecoder::csiByte(uint8_t b)
{
    if (body.empty() && b == '[') {
        st = LINUX_FN;
        return;
    }
    if (body.empty() && b == 'M') {
        st = MOUSE;  // an X10 mouse report: three bytes follow
        mouseLeft = 3;
        return;
    }
    if (b >= 0x20 && b <= 0x3F) {
        // rxvt ends Shift forms with $ (CSI 3 $), which the standard
        // form would take for an intermediate byte.
        bool digits = !body.empty() && !overlong && body.find_first_not_of("0123456789") == std::string::npos;
        if (b == '$' && digits) {
            st = GROUND;
            finishCsi(b);
            return;
        }
        keep(b);
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        st = GROUND;
        finishCsi(b);
        return;
    }
    // A byte that cannot go on a sequence: what came so far is dropped
    // (ESC [ alone is Alt-[) and the byte counts on its own.
    cutShort();
    byte(b);
}

void KeyDecoder::ss3Byte(uint8_t b)
{
    if (b >= 0x30 && b <= 0x3F) {
        keep(b);
        return;
    }
    if (b >= 0x20 && b <= 0x7E) {
        st = GROUND;
        finishSs3(b);
        return;
    }
    cutShort();
    byte(b);
}

void KeyDecoder::linuxFnByte(uint8_t b)
{
    st = GROUND;
    if (b >= 'A' && b <= 'E') {
        emitKey(linuxFn[b - 'A'], alt ? ALT : 0u);
    } else if (b >= 0x20 && b <= 0x7E) {
        drop();
    } else {
        drop();
        byte(b);
    }
}

void KeyDecoder::mouseByte(uint8_t)
{
    if (--mouseLeft == 0) {
        st = GROUND;
        drop();
    }
}

// Inside a string: its text, up to BEL or ST (ESC \).
void KeyDecoder::stringByte(uint8_t b)
{
    if (b == 0x07) {
        st = GROUND;
        drop();
    } else if (b == 0x1B) {
        st = STRING_ESC;
        strLen = 1;
    } else if (strLen < 1) {
        ++strLen;  // only whether anything came counts
    }
}

void KeyDecoder::stringEscByte(uint8_t b)
{
    if (b == '\\') {
        st = GROUND;
        drop();
        return;
    }
    // Not ST: the string was broken off, and what follows begins at this
    // ESC, or at a second one.
    cutString();
    groundByte(0x1B);
    if (b != 0x1B)
        byte(b);
}

void KeyDecoder::cutString()
{
    if (strLen == 0)
        put(KeyEvent::EXTENDED, altScan(strIntro));  // ESC and that key alone: Alt with it
    else
        drop();
    st = GROUND;
}

// No byte came within the delay.
void KeyDecoder::cutShort()
{
    if (body.empty()) {
        // ESC [ or ESC O and nothing more: Alt with that character.
        if (alt)
            put(KeyEvent::CHAR, 0x1B);
        put(KeyEvent::EXTENDED, altScan(st == CSI ? '[' : 'O'));
    } else {
        drop();
    }
    st = GROUND;
}

void KeyDecoder::expire()
{
    switch (st) {
    case GROUND: return;
    case ESC:
        if (twoEsc)
            put(KeyEvent::CHAR, 0x1B);
        put(KeyEvent::CHAR, 0x1B);
        break;
    case CSI:
    case SS3: cutShort(); break;
    case LINUX_FN:
    case MOUSE: drop(); break;
    case STRING: cutString(); break;
    case STRING_ESC: drop(); break;  // its ESC was the start of an ST
    }
    st = GROUND;
}

void KeyDecoder::feed(uint8_t b, int64_t nowMs)
{
    tick(nowMs);
    last = nowMs;
    byte(b);
}

void KeyDecoder::tick(int64_t nowMs)
{
    if (st != GROUND && nowMs - last >= delay)
        expire();
}

int64_t KeyDecoder::deadline() const { return st == GROUND ? -1 : last + delay; }

bool KeyDecoder::next(KeyEvent& e)
{
    if (out.empty())
        return false;
    e = out.front();
    out.pop_front();
    return true;
}

void KeyDecoder::reset()
{
    st = GROUND;
    twoEsc = alt = overlong = false;
    body.clear();
    mouseLeft = 0;
    strIntro = 0;
    strLen = 0;
    out.clear();
}

// Typed text to tape frames, in the notation of the current display format.
//
// incvt converts the zero-terminated text at cp in place into a counted
// frame string (byte 0 the count, then the frames). The caller's array must
// hold strlen + 1 bytes, or 2 * strlen + 1 in the two-digit alphameric
// format, where most characters become two frames.
#include <cctype>
#include <cstring>
#include <vector>

#include "vesk.h"

namespace {

// Give a frame odd parity by flipping its check channel when needed.
uint8_t withParity(uint8_t f) { return f ^ parity(f); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Index of c among the characters of tbl1, or -1. The terminating zero is
// never looked up: it cannot occur inside a text.
int tbl1Index(char c, int count)
{
    for (int i = 0; i < count; ++i)
        if (tbl1[i] == static_cast<uint8_t>(c))
            return i;
    return -1;
}

const char* const BAD_ALPHA = "Bad character, need [-0-9A-Z .)+$*/,(=@#~;]";

// Hexadecimal: blanks skipped, then at most two hex digits make a frame,
// value unchanged. Reading stops quietly where no number starts.
void hexFrames(const char* s, std::vector<uint8_t>& out)
{
    for (;;) {
        while (isBlank(*s))
            ++s;
        int d = hexValue(*s);
        if (d < 0)
            return;
        int v = d;
        ++s;
        d = hexValue(*s);
        if (d >= 0) {
            v = v * 16 + d;
            ++s;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
}

// Numeric: 1620 digits, "-" flags the next digit.
bool numericFrames(const char* s, std::vector<uint8_t>& out)
{
    uint16_t pt = 0;
    for (; *s; ++s) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
        if (c == '-') {
            pt = CH_X;
            continue;
        }
        uint8_t f;
        if (c >= '0' && c <= '9')
            f = (pt == 0 && c == '0') ? uint8_t(CH_O) : static_cast<uint8_t>(pt + (c - '0'));
        else if (c == 'o')
            f = static_cast<uint8_t>(pt + CH_O);
        else if (c == '#')
            f = static_cast<uint8_t>(pt + 0x2A);
        else if (c == ' ')
            f = CH_C;
        else if (c == '@')
            f = 0x1C;
        else if (c == ';')
            f = EL_FRAME;
        else if (c == '~')
            f = 0x7F;
        else {
            eprintf("Bad digit, need [-][O#0-9] or [ ~@;]");
            return false;
        }
        out.push_back(withParity(f));
        pt = 0;
    }
    return true;
}

// Channel picture: each blank-separated word names the holes of one frame.
// No word at all is a quiet failure.
bool channelFrames(const char* s, std::vector<uint8_t>& out)
{
    bool any = false;
    while (*s) {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (!*s)
            break;
        uint8_t f = 0;
        for (; *s && *s != ' ' && *s != '\t'; ++s) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
            if (c == 'e')
                f |= CH_E;
            else if (c == 'x')
                f |= CH_X;
            else if (c == 'o')
                f |= CH_O;
            else if (c == 'c')
                f |= CH_C;
            else if (c >= '0' && c <= '9')
                f |= static_cast<uint8_t>(c - '0');
            else {
                eprintf("Bad PT code, need [EXOC8421]...");
                return false;
            }
        }
        out.push_back(f);
        any = true;
    }
    return any;
}

// Alphameric, one frame a character.
bool alphaFrames(const char* s, std::vector<uint8_t>& out)
{
    for (; *s; ++s) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
        uint8_t f;
        int i;
        if (c >= '1' && c <= '9')
            f = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'I')
            f = static_cast<uint8_t>(0x60 + (c - 'A' + 1));
        else if (c >= 'J' && c <= 'R')
            f = static_cast<uint8_t>(0x40 + (c - 'J' + 1));
        else if (c >= 'S' && c <= 'Z')
            f = static_cast<uint8_t>(0x20 + (c - 'S' + 2));
        else if ((i = tbl1Index(c, 16)) >= 0)
            f = tbl2[i];
        else {
            eprintf(BAD_ALPHA);
            return false;
        }
        out.push_back(withParity(f));
    }
    return true;
}

// Two-digit alphameric: a zone digit as it stands, then a numeric digit
// with parity; ";" and "~" are single frames.
bool pairFrames(const char* s, std::vector<uint8_t>& out)
{
    for (; *s; ++s) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
        uint8_t zone, digit;
        int i;
        if (c >= '1' && c <= '9') {
            zone = 0x07;
            digit = static_cast<uint8_t>(c - '0');
        } else if (c >= 'A' && c <= 'I') {
            zone = 0x04;
            digit = static_cast<uint8_t>(c - 'A' + 1);
        } else if (c >= 'J' && c <= 'R') {
            zone = 0x15;
            digit = static_cast<uint8_t>(c - 'J' + 1);
        } else if (c >= 'S' && c <= 'Z') {
            zone = 0x16;
            digit = static_cast<uint8_t>(c - 'S' + 2);
        } else if (c == ';' || c == '~') {
            out.push_back(withParity(c == ';' ? EL_FRAME : 0x7F));
            continue;
        } else if ((i = tbl1Index(c, 14)) >= 0) {
            zone = tbl3[i][0];
            digit = tbl3[i][1];
        } else {
            eprintf(BAD_ALPHA);
            return false;
        }
        out.push_back(zone);
        out.push_back(withParity(digit));
    }
    return true;
}

}  // namespace

int16_t incvt(char* cp)
{
    size_t len = std::strlen(cp);
    std::vector<uint8_t> frames;
    frames.reserve(2 * len);
    bool ok = true;
    switch (format) {
    case 0: hexFrames(cp, frames); break;
    case 1:
    case 5: ok = numericFrames(cp, frames); break;  // the instruction format types digits
    case 2: ok = channelFrames(cp, frames); break;
    case 3: ok = alphaFrames(cp, frames); break;
    case 4: ok = pairFrames(cp, frames); break;
    default: eprintf("DEBUG: FORMAT > 4"); break;
    }
    if (!ok)
        return -1;
    uint8_t* out = reinterpret_cast<uint8_t*>(cp);
    out[0] = static_cast<uint8_t>(frames.size());
    if (!frames.empty())
        std::memcpy(out + 1, frames.data(), frames.size());
    return static_cast<int16_t>(len);
}

// What the key decoder makes of a burst of terminal bytes, as text the key
// tests compare: shared by the table tests and the terminal-description test.
#pragma once
#include <cstdio>
#include <string>

#include "keys.h"

// What the decoder makes of bytes that arrive in one burst, the delay then
// passing: characters as "41", extended keys as "00 48", a dropped sequence
// as "--", separated by blanks.
inline std::string decode(const std::string& bytes)
{
    KeyDecoder d;
    for (unsigned char b : bytes)
        d.feed(b, 0);
    d.tick(d.deadline());
    std::string s;
    KeyEvent e;
    while (d.next(e)) {
        char buf[8];
        if (e.kind == KeyEvent::DROPPED)
            std::snprintf(buf, sizeof buf, "--");
        else if (e.kind == KeyEvent::EXTENDED)
            std::snprintf(buf, sizeof buf, "00 %02X", e.code);
        else
            std::snprintf(buf, sizeof buf, "%02X", e.code);
        s += (s.empty() ? "" : " ") + std::string(buf);
    }
    return s;
}

inline std::string ext(int scan)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "00 %02X", scan);
    return buf;
}

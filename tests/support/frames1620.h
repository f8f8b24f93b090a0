// Tape frames for tests, written as pictures of 1620 digits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The frames of a picture: digits, a to j the flagged digits 0 to 9, # a
// record mark, " a flagged one, % a group mark, @ a numeric blank, ~ tape
// feed, ; the EL frame, ? a frame that is no digit (0x00); blanks are left
// out.
inline std::vector<uint8_t> numericFrames(const std::string& s)
{
    static const uint8_t digit[10] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
    static const uint8_t flagged[10] = {0x40, 0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49};
    std::vector<uint8_t> f;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            f.push_back(digit[c - '0']);
        else if (c >= 'a' && c <= 'j')
            f.push_back(flagged[c - 'a']);
        else if (c == '#')
            f.push_back(0x2A);
        else if (c == '"')
            f.push_back(0x4A);
        else if (c == '%')
            f.push_back(0x2F);
        else if (c == '@')
            f.push_back(0x1C);
        else if (c == '~')
            f.push_back(0x7F);
        else if (c == ';')
            f.push_back(0x80);
        else if (c == '?')
            f.push_back(0x00);
    }
    return f;
}

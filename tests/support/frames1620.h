// Tape frames for tests, written as pictures of 1620 digits.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The frames of a picture: digits, a to j the flagged digits 0 to 9, # a
// record mark, " a flagged one, % a group mark, @ a numeric blank, ~ tape
// feed, ; the EL frame, ? a frame that is no digit (0x00); blanks are left
// out.
inline std::vector<uint8_t> numericFrames(const std::string& s)
{
    static const uint8_t digit[10] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};
    static const uint8_t flagged[10] = {0x40, 0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49};
    static const char marks[] = "#\"%@~;?";
    static const uint8_t markFrame[] = {0x2A, 0x4A, 0x2F, 0x1C, 0x7F, 0x80, 0x00};
    std::vector<uint8_t> f;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            f.push_back(digit[c - '0']);
        else if (c >= 'a' && c <= 'j')
            f.push_back(flagged[c - 'a']);
        else if (const char* m = c ? std::strchr(marks, c) : nullptr)
            f.push_back(markFrame[m - marks]);
    }
    return f;
}

// A row's text from its fields and their first columns.
inline std::string line(std::initializer_list<std::pair<int, std::string>> fields)
{
    std::string s;
    for (const auto& f : fields) {
        s.resize(static_cast<size_t>(f.first - 1), ' ');
        s += f.second;
    }
    return s;
}

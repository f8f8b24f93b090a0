// Typed text to frames in each display format.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "console_mem.h"
#include "vesk.h"

namespace {

// Feeds typed texts to incvt under display formats 0 to 4 and checks its return value, the frames
// it leaves and the message on row 25. The conversion is done in place: the buffer that held the
// text comes back as a count byte followed by the frames. The table drives one test, which resets
// the shared message state before each entry; a second test covers a format number the table does
// not have.
struct Case {
    int fmt;
    const char* text;
    // In this table either the length of the text or -1, never a frame count as such: "80 7f"
    // gives 5 for two frames, and "4g" gives 2 although reading stops at the g.
    int result;                   // incvt's result
    std::vector<uint8_t> frames;  // when result >= 0
    // A result of -1 can come without a message, as blank text in format 2 does.
    const char* error;            // message on row 25, or nullptr for none
};

const char* const BAD_DIGIT = "Bad digit, need [-][O#0-9] or [ ~@;]";
const char* const BAD_PT = "Bad PT code, need [EXOC8421]...";
const char* const BAD_CHAR = "Bad character, need [-0-9A-Z .)+$*/,(=@#~;]";

// clang-format off
const Case cases[] = {
    // Hexadecimal: pairs of digits, blanks between numbers skipped; reading
    // stops quietly at anything else. No sign and no 0x prefix.
    {0, "8f10", 4, {0x8F, 0x10}, nullptr},
    {0, "123", 3, {0x12, 0x03}, nullptr},
    {0, "80 7f", 5, {0x80, 0x7F}, nullptr},
    {0, "  \tAb", 5, {0xAB}, nullptr},
    {0, "4g", 2, {0x04}, nullptr},
    {0, "zz", 2, {}, nullptr},
    {0, "1", 1, {0x01}, nullptr},
    {0, "", 0, {}, nullptr},
    {0, "-5", 2, {}, nullptr},
    {0, "+5", 2, {}, nullptr},
    {0, "0x41", 4, {0x00}, nullptr},
    {0, "12 -3", 5, {0x12}, nullptr},
    // Numeric: digits with the check channel for odd parity, "-" flags the
    // next digit.
    {1, "0123456789", 10, {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19}, nullptr},
    {1, "-0-1-2-3-4-5-6-7-8-9", 20, {0x40, 0x51, 0x52, 0x43, 0x54, 0x45, 0x46, 0x57, 0x58, 0x49}, nullptr},
    {1, "Oo#", 3, {0x20, 0x20, 0x2A}, nullptr},
    {1, "-O-#", 4, {0x70, 0x7A}, nullptr},
    {1, "--5", 3, {0x45}, nullptr},
    {1, "-", 1, {}, nullptr},
    {1, "5-", 2, {0x15}, nullptr},
    {1, "- -@-;-~", 8, {0x10, 0x1C, 0x80, 0x7F}, nullptr},
    {1, "", 0, {}, nullptr},
    {1, "12a", -1, {}, BAD_DIGIT},
    {1, "\t", -1, {}, BAD_DIGIT},
    // Channel picture: a word per frame, the named holes only.
    {2, "e x o c 8 4 2 1", 15, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, nullptr},
    {2, "xc1 o82", 7, {0x51, 0x2A}, nullptr},
    {2, "\t1xX1 0 93", 10, {0x41, 0x00, 0x0B}, nullptr},
    {2, "", -1, {}, nullptr},
    {2, " \t ", -1, {}, nullptr},
    {2, "7f", -1, {}, BAD_PT},
    // Alphameric, one frame a character.
    {3, "ACJSZ0 ;", 8, {0x61, 0x73, 0x51, 0x32, 0x29, 0x20, 0x10, 0x80}, nullptr},
    {3, "azo", 3, {0x61, 0x29, 0x46}, nullptr},
    {3, "123456789", 9, {0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19}, nullptr},
    {3, ".)+$*-/,(=@#~", 13, {0x6B, 0x7C, 0x70, 0x5B, 0x4C, 0x40, 0x31, 0x3B, 0x2C, 0x0B, 0x1C, 0x2A, 0x7F}, nullptr},
    {3, "", 0, {}, nullptr},
    {3, "b!", -1, {}, BAD_CHAR},
    {3, "\t", -1, {}, BAD_CHAR},
    // Two-digit alphameric: zone digit, then numeric digit.
    {4, "AZ", 2, {0x04, 0x01, 0x16, 0x19}, nullptr},
    {4, "0 #", 3, {0x07, 0x20, 0x20, 0x20, 0x20, 0x2A}, nullptr},
    {4, "9jr", 3, {0x07, 0x19, 0x15, 0x01, 0x15, 0x19}, nullptr},
    {4, ";~", 2, {0x80, 0x7F}, nullptr},
    {4, ".)+$*-/,(=@", 11,
     {0x20, 0x13, 0x20, 0x04, 0x01, 0x20, 0x01, 0x13, 0x01, 0x04, 0x02, 0x20,
      0x02, 0x01, 0x02, 0x13, 0x02, 0x04, 0x13, 0x13, 0x13, 0x04},
     nullptr},
    {4, "", 0, {}, nullptr},
    {4, "A?", -1, {}, BAD_CHAR},
};
// clang-format on

class Incvt : public ::testing::Test {
protected:
    MemConsole mem;
    void SetUp() override
    {
        resetEditor();
        conInstall(&mem);
    }
    // The console is a member of the fixture, so it is uninstalled before it is destroyed.
    void TearDown() override { conInstall(nullptr); }
};

TEST_F(Incvt, TextsToFramesInEveryFormat)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("format ") + std::to_string(c.fmt) + " text \"" + c.text + "\"");
        MemConsole fresh;
        conInstall(&fresh);
        // Both outlive an entry: a leftover wX would start the next message further right, and a
        // leftover emsg would fail the check for no error.
        emsg = 0;
        wX = 1;
        format = static_cast<int8_t>(c.fmt);
        char buf[160];
        // No expected frame is 0x55, so a count byte larger than the number of frames written
        // shows up as a mismatch.
        std::memset(buf, 0x55, sizeof buf);
        std::strcpy(buf, c.text);
        int r = incvt(buf);
        EXPECT_EQ(r, c.result);
        if (c.result >= 0) {
            // The count is read as unsigned because char may be signed. For "123" in format 0,
            // buf[0] is 2 and the frames 0x12, 0x03 follow, while r is 3.
            std::vector<uint8_t> got(reinterpret_cast<uint8_t*>(buf) + 1,
                                     reinterpret_cast<uint8_t*>(buf) + 1 + static_cast<uint8_t>(buf[0]));
            EXPECT_EQ(got, c.frames);
        }
        if (c.error) {
            EXPECT_EQ(emsg, 1);
            EXPECT_EQ(fresh.rowText(25).substr(0, std::strlen(c.error)), c.error);
        } else {
            EXPECT_EQ(emsg, 0);
        }
    }
}

TEST_F(Incvt, FormatOutsideTheTableGivesNoFrames)
{
    format = 6;
    char buf[16] = "12";
    // The text still counts as read, both characters of it, so only the zero count and the message
    // tell that nothing was converted.
    EXPECT_EQ(incvt(buf), 2);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(mem.rowText(25).substr(0, 17), "DEBUG: FORMAT > 4");
}

}  // namespace

/*
 * Checks the path helpers: splitting a path and joining it again, choosing a default extension
 * from what exists on disk, and making a name printable. The split and display tests are tables of
 * inputs and expected results; the extension tests create files in a scratch directory step by
 * step, and the files present at each step decide the expected answer.
 */
#include "path.h"
#include "scratch.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(SplitPath, PartsAndJoin)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Only a dot after the last slash starts an extension, and the last such dot wins: "a.b/tape1"
    // has none, "tape.1.asc" gives ".asc".
    const Case cases[] = {
        {"deck.PT", "", "deck", ".PT"},
        {"/home/a/deck.pt", "/home/a/", "deck", ".pt"},
        {"a.b/tape1", "a.b/", "tape1", ""},
        {"tape.1.asc", "", "tape.1", ".asc"},
        {"", "", "", ""},
        {"dir/", "dir/", "", ""},
    };
    for (const Case& c : cases) {
        PathParts p = splitPath(c.path);
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        EXPECT_EQ(joinPath(p), c.path);
    }
}

class DefaultExt : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Initialised from scratch, so it must stay declared after it.
    const std::string dir = scratch.dir;
    void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
};

TEST_F(DefaultExt, UpperCaseFirstThenLowerCase)
{
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.PT");  // neither exists
    touch("t.pt");
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.pt");  // only the lower-case one
    touch("t.PT");
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.PT");  // both: the upper-case one
    // A name that already has an extension comes back unchanged, though no t.dat exists.
    EXPECT_EQ(withDefaultExt(dir + "/t.dat"), dir + "/t.dat");
    EXPECT_EQ(withDefaultExt(""), ".PT");
}

TEST_F(DefaultExt, AFileWithoutExtensionIsTheTapeWhenNoTapeFileExists)
{
    touch("plain");
    EXPECT_EQ(withDefaultExt(dir + "/plain"), dir + "/plain");
    touch("plain.pt");
    EXPECT_EQ(withDefaultExt(dir + "/plain"), dir + "/plain.pt");
    // A folder is never the tape itself.
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    EXPECT_EQ(withDefaultExt(dir + "/sub"), dir + "/sub.PT");
}

TEST(ShownName, ControlsAndInvalidBytesAreVisible)
{
    // clang-format off
    struct Case { std::string raw; const char* shown; };
    // The raw side is a std::string so that "a\0b" can carry its zero byte, with the length 3
    // given. C0 AF would decode to 2F, a slash, and C2 9B is well-formed UTF-8 for U+009B, yet
    // both come out escaped.
    const Case cases[] = {
        {"deck.PT", "deck.PT"},
        {"a b/c-d_e.PT", "a b/c-d_e.PT"},
        {"\x1b[2Jt.PT", "\\x1b[2Jt.PT"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\n", "tab\\x09here\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9.PT", "caf\xc3\xa9.PT"},          // valid UTF-8 stays
        {"\xe2\x82\xac", "\xe2\x82\xac"},               // three bytes
        {"\xf0\x9f\x93\xbc", "\xf0\x9f\x93\xbc"},       // four bytes
        {"bad\xff", "bad\\xff"},                     // never valid
        {"cut\xc3", "cut\\xc3"},                     // truncated sequence
        {"\xc0\xaf", "\\xc0\\xaf"},                 // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
        {"\xc2\x9b", "\\xc2\\x9b"},                 // C1 control CSI
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(shownName(c.raw), c.shown) << c.shown;
}

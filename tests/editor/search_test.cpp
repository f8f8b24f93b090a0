// The search command: pattern entry, counts both ways, repeated searches.
#include "buffer_fixture.h"

namespace {

// 11 AB CD 22 AB CD 33 AB CD 44: the pattern AB CD ends at 3, 6 and 9.
const Frames hay = {0x11, 0xAB, 0xCD, 0x22, 0xAB, 0xCD, 0x33, 0xAB, 0xCD, 0x44};

class Search : public BufferFixture {
protected:
    void SetUp() override
    {
        BufferFixture::SetUp();
        useFrames(0, hay, 0);
        format = 0;
    }
    // One s command: the typed keys, then the search with count n.
    void s(const std::string& keys, int16_t n = 1)
    {
        MemConsole fresh;
        conInstall(&fresh);
        emsg = 0;
        wX = 1;
        fresh.pushKeys(keys);
        search(n);
        EXPECT_EQ(fresh.pendingKeys(), 0u);
        row = fresh.rowText(25);
        tones = fresh.tones;
        conInstall(&mem);
    }
    bool notFound() const { return emsg == 1 && row.find(" Not found") != std::string::npos; }
    std::string row;
    int tones = 0;
};

TEST_F(Search, EmptyPatternAtStartNeverMatches)
{
    s("\r");
    EXPECT_TRUE(notFound());
    EXPECT_EQ(row.substr(0, 10), " Not found");
    EXPECT_EQ(off(point), 0);
}

TEST_F(Search, CountsForwardsAndBackwards)
{
    // clang-format off
    struct {
        long from;
        int16_t n;
        long to;  // -1: not found, the point stays
    } cases[] = {
        {0, 1, 3}, {0, 2, 6}, {0, 3, 9}, {0, 4, -1}, {1, 1, 3}, {2, 1, 6},  // 2 lies inside one
        {9, -1, 6}, {9, -2, 3}, {9, -3, -1}, {8, -1, 6}, {10, -1, 9}, {3, -1, -1},
        {2, -1, -1}, {0, -1, -1}, {5, 0, -1},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " count " + std::to_string(c.n));
        useFrames(0, hay, c.from);
        s("ab cd\r", c.n);
        EXPECT_EQ(off(point), c.to < 0 ? c.from : c.to);
        EXPECT_EQ(notFound(), c.to < 0);
        EXPECT_EQ(searchPattern()[0], 2);
    }
}

TEST_F(Search, RepeatedSearchesWalkThroughTheOccurrences)
{
    s("abcd\r");
    EXPECT_EQ(off(point), 3);
    s("\r");
    EXPECT_EQ(off(point), 6);
    s("\r");
    EXPECT_EQ(off(point), 9);
    s("\r");
    EXPECT_TRUE(notFound());
    EXPECT_EQ(off(point), 9);
    s("\r", -1);
    EXPECT_EQ(off(point), 6);
    s("\r", -1);
    EXPECT_EQ(off(point), 3);
    s("\r", -1);
    EXPECT_TRUE(notFound());
    EXPECT_EQ(off(point), 3);
    // The pattern is frames: another format searches for the same ones.
    format = 3;
    s("\r");
    EXPECT_EQ(off(point), 6);
}

TEST_F(Search, EscapeOrEmptyBackspaceSearchesOnceForwards)
{
    useFrames(0, hay, 5);
    s("ab cd\x1b", -2);
    EXPECT_EQ(off(point), 9);
    EXPECT_EQ(enn, 1);
    useFrames(0, hay, 0);
    s("ab\b\bcd\b\b\b", 3);  // Backspace with nothing left ends the entry
    EXPECT_EQ(off(point), 3);
}

TEST_F(Search, BackspaceRemovesTheLastCharacterFromTextAndEcho)
{
    PeekConsole peek;
    conInstall(&peek);
    peek.pushKeys("ab x\bcd\r");
    search(1);
    EXPECT_EQ(peek.seen[0], " Search: ");
    EXPECT_EQ(peek.seen[4], " Search: ab x");
    EXPECT_EQ(peek.seen[5], " Search: ab ");
    EXPECT_EQ(off(point), 3);
    EXPECT_STREQ(msgbuf, "");
}

TEST_F(Search, BadTextKeepsThePreviousPattern)
{
    s("ab cd\r");
    EXPECT_EQ(off(point), 3);
    format = 1;
    s("x\r");
    EXPECT_EQ(row.substr(0, 36), "Bad digit, need [-][O#0-9] or [ ~@;]");
    EXPECT_EQ(off(point), 6);  // searched for AB CD
    useFrames(0, hay, 9);
    s("x\r");
    EXPECT_EQ(row.substr(0, 46), "Bad digit, need [-][O#0-9] or [ ~@;] Not found");
    // A text of blanks in the channel format gives no pattern, silently.
    format = 2;
    useFrames(0, hay, 0);
    s("  \r");
    EXPECT_EQ(off(point), 3);
}

TEST_F(Search, EntryTakesAt70CharactersAndPatternsUpTo79Frames)
{
    s("ab cd\r");
    // 71 keys: the last beeps and is not taken; 70 one-digit numbers fit.
    std::string many;
    for (int i = 0; i < 35; ++i)
        many += "1 ";
    s(many + "1\r");
    EXPECT_EQ(tones, 1);
    EXPECT_EQ(searchPattern()[0], 35);
    // In the two-digit format 40 letters would make 80 frames: refused,
    // and the previous pattern stays.
    format = 4;
    s(std::string(40, 'a') + "\r");
    EXPECT_EQ(row.substr(0, 20), "Search text too long");
    EXPECT_EQ(searchPattern()[0], 35);
    s(std::string(39, 'a') + "\r");
    EXPECT_EQ(searchPattern()[0], 78);
    EXPECT_EQ(searchPattern()[1], 0x04);
    EXPECT_EQ(searchPattern()[2], 0x01);
}

TEST_F(Search, ExtendedKeysAreIgnored)
{
    MemConsole fresh;
    conInstall(&fresh);
    fresh.pushKeys("ab");
    fresh.pushExtended(0x4B);
    fresh.pushKeys("cd\r");
    search(1);
    EXPECT_EQ(searchPattern()[0], 2);
    EXPECT_EQ(off(point), 3);
    conInstall(&mem);
}

}  // namespace

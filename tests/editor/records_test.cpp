// Pattern search and record boundaries.
#include "editor_fixture.h"

namespace {

class Records : public EditorTest {
protected:
    // t u EL v w EL y z
    void SetUp() override
    {
        EditorTest::SetUp();
        setBuffer({0x01, 0x02, EL_FRAME, 0x04, 0x05, EL_FRAME, 0x07, 0x08});
    }
    Pos at(long off) { return buffer + off; }
    long off(Pos p) { return p ? p - buffer : -1; }  // -1 for null
};

const uint8_t EL_PAT[] = {1, EL_FRAME};

TEST_F(Records, RecordStartsForwardAndBack)
{
    // clang-format off
    struct { long start; int num; long want; } cases[] = {
        {4, 0, 3}, {3, 0, 3}, {2, 0, 0}, {0, 0, 0}, {8, 0, 6},
        {4, 1, 6}, {4, 2, 8}, {0, 1, 3}, {7, 5, 8},
        {4, -1, 0}, {7, -1, 3}, {4, -5, 0}, {8, -1, 3},
        {7, -32768, 0},  // the most negative count still searches backwards
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(off(rec(at(c.start), c.num)), c.want) << "rec(" << c.start << ", " << c.num << ")";
}

TEST_F(Records, PatternSearchCountsDirectionsAndLimits)
{
    const uint8_t twoFrames[] = {2, 0x04, 0x05};
    const uint8_t empty[] = {0};
    // clang-format off
    struct { long start; const uint8_t* pat; int times; long want; } cases[] = {
        {0, EL_PAT, 2, 6}, {0, EL_PAT, 3, -1}, {3, EL_PAT, 1, 6},
        {6, EL_PAT, -1, 6},  // an occurrence ending at the start is found first
        {5, EL_PAT, -1, 3}, {8, EL_PAT, -2, 3}, {8, EL_PAT, -3, -1},
        {0, twoFrames, 1, 5}, {4, twoFrames, 1, -1},  // begins before the start
        {5, twoFrames, -1, 5}, {4, twoFrames, -1, -1},  // ends after the start
        {8, EL_PAT, 1, -1}, {0, EL_PAT, -1, -1}, {0, EL_PAT, 0, -1}, {0, empty, 1, -1}, {8, empty, -1, -1},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(off(psearch(at(c.start), c.pat, static_cast<int16_t>(c.times))), c.want)
            << "from " << c.start << " times " << c.times;
}

TEST_F(Records, CountedOccurrencesNeverOverlap)
{
    setBuffer({EL_FRAME, EL_FRAME, EL_FRAME});
    const uint8_t pair[] = {2, EL_FRAME, EL_FRAME};
    EXPECT_EQ(off(psearch(buffer, pair, 1)), 2);
    EXPECT_EQ(psearch(buffer, pair, 2), nullptr);
    EXPECT_EQ(off(psearch(end, pair, -1)), 3);
    EXPECT_EQ(psearch(end, pair, -2), nullptr);
}

TEST_F(Records, OnlyTheBareEndOfLineFrameEndsARecord)
{
    setBuffer({0x01, 0x91, 0xC0, 0x02, EL_FRAME, 0x03});
    EXPECT_EQ(off(rec(buffer + 3, 0)), 0);
    EXPECT_EQ(off(rec(buffer, 1)), 5);
}

TEST_F(Records, EmptyBufferHasOnePosition)
{
    setBuffer({});
    for (int n : {-3, -1, 0, 1, 7})
        EXPECT_EQ(rec(buffer, n), buffer);
}

}  // namespace

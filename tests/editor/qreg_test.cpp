// Q-registers: loading stretches, inserting and overlaying them.
#include "buffer_fixture.h"

namespace {

// a b EL c d EL e f
const Frames recs = {0x01, 0x02, 0x80, 0x13, 0x04, 0x80, 0x15, 0x16};

class QReg : public BufferFixture {
protected:
    Frames reg(int i) const { return q[i].p ? Frames(q[i].p, q[i].p + q[i].size) : Frames(); }
};

TEST_F(QReg, LoadCopiesRecordsOrToTheMark)
{
    // clang-format off
    struct {
        long point, mark;
        int16_t num;
        Frames copied;
    } cases[] = {
        {3, -1, 1, {0x13, 0x04, 0x80}},            // to the end of the record, EL included
        {4, -1, 0, {0x13}},                        // from the record start to the point
        {0, -1, 3, recs},                          // fewer records than asked: to the end
        {6, -1, 1, {0x15, 0x16}},                  // last record without EL
        {4, -1, -1, {0x01, 0x02, 0x80, 0x13}},
        {1, 5, 7, {0x02, 0x80, 0x13, 0x04}},       // the mark wins, whatever the count
        {5, 1, -3, {0x02, 0x80, 0x13, 0x04}},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE("point " + std::to_string(c.point) + " num " + std::to_string(c.num));
        useFrames(0, recs, c.point);
        mark = at(c.mark);
        loadQ(c.num, 3);
        EXPECT_EQ(reg(3), c.copied);
        EXPECT_EQ(frames(), recs);
        EXPECT_EQ(off(point), c.point);
        EXPECT_EQ(off(mark), c.mark);
    }
}

TEST_F(QReg, NothingToCopyKeepsTheRegister)
{
    useFrames(0, recs, 1);
    loadQ(1, 0);
    useFrames(0, recs, 8);
    loadQ(2, 0);  // at the end: nothing
    useFrames(0, recs, 3);
    loadQ(0, 0);  // at a record start: nothing
    EXPECT_EQ(reg(0), (Frames{0x02, 0x80}));
}

TEST_F(QReg, EmptyRegisterIsAnError)
{
    useFrames(0, recs, 2);
    insertQ(4);
    EXPECT_EQ(row25().substr(0, 16), "Empty Q-register");
    emsg = 0;
    wX = 1;
    overQ(4);
    EXPECT_EQ(row25().substr(0, 16), "Empty Q-register");
    EXPECT_EQ(frames(), recs);
    EXPECT_EQ(off(point), 2);
}

TEST_F(QReg, InsertBracketsTheCopyWithMarkAndPoint)
{
    useFrames(0, recs, 3);
    loadQ(1, 1);  // c d EL
    useFrames(0, recs, 1);
    insertQ(1);
    EXPECT_EQ(frames(), (Frames{0x01, 0x13, 0x04, 0x80, 0x02, 0x80, 0x13, 0x04, 0x80, 0x15, 0x16}));
    EXPECT_EQ(off(mark), 1);
    EXPECT_EQ(off(point), 4);
    EXPECT_EQ(slotView(0).end, end);
    EXPECT_TRUE(dirty & DIRTY_ALL);
    insertQ(1);  // the register still holds its frames
    EXPECT_EQ(end - buffer, 14);
    EXPECT_EQ(off(mark), 4);
    delrec(1);  // k removes what was just inserted
    EXPECT_EQ(frames(), (Frames{0x01, 0x13, 0x04, 0x80, 0x02, 0x80, 0x13, 0x04, 0x80, 0x15, 0x16}));
}

TEST_F(QReg, OverlayReplacesAndGrowsOnlyPastTheEnd)
{
    Frames ten = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    useFrames(0, ten, 0);
    mark = end;
    loadQ(1, 9);
    mark = nullptr;
    Frames twelve(12, 0x01);
    useFrames(0, twelve, 8);  // 4 before the end
    mark = at(2);
    overQ(9);
    EXPECT_EQ(end - buffer, 18);
    EXPECT_EQ(Frames(buffer + 8, end), ten);
    EXPECT_EQ(off(point), 18);
    EXPECT_EQ(off(mark), 2);
    EXPECT_EQ(slotView(0).end, end);

    Frames twenty(20, 0x01);
    useFrames(0, twenty, 5);
    overQ(9);
    EXPECT_EQ(end - buffer, 20);
    EXPECT_EQ(Frames(buffer + 5, buffer + 15), ten);
    EXPECT_EQ(buffer[15], 0x01);
    EXPECT_EQ(off(point), 15);
}

TEST_F(QReg, RegistersAreSharedAndHoldAWholeBuffer)
{
    // More than a 16-bit count: the whole of a full buffer.
    Frames big(MAX_TAPE_FRAMES, 0x07);
    big[40000] = 0x08;
    useFrames(0, big, 0);
    mark = end;
    loadQ(1, 2);
    EXPECT_EQ(q[2].size, MAX_TAPE_FRAMES);
    useFrames(1, {}, 0);
    insertQ(2);
    EXPECT_EQ(end - buffer, MAX_TAPE_FRAMES);
    EXPECT_EQ(buffer[40000], 0x08);
    EXPECT_EQ(buffer[40001], 0x07);
    switchTo(0);
    EXPECT_EQ(end - buffer, MAX_TAPE_FRAMES);
}

TEST_F(QReg, GrowingPastTheLimitIsRefusedWhole)
{
    useFrames(0, {0xA0, 0xA1, 0xA2}, 0);
    mark = end;
    loadQ(1, 5);
    Frames nearlyFull(MAX_TAPE_FRAMES - 2, 0x01);
    struct {
        bool ins;
        long point;
        bool ok;
    } cases[] = {
        {true, 0, false},
        {false, MAX_TAPE_FRAMES - 2, false},  // one frame past the limit
        {false, MAX_TAPE_FRAMES - 3, true},   // ends exactly at it
        {false, 0, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.ins ? "insert at " : "overlay at ") + std::to_string(c.point));
        MemConsole fresh;
        conInstall(&fresh);
        useFrames(0, nearlyFull, c.point);
        mark = at(7);
        emsg = 0;
        wX = 1;
        c.ins ? insertQ(5) : overQ(5);
        conInstall(&mem);
        if (c.ok) {
            EXPECT_EQ(emsg, 0);
            EXPECT_EQ(off(point), c.point + 3);
            continue;
        }
        EXPECT_EQ(frames(), nearlyFull);
        EXPECT_EQ(off(point), c.point);
        EXPECT_EQ(off(mark), 7);
        EXPECT_EQ(fresh.rowText(25).substr(0, 11), "Buffer full");
    }
}

// Inserting or overlaying many records at the end of the data scrolls the
// window on to the point: the top row is then the start of the record 23
// records before the point's (the point on the last row).
TEST_F(QReg, WindowFollowsThePointPastTheOldEnd)
{
    Frames forty;
    for (int i = 0; i < 40; ++i) {
        forty.push_back(0x01);
        forty.push_back(0x80);
    }
    for (bool ins : {true, false}) {
        SCOPED_TRACE(ins ? "insert" : "overlay");
        useFrames(0, forty, 0);
        mark = end;
        loadQ(1, 6);
        mark = nullptr;
        useFrames(0, recs, 8);  // at the end, in the third record
        ins ? insertQ(6) : overQ(6);
        EXPECT_EQ(end - buffer, 88);
        EXPECT_EQ(off(point), 88);
        EXPECT_EQ(pointY, 24);
        EXPECT_EQ(firstCharWin, rec(point, -23));
    }
}

}  // namespace

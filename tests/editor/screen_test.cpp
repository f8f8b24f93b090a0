// The window following the point, and the status fields of row 25.
#include "editor_fixture.h"

namespace {

// The entry at index i is the frame that the tests expect to see drawn as the digit i.
const uint8_t DIGIT[10] = {0x20, 0x01, 0x02, 0x13, 0x04, 0x15, 0x16, 0x07, 0x08, 0x19};

// A record of len frames, the digits 0 to 9 over and over, then an EL frame.
void addRecord(std::vector<uint8_t>& f, int len, bool el = true)
{
    // The digits start at 0, so screen column c of an unscrolled record shows (c - 1) % 10. The EL
    // frame is not part of len: a len of 99 makes a record of 100 frames.
    for (int i = 0; i < len; ++i)
        f.push_back(DIGIT[i % 10]);
    if (el)
        f.push_back(EL_FRAME);
}

// The text expected for count frames from the record's offset from, in the order addRecord lays
// them down. With 6 frames hidden on the left, a full row is digits(6, 80).
std::string digits(int from, int count)
{
    std::string s;
    for (int i = from; i < from + count; ++i)
        s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

class Screen : public EditorTest {
protected:
    void show(const std::vector<uint8_t>& f)
    {
        setBuffer(f);
        start();
        prscreen();
    }
    // scrollCheck moves the point and the window, prscreen then draws them. Tests that look at
    // dirty call scrollCheck alone, before anything is drawn.
    void moveTo(long off)
    {
        scrollCheck(buffer + off);
        prscreen();
    }
};

TEST_F(Screen, StatusFieldsOfTheWorkedExample)
{
    std::vector<uint8_t> f;
    addRecord(f, 99);
    addRecord(f, 119);
    addRecord(f, 30, false);
    show(f);
    moveTo(150);
    // The records hold 100, 120 and 30 frames. Offset 150 is frame 51 of the second; with 80
    // columns shown and none hidden on the left, 120 - 80 = 40 remain on the right. The 2 in
    // parentheses counts EL frames, so the open third record is left out.
    EXPECT_EQ(status(), "   2(2) 150(250) 0<51(120)>40");
    EXPECT_EQ(mc.cursorX(), 51);
    EXPECT_EQ(mc.cursorY(), 2);
}

TEST_F(Screen, EmptyBuffer)
{
    show({});
    // Record and column numbers start at 1 even when the counts beside them are 0.
    EXPECT_EQ(status(), "   1(0) 0(0) 0<1(0)>0");
    for (int y = 1; y <= 24; ++y)
        EXPECT_EQ(mc.text(y), "") << y;
    EXPECT_EQ(mc.text(25), "1620 Vesk V1.17 ?=help   1(0) 0(0) 0<1(0)>0");
}

TEST_F(Screen, AfterAFinalEndOfLineThePointStandsOnAnEmptyLine)
{
    show(records(2, 5));
    moveTo(10);
    EXPECT_EQ(status(), "   3(2) 10(10) 0<1(0)>0");
    EXPECT_EQ(mc.cursorX(), 1);
    EXPECT_EQ(mc.cursorY(), 3);
}

TEST_F(Screen, WindowScrollsOnlyAsFarAsNeeded)
{
    show(records(30, 5));
    EXPECT_EQ(mc.text(1), "1111;");
    dirty = 0;
    scrollCheck(rec(buffer, 29));  // the last record
    EXPECT_EQ(dirty, DIRTY_FORWARD);
    // With 24 text rows, record 30 on the bottom row puts record 7 on top, so 6 records of 5
    // frames lie above the window.
    EXPECT_EQ(firstCharWin - buffer, 5 * 6);  // record 7 is now on top
    prscreen();
    EXPECT_EQ(mc.cursorY(), 24);
    EXPECT_EQ(mc.text(24), "1111;");
    EXPECT_EQ(status(), "   30(30) 145(150) 0<1(5)>0");

    scrollCheck(rec(point, -2));  // still inside the window
    EXPECT_EQ(firstCharWin - buffer, 30);
    EXPECT_EQ(pointY, 22);
    dirty = 0;
    scrollCheck(buffer);
    EXPECT_EQ(dirty, DIRTY_BACK);
    EXPECT_EQ(firstCharWin, buffer);
    EXPECT_EQ(pointY, 1);
}

TEST_F(Screen, RecordsScrollSidewaysTogether)
{
    std::vector<uint8_t> f;
    addRecord(f, 199);  // 200 frames
    addRecord(f, 5);    // 6 frames: no more than unsleft
    addRecord(f, 99);
    show(f);
    dirty = 0;
    moveTo(80);  // one past the right edge
    EXPECT_EQ(windowUnsleft(), 1);
    EXPECT_EQ(mc.text(1), digits(1, 80));
    EXPECT_EQ(mc.cursorX(), 80);
    moveTo(85);
    // Offset 85 is column 86, and 86 - 80 = 6 frames must be hidden. That swallows all 6 frames of
    // the second record, so its row is blank.
    EXPECT_EQ(windowUnsleft(), 6);
    EXPECT_EQ(mc.text(1), digits(6, 80));
    EXPECT_EQ(mc.text(2), "");  // too short to reach the window
    EXPECT_EQ(mc.text(3), digits(6, 80));
    EXPECT_EQ(status(), "   1(3) 85(306) 6<86(200)>114");
    dirty = 0;
    scrollCheck(buffer + 2);  // left of column 1
    EXPECT_EQ(dirty, DIRTY_LEFT);
    EXPECT_EQ(windowUnsleft(), 2);
    EXPECT_EQ(pointX, 1);
}

TEST_F(Screen, BufferWithoutEndOfLineIsOneRecord)
{
    std::vector<uint8_t> f;
    addRecord(f, 200, false);
    show(f);
    moveTo(200);
    EXPECT_EQ(status(), "   1(0) 200(200) 121<201(200)>0");
    // The point stands after the last frame, in column 201. It needs a screen column of its own,
    // so 121 frames are hidden and only 79 are drawn.
    EXPECT_EQ(mc.text(1), digits(121, 79));
    EXPECT_EQ(mc.cursorX(), 80);
    EXPECT_EQ(mc.cursorY(), 1);
}

TEST_F(Screen, HexadecimalCursorOnTheFirstDigit)
{
    format = 0;
    show(records(1, 30));
    moveTo(2);
    EXPECT_EQ(mc.cursorX(), 7);
    moveTo(20);  // frame 21 of the record: the line holds 20
    EXPECT_EQ(windowUnsleft(), 1);
    // A frame takes three columns here, so the twentieth on the line starts at 19 * 3 + 1 = 58.
    EXPECT_EQ(mc.cursorX(), 58);
    EXPECT_EQ(mc.text(1).substr(0, 6), "01 01 ");
}

TEST_F(Screen, WrapLayoutCutsFixedLines)
{
    wrapMode = 1;
    show(records(10, 30));  // 300 frames
    EXPECT_EQ(mc.text(1).substr(0, 31), "11111111111111111111111111111;1");
    // Row 4 holds the last 300 - 3 * 80 = 60 frames, with the EL frames at offsets 269 and 299
    // landing on indexes 29 and 59.
    EXPECT_EQ(mc.text(4), std::string(60, '1').replace(29, 1, ";").replace(59, 1, ";"));
    moveTo(170);
    EXPECT_EQ(mc.cursorX(), 11);
    EXPECT_EQ(mc.cursorY(), 3);
    EXPECT_EQ(status(), "   6(10) 170(300) 0<21(30)>0");
}

TEST_F(Screen, ChannelPictureBlocks)
{
    setBuffer(records(3, 5));
    start();
    format = 2;
    repaint(1);
    mc.gotoXY(1, 22);
    mc.putText("untouched");
    prscreen();
    EXPECT_EQ(mc.text(1), "    E");   // E row
    EXPECT_EQ(mc.text(6), ".....");   // sprocket row
    EXPECT_EQ(mc.text(9), "1111");    // 1 row
    EXPECT_EQ(mc.text(10), "-----");  // separator
    EXPECT_EQ(mc.text(11), "    E");
    EXPECT_EQ(mc.text(22), "untouched");
    // The cursor sits on the sprocket row, the sixth of a block. Blocks repeat every 10 rows,
    // which gives row 16 for the second.
    EXPECT_EQ(mc.cursorY(), 6);
    moveTo(5);
    EXPECT_EQ(mc.cursorY(), 16);
    moveTo(10);  // third record: the window moves one block
    EXPECT_EQ(firstCharWin - buffer, 5);
    EXPECT_EQ(mc.cursorY(), 16);
}

TEST_F(Screen, RepaintPutsAFarPointOnTheLastLine)
{
    show(records(50, 5));
    point = buffer + 39 * 5 + 2;
    repaint(0);
    EXPECT_EQ(pointY, 24);
    EXPECT_EQ(pointX, 3);
    // The point is in record 40. Placing that on row 24 makes record 17 the top one, with 16
    // records above it.
    EXPECT_EQ(firstCharWin - buffer, 16 * 5);
    EXPECT_TRUE(dirty & DIRTY_ALL);
}

TEST_F(Screen, MarkFlagInReverseVideo)
{
    show(records(2, 5));
    mark = buffer + 3;
    prscreen();
    // Index 22 is column 23: the flag covers the three blanks that otherwise open the status
    // fields.
    EXPECT_EQ(mc.row(25).substr(22, 3), " M ");
    for (int x = 23; x <= 25; ++x)
        EXPECT_EQ(mc.cell(x, 25).attr, 0x70);
    EXPECT_EQ(mc.cell(26, 25).attr, 0x07);
    // A mark equal to the point shows no flag.
    mark = point;
    prscreen();
    EXPECT_EQ(mc.row(25).substr(22, 3), "   ");
    EXPECT_EQ(mc.cell(23, 25).attr, 0x07);
}

TEST_F(Screen, FrameWithEAndOtherChannelsIsNotCounted)
{
    show({0x01, 0x91, EL_FRAME, 0x01});
    // 0x91 neither ends a record nor adds to the count, so the first record is 3 frames long, up
    // to the EL frame.
    EXPECT_EQ(status(), "   1(1) 0(4) 0<1(3)>0");
}

TEST_F(Screen, ErrorMessageOutlastsAFullRedraw)
{
    std::vector<uint8_t> f;
    for (int r = 0; r < 30; ++r)
        addRecord(f, 99);
    show(f);
    eprintf("Oops");
    dirty = DIRTY_ALL;
    prscreen();
    EXPECT_EQ(mc.text(24), digits(0, 80));
    EXPECT_EQ(mc.text(25), "Oops");
}

}  // namespace

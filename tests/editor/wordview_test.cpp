// The instruction format on the memory console: a tape as a restorer finds
// it, the address origin and the row grid, a typed change and its undo, and
// the same rows in brasco's listing.
#include "editor_fixture.h"
#include "frames1620.h"
#include "run.h"

#include <random>
#include <sstream>

#include "word1620.h"

namespace {

// A leader, a title punched in alphameric code, a program (a rubbed-out
// frame inside its second instruction), data ending in a flagged record
// mark, a record with a parity error, a trailer.
std::vector<uint8_t> restorersTape()
{
    std::vector<uint8_t> t(6, 0x7F);
    const std::vector<uint8_t> title = {0x64, 0x79, 0x61, 0x67, 0x10, 0x01, 0x02, 0x80};  // "DIAG 12"
    t.insert(t.end(), title.begin(), title.end());
    for (const char* part : {"3600100 00300 160020~0 a0005 2100200 0030a 4600240 01200 4900024 00000 4800000 00000;",
                             "000000714243 \";", "2100100 00"}) {
        std::vector<uint8_t> f = numericFrames(part);
        t.insert(t.end(), f.begin(), f.end());
    }
    t.push_back(0x03);  // 2 and 1 without the check hole
    std::vector<uint8_t> rest = numericFrames("00;~~~~~");
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

class WordView : public EditorTest {
protected:
    std::vector<std::string> rows(int n)
    {
        std::vector<std::string> r;
        for (int y = 1; y <= n; ++y)
            r.push_back(mc.text(y));
        return r;
    }
};

const std::vector<std::string> SHOWN = {
    line({{7, "~~~~~~"}, {72, "6 feed"}}),
    line({{1, "00000"}, {7, "DIAG 12;"}, {72, "text"}}),
    line({{1, "00000"}, {7, "36 00100 00300"}, {25, "RNPT"}, {30, "00100"}}),
    line({{1, "00012"}, {7, "16 0020~0 -0005"}, {25, "TFM"}, {30, "00200,00005"}}),
    line({{1, "00024"}, {7, "21 00200 0030-"}, {25, "A"}, {30, "00200,-00300"}}),
    line({{1, "00036"}, {7, "46 00240 01200"}, {25, "BE"}, {30, "00240"}}),
    line({{1, "00048"}, {7, "49 00024 00000"}, {25, "B"}, {30, "00024"}}),
    line({{1, "00060"}, {7, "48 00000 00000;"}, {25, "H"}, {62, "H"}}),
    line({{1, "00000"}, {7, "00 00007 14243"}, {62, "   1BC"}}),
    line({{1, "00012"}, {7, "\";"}, {69, "1 dig"}}),
    line({{1, "00000"}, {7, "21 00100 00?00;"}}),
    line({{7, "~~~~~"}, {72, "5 feed"}}),
};

}  // namespace

TEST_F(WordView, ShowsTheTapeAsInstructions)
{
    setBuffer(restorersTape());
    start();
    run("5f");
    EXPECT_EQ(rows(13), [] {
        std::vector<std::string> r = SHOWN;
        r.push_back("");
        return r;
    }());
    // The flagged digits in the flag colour; the point on the leader.
    EXPECT_EQ(mc.cell(17, 4).attr, textFlag);
    EXPECT_EQ(mc.cell(20, 5).attr, textFlag);
    EXPECT_EQ(mc.cell(18, 4).attr, textNorm);
    EXPECT_EQ(mc.cursorX(), 7);
    EXPECT_EQ(mc.cursorY(), 1);
    EXPECT_EQ(status(), "   1(4) 0(120) 00000 ~ 1(14)");

    // Down twice: the first digit of the program; Right: its P3.
    runExtended(0x50, "2");
    EXPECT_EQ(mc.cursorY(), 3);
    EXPECT_EQ(mc.cursorX(), 7);
    runExtended(0x4D, "3");
    EXPECT_EQ(mc.cursorX(), 11);
    EXPECT_EQ(status(), "   2(4) 17(120) 00003 P3 4(74)");
    // Down to the next row: the rubbed-out frame is passed by its column.
    runExtended(0x50);
    EXPECT_EQ(mc.cursorY(), 4);
    EXPECT_EQ(mc.cursorX(), 11);
    // End: the program's EL frame; Home: its first digit.
    runExtended(0x4F);
    EXPECT_EQ(mc.cursorY(), 8);
    EXPECT_EQ(mc.cursorX(), 21);
    runExtended(0x47);
    EXPECT_EQ(mc.cursorY(), 3);
    EXPECT_EQ(mc.cursorX(), 7);
}

TEST_F(WordView, AddressOriginAndGrid)
{
    setBuffer(restorersTape());
    start();
    // The program loads at 00024: 24A on its first digit.
    run("5f1l24A");
    EXPECT_EQ(mc.text(3), line({{1, "00024"}, {7, "36 00100 00300"}, {25, "RNPT"}, {30, "00100"}}));
    EXPECT_EQ(mc.text(8).substr(0, 5), "00084");
    EXPECT_EQ(mc.text(9).substr(0, 5), "00000");  // the next record counts from 0 again
    // Two digits on, the point is 00026; p starts the rows there.
    run("2c");
    EXPECT_EQ(status().substr(status().find(')', 10) + 1, 9), " 00026 P2");
    // The point keeps its screen row.
    run("p");
    EXPECT_EQ(mc.text(2), line({{1, "00024"}, {7, "36"}, {69, "2 dig"}}));
    EXPECT_EQ(mc.text(3), "00026 00 10000 30016");
    EXPECT_EQ(mc.text(4), line({{1, "00038"}, {7, "00 20~0-0 00521"}, {25, "H"}}).substr(0, 21));
    // 0p puts the grid back at the record's start, A alone the addresses.
    run("0pA");
    EXPECT_EQ(mc.text(3), SHOWN[2]);
    // Each buffer keeps its own: the same tape in buffer 1 counts from 00000,
    // and buffer 0 has its origin back (the point is on the program's third
    // digit).
    run("24A");
    std::vector<uint8_t> tape = restorersTape();
    setBuffer(tape, 1);
    run("0b1b");
    EXPECT_EQ(mc.text(3), SHOWN[2]);
    run("0b");
    EXPECT_EQ(mc.text(3).substr(0, 5), "00022");
    // The other formats know neither command.
    run("1fA");
    EXPECT_EQ(mc.text(CON_ROWS), "Unknown command (? for help)");
    run("6f");
    EXPECT_EQ(mc.text(CON_ROWS), "No such format (0 to 5)");
}

TEST_F(WordView, TypedChangeAndUndo)
{
    setBuffer(restorersTape());
    start();
    // Overwrite the A's operation code with 49 (B) in the numeric notation.
    run("5f");
    runExtended(0x50, "4");
    EXPECT_EQ(mc.cursorY(), 5);
    run("o49\x1b");
    EXPECT_EQ(mc.text(5), line({{1, "00024"}, {7, "49 00200 0030-"}, {25, "B"}, {30, "00200,00300,11"}}));
    run("u");
    EXPECT_EQ(mc.text(5), SHOWN[4]);
    EXPECT_EQ(mc.cursorY(), 5);
}

// brasco -i lists the same tape in the same rows, record by record.
TEST_F(WordView, ListingHasTheScreensRows)
{
    ScratchDir dir;
    std::vector<uint8_t> tape = restorersTape();
    std::ofstream(dir.path("t.PT"), std::ios::binary)
        .write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
    Command c;
    c.prog = "brasco";
    c.args = {"-i", dir.path("t.PT")};
    RunResult r = runProgram(c);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir.path("t.LST"));
    std::vector<std::string> listed;
    std::string l;
    while (std::getline(in, l))
        if (!l.empty() && l.rfind("Record ", 0) != 0)
            listed.push_back(l);
    EXPECT_EQ(listed, SHOWN);

    setBuffer(tape);
    start();
    run("5f");
    EXPECT_EQ(rows(static_cast<int>(SHOWN.size())), listed);
}

// Whatever the moves, the window shows the record's rows in order from
// some row on, and the point stands in the row of its screen row: the rows
// the window keeps as the point moves are the rows found from the start.
TEST_F(WordView, MovesKeepTheRowsOfTheRecord)
{
    std::mt19937 rng(20);
    std::vector<uint8_t> f;
    const uint8_t pool[] = {0x20, 0x01, 0x49, 0x13, 0x16, 0x19};
    while (f.size() < 6000) {
        if (rng() % 40 == 0)
            f.insert(f.end(), 1 + rng() % 5, 0x7F);  // tape feed, now and then a run
        f.push_back(pool[rng() % 6]);
    }
    struct Known {
        long start, frames;
        std::string text;
    };
    std::vector<Known> all;
    const RecordShape shape = {false, 0, 0};
    for (long at = 0, digit = 0; at < static_cast<long>(f.size());) {
        WordRow r = nextRow(f.data() + at, at, static_cast<long>(f.size()) - at, digit, shape);
        RowText t;
        drawRow(f.data() + at, r, digit, shape, t);
        std::string s(t.text, static_cast<size_t>(t.len));
        all.push_back({at, r.frames, s.substr(0, s.find_last_not_of(' ') + 1)});
        at += r.frames;
        digit += r.digits;
    }
    setBuffer(f);
    start();
    run("5f");
    const uint8_t keys[] = {0x48, 0x50, 0x49, 0x51, 0x4B, 0x4D, 0x47, 0x4F};
    for (int step = 0; step < 400; ++step) {
        int k = static_cast<int>(rng() % 10);
        if (k < 8)
            runExtended(keys[k], std::to_string(1 + rng() % 30));
        else
            run(std::to_string(rng() % f.size()) + (k == 8 ? "j" : "c"));
        // The first row the screen's rows are (tape-feed rows have no
        // address, so the first row alone may be found more than once).
        size_t first = 0;
        for (; first < all.size(); ++first) {
            int y = 1;
            while (y <= 24 && first + static_cast<size_t>(y) - 1 < all.size() &&
                   mc.text(y) == all[first + static_cast<size_t>(y) - 1].text)
                ++y;
            if (y > 24 || first + static_cast<size_t>(y) - 1 == all.size())
                break;
        }
        ASSERT_LT(first, all.size()) << "step " << step << ": " << mc.text(1);
        const Known& at = all[first + static_cast<size_t>(pointY) - 1];
        ASSERT_GE(offset(), at.start) << "step " << step;
        ASSERT_LE(offset(), at.start + at.frames) << "step " << step;
    }
}

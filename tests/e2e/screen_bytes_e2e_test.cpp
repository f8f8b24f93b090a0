// The editor's own writer against curses: the same keys go to the editor
// drawing through its writer and to the editor drawing through curses
// (VESK_CURSES=1), and after every key both terminals must show the same
// characters, colours, attributes and cursor. The bytes each case costs are
// held to their budgets on xterm-256color at 80 x 25, and on every other
// terminal to at most a little above what curses sends.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "ptyterm.h"
#include "run.h"
#include "scratch.h"
#include "screen_cases.h"

using namespace screencases;

namespace {

struct Terminal {
    const char* name;
    const char* term;
    bool noColor;
    int rows, cols;
    bool budgets;  // held to the budget table
};

// How a setup is named in the test's report (otherwise its bytes are shown).
void PrintTo(const Terminal& t, std::ostream* os)
{
    *os << t.term << ' ' << t.cols << 'x' << t.rows << (t.noColor ? " NO_COLOR" : "");
}

const Terminal setups[] = {
    {"xterm256", "xterm-256color", false, 25, 80, true},
    {"xterm", "xterm", false, 25, 80, false},
    {"linux", "linux", false, 25, 80, false},
    {"screen", "screen", false, 25, 80, false},
    {"tmux256", "tmux-256color", false, 25, 80, false},
    {"vt100", "vt100", false, 25, 80, false},
    {"NoColor", "xterm-256color", true, 25, 80, false},
    {"Larger", "xterm-256color", false, 40, 132, false},
};

std::string differences(const PtyTerm& a, const PtyTerm& b)
{
    std::string d;
    for (int r = 1; r <= a.rows; ++r)
        for (int c = 1; c <= a.cols; ++c) {
            std::string la = looks(a.cell(r, c)), lb = looks(b.cell(r, c));
            if (la != lb && d.size() < 400)
                d += "row " + std::to_string(r) + " col " + std::to_string(c) + ": " + la + " against " + lb + "\n";
        }
    if (a.cursorRow() != b.cursorRow() || a.cursorCol() != b.cursorCol())
        d += "cursor " + std::to_string(a.cursorRow()) + "," + std::to_string(a.cursorCol()) + " against " +
             std::to_string(b.cursorRow()) + "," + std::to_string(b.cursorCol()) + "\n";
    return d;
}

// Both terminals the same, given a little time for the slower one.
std::string sameScreens(PtyTerm& mine, PtyTerm& theirs)
{
    std::string d = differences(mine, theirs);
    for (int i = 0; i < 15 && !d.empty(); ++i) {
        mine.pump(100, 40);
        theirs.pump(100, 40);
        d = differences(mine, theirs);
    }
    return d;
}

class ScreenBytesE2e : public testing::TestWithParam<Terminal> {
protected:
    void runTape(const std::string& tape, const std::string& file, TapeKind kind)
    {
        const Terminal& s = GetParam();
        bool wrap = kind != RANDOM_TAPE;
        // Each editor keeps its own copy, as the keys change the tape.
        ScratchDir dir, cdir;
        dir.put(file, tape);
        cdir.put(file, tape);
        std::vector<std::string> env;
        if (s.noColor)
            env.push_back("NO_COLOR=1");
        std::vector<std::string> cursesEnv = env;
        cursesEnv.push_back("VESK_CURSES=1");
        PtyTerm mine(s.rows, s.cols), theirs(s.rows, s.cols);
        ASSERT_TRUE(mine.start({VESK, file}, s.term, env, dir.dir));
        ASSERT_TRUE(theirs.start({VESK, file}, s.term, cursesEnv, cdir.dir));
        ASSERT_TRUE(mine.waitForText("?=help", 10000)) << mine.screenText();
        ASSERT_TRUE(theirs.waitForText("?=help", 10000)) << theirs.screenText();
        mine.pump(2000, 150);
        theirs.pump(2000, 150);
        std::map<std::string, std::pair<size_t, size_t>> bytes;  // case: mine, curses
        bytes["first screen"] = {mine.bytesWritten(), theirs.bytesWritten()};
        ASSERT_EQ(sameScreens(mine, theirs), "") << "first screen\n" << mine.screenText();
        for (const Step& st : allSteps(wrap)) {
            size_t m = 0, c = 0;
            if (st.name.empty()) {
                for (const std::string& k : st.keys) {
                    mine.send(k);
                    theirs.send(k);
                }
                mine.pump(3000, 150);
                theirs.pump(3000, 150);
            }
            for (size_t i = 0; !st.name.empty() && i < st.keys.size(); ++i) {
                m += sendKeys(mine, {st.keys[i]});
                c += sendKeys(theirs, {st.keys[i]});
                std::string d = sameScreens(mine, theirs);
                ASSERT_EQ(d, "") << st.name << ", key " << i << "\n" << mine.screenText();
            }
            std::string d = sameScreens(mine, theirs);
            ASSERT_EQ(d, "") << "after " << (st.name.empty() ? st.keys[0] : st.name) << "\n" << mine.screenText();
            if (!st.name.empty())
                bytes[st.name] = {m, c};
        }
        for (const auto& b : bytes) {
            size_t m = b.second.first, c = b.second.second;
            long limit = s.budgets ? budget(b.first, kind) : -1;
            printf("%-32s %6zu %6zu %6ld\n", b.first.c_str(), m, c, limit);
            if (limit >= 0) {
                EXPECT_LE(m, static_cast<size_t>(limit)) << b.first << " (curses: " << c << ")";
            } else {
                size_t allowed = std::max(c + 5, c + c / 50);
                EXPECT_LE(m, allowed) << b.first << " (curses: " << c << ")";
            }
        }
        mine.send("qn");
        theirs.send("qn");
        mine.waitExit(5000);
        theirs.waitExit(5000);
    }
};

TEST_P(ScreenBytesE2e, RandomTapeInRecordLayout) { runTape(randomTape(), "rand.PT", RANDOM_TAPE); }

TEST_P(ScreenBytesE2e, ObjectTapeInWrapLayout) { runTape(objectTape(), "object.PT", OBJECT_TAPE); }

TEST_P(ScreenBytesE2e, SampleTextTapeInWrapLayout)
{
    std::string tape = sampleTape(std::string(TAPETOOLS_SOURCE) + "/samples/demo.PT");
    ASSERT_FALSE(tape.empty());
    runTape(tape, "demo.PT", TEXT_TAPE);
}

// A description the writer cannot serve: the editor draws through curses,
// byte for byte as with VESK_CURSES=1. The descriptions are xterm-256color
// without el, and with attributes that take a cell of their own (xmc).
TEST(ScreenBytesE2e, DescriptionsTheWriterCannotServeGoThroughCurses)
{
    std::string infocmp = findInPath("infocmp"), tic = findInPath("tic");
    ASSERT_FALSE(infocmp.empty() || tic.empty()) << "infocmp and tic (ncurses-bin) are needed";
    ScratchDir dir;
    RunResult src = runIn(dir.dir, infocmp, {"-x", "-1", "xterm-256color"});
    ASSERT_EQ(src.status, 0) << src.err;
    struct Entry {
        const char* name;
        const char* drop;  // a capability left out
        const char* add;   // and one put in
    } entries[] = {{"vesk-no-el", "\tel=", ""}, {"vesk-xmc", "", "\txmc#1,\n"}};
    std::string tape = randomTape();
    for (const Entry& e : entries) {
        std::string text, line;
        std::istringstream in(src.out);
        bool named = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#' || (*e.drop && line.compare(0, strlen(e.drop), e.drop) == 0))
                continue;
            if (!named) {  // the entry's names: ours instead
                line = std::string(e.name) + line.substr(line.find('|'));
                named = true;
                text += line + "\n" + e.add;
                continue;
            }
            text += line + "\n";
        }
        dir.put(std::string(e.name) + ".src", text);
        RunResult made =
            runIn(dir.dir, tic, {"-x", "-o", dir.path("terminfo"), dir.path(std::string(e.name) + ".src")});
        ASSERT_EQ(made.status, 0) << made.err << text.substr(0, 300);
        ScratchDir a, b;
        a.put("t.PT", tape);
        b.put("t.PT", tape);
        std::string terminfo = "TERMINFO=" + dir.path("terminfo");
        PtyTerm mine, theirs;
        ASSERT_TRUE(mine.start({VESK, "t.PT"}, e.name, {terminfo}, a.dir));
        ASSERT_TRUE(theirs.start({VESK, "t.PT"}, e.name, {terminfo, "VESK_CURSES=1"}, b.dir));
        ASSERT_TRUE(mine.waitForText("?=help", 10000)) << e.name << "\n" << mine.screenText();
        ASSERT_TRUE(theirs.waitForText("?=help", 10000)) << e.name << "\n" << theirs.screenText();
        mine.pump(2000, 150);
        theirs.pump(2000, 150);
        for (const char* k : {RIGHT, PGDN, "0f", DOWN}) {
            sendKeys(mine, {k});
            sendKeys(theirs, {k});
            EXPECT_EQ(sameScreens(mine, theirs), "") << e.name << " after " << k;
        }
        EXPECT_EQ(mine.bytesWritten(), theirs.bytesWritten()) << e.name;
        mine.send("qn");
        theirs.send("qn");
        mine.waitExit(5000);
        theirs.waitExit(5000);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenBytesE2e, testing::ValuesIn(setups),
                         [](const testing::TestParamInfo<Terminal>& i) { return std::string(i.param.name); });

}  // namespace

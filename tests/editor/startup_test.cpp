// Start-up: the command line, loading tapes into the slots, the settings
// file, and the first screen.
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "editor_fixture.h"
#include "path.h"

namespace {

class StartUp : public EditorTest {
protected:
    ViewerDir path;
    const std::string& dir = path.dir;

    std::string file(const std::string& name, size_t frames, uint8_t value = 0x01)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(frames, static_cast<char>(value));
        return path;
    }
    void viewer(int status) { path.viewer(status); }
    int startWith(std::vector<std::string> args)
    {
        args.insert(args.begin(), "vesk");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        return startUp(static_cast<int>(argv.size()), argv.data());
    }
    long frames(int slot) { return bufArray[slot].bufEnd - bufArray[slot].bufPtr; }
};

TEST_F(StartUp, OptionsDecideBeforeAnyFileIsLoaded)
{
    viewer(0);
    std::string deck = file("deck.PT", 5);
    struct { std::vector<std::string> args; int status; bool help; std::string out; } cases[] = {
        {{"-h"}, 0, true, ""},
        {{"-H"}, 0, true, ""},
        {{"-?"}, 0, true, ""},
        {{deck, "-h"}, 0, true, ""},
        {{"-x"}, 0, false, "usage: vesk [<filename> ...]\nvesk -h for more help\n"},
        {{"-"}, 0, false, "usage: vesk [<filename> ...]\nvesk -h for more help\n"},
        {{"-x", "-h"}, 0, false, "usage: vesk [<filename> ...]\nvesk -h for more help\n"},
        {{"a", "b", "c"}, 1, false, "usage: vesk [<filename> ...]\nvesk -h for more help\n"},
    };
    for (const auto& c : cases) {
        resetEditor();
        testing::internal::CaptureStdout();
        int status = startWith(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.args[0];
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_EQ(path.seen(), c.help ? std::string(helpFile) : "") << c.args[0];
        EXPECT_EQ(bufArray[0].bufExist, 0) << c.args[0];
    }
}

TEST_F(StartUp, HelpFileAndSettingsLieBesideTheProgram)
{
    viewer(0);
    startWith({"-h"});
    std::string here = dirOf(selfPath(""));
    EXPECT_EQ(std::string(helpFile), here + "vesk.hlp");
    EXPECT_EQ(std::string(iniFile), here + "vesk.ini");
    EXPECT_EQ(path.seen(), here + "vesk.hlp");
}

TEST_F(StartUp, FailingViewerFromTheCommandLine)
{
    viewer(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(startWith({"-h"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error spawning 'list' with arg '" + std::string(helpFile) + "'\n");
}

TEST_F(StartUp, SlashBeginsAPathNotAnOption)
{
    EXPECT_EQ(startWith({dir + "/H"}), -1);
    EXPECT_EQ(bufArray[0].bufExist, 1);
    EXPECT_EQ(std::string(bufArray[0].bufPath), dir + "/H.PT");  // no such file: a new tape
    EXPECT_EQ(path.seen(), "");
}

TEST_F(StartUp, SlotsFillInOrderAndTheLastIsActive)
{
    std::string a = file("a.PT", 3), b = file("b.PT", 7);
    EXPECT_EQ(startWith({a, b}), -1);
    EXPECT_EQ(bufIndex, 1);
    EXPECT_EQ(oldBufIndex, 1);
    EXPECT_EQ(frames(0), 3);
    EXPECT_EQ(frames(1), 7);
    EXPECT_EQ(buffer, bufArray[1].bufPtr);
    EXPECT_EQ(end - buffer, 7);

    resetEditor();
    EXPECT_EQ(startWith({a}), -1);
    EXPECT_EQ(bufIndex, 0);
    EXPECT_EQ(bufArray[1].bufExist, 0);

    resetEditor();
    EXPECT_EQ(startWith({}), -1);
    EXPECT_EQ(bufArray[0].bufExist, 1);
    EXPECT_STREQ(bufArray[0].bufPath, "");
    EXPECT_EQ(bufArray[0].bufFile, nullptr);
    EXPECT_EQ(bufArray[1].bufExist, 0);
}

TEST_F(StartUp, NamesAndExtensions)
{
    file("deck.PT", 2);
    file("low.pt", 3);
    file("text.asc", 4);
    file("noext", 5);
    struct { std::string arg; std::string path; long frames; int format; bool isNew; } cases[] = {
        {"deck", "deck.PT", 2, 1, false},
        {"low", "low.pt", 3, 1, false},
        {"text.asc", "text.asc", 4, 3, false},
        {"deck.PT", "deck.PT", 2, 1, false},
        {"new", "new.PT", 0, 1, true},      // neither NAME.PT nor NAME.pt: a new tape
        {"noext", "noext", 5, 1, false},    // no NAME.PT or NAME.pt: the file itself
        {"new.Asc", "new.Asc", 0, 3, true}, // the extension alone selects the format
    };
    for (const auto& c : cases) {
        resetEditor();
        EXPECT_EQ(startWith({dir + "/" + c.arg}), -1) << c.arg;
        EXPECT_EQ(std::string(bufArray[0].bufPath), dir + "/" + c.path) << c.arg;
        EXPECT_EQ(bufArray[0].bufFile == nullptr, c.isNew) << c.arg;
        EXPECT_EQ(std::string(startNote), c.isNew ? dir + "/" + c.path + ": new tape" : "") << c.arg;
        EXPECT_EQ(frames(0), c.frames) << c.arg;
        EXPECT_EQ(format, c.format) << c.arg;
    }
}

TEST_F(StartUp, SizeLimitsAndFailures)
{
    mkdir((dir + "/dir.PT").c_str(), 0755);
    struct { std::string path; int status; const char* err; long frames; } cases[] = {
        {file("full.PT", 65530), -1, "", 65530},
        {file("over.PT", 65531), 1, "File too large\n", 0},
        {file("empty.PT", 0), -1, "", 0},
        {dir + "/dir.PT", 1, "Error reading file\n", 0},
        {file(std::string(200, 'n') + ".PT", 2), -1, "", 2},  // a long name is held whole
        {std::string(4096, '/') + "t.PT", 1, "File name too long\n", 0},
    };
    for (const auto& c : cases) {
        resetEditor();
        testing::internal::CaptureStderr();
        EXPECT_EQ(startWith({c.path}), c.status) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.path;
        if (c.status < 0) {
            EXPECT_EQ(frames(0), c.frames) << c.path;
            EXPECT_EQ(std::string(bufArray[0].bufPath), c.path);  // named, even when empty
            EXPECT_NE(bufArray[0].bufFile, nullptr);
        }
    }
    resetEditor();
    file("first.PT", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(startWith({dir + "/first.PT", dir + "/over.PT"}), 1);
    testing::internal::GetCapturedStderr();
}

// Runs in a child process that is not root (root may write any file).
void loadAsUser(const std::string& path, const std::string& unreadable)
{
    if (geteuid() == 0 && setuid(65534) != 0)
        _exit(2);
    openBuffer(0, path.c_str());
    bool ok = !progDone && bufArray[0].bufPath[0] == '\0' && bufArray[0].bufFile == nullptr &&
              end - buffer == 4 && buffer[3] == 0x13 &&
              std::string(startNote) == path + " is read-only: saving asks for a name";
    openBuffer(1, unreadable.c_str());  // exists, but cannot be read at all
    ok = ok && progDone && progStatus == 1;
    _exit(ok ? 0 : 1);
}

TEST_F(StartUp, ReadOnlyTapeLoadsWithoutItsName)
{
    std::string ro = dir + "/master.PT";
    std::ofstream(ro, std::ios::binary) << std::string("\x01\x02\x01\x13", 4);
    chmod(ro.c_str(), 0444);
    std::string locked = file("locked.PT", 3);
    chmod(locked.c_str(), 0);
    chmod(dir.c_str(), 0755);
    EXPECT_EXIT(loadAsUser(ro, locked), testing::ExitedWithCode(0), "");
}

TEST_F(StartUp, ReadOnlyNoticeOnRowTwentyFive)
{
    setBuffer(records(1, 5));
    std::strcpy(startNote, "/t/master.PT is read-only: saving asks for a name");
    start();
    prscreen();
    EXPECT_EQ(mc.text(25), startNote);
    run("v");
    EXPECT_EQ(status(), "   1(1) 0(5) 0<1(5)>0");
}

TEST_F(StartUp, FirstScreen)
{
    mc.setAttr(0x1E);
    textNorm = 0x17;
    setBuffer(records(2, 3));
    start();
    prscreen();
    EXPECT_EQ(textOrig, 0x1E);
    EXPECT_EQ(mc.attr(), 0x17);
    EXPECT_EQ(mc.text(25), "1620 Vesk V1.17 ?=help   1(2) 0(6) 0<1(3)>0");
    EXPECT_EQ(mc.text(1), "11;");
    EXPECT_EQ(mc.cell(1, 1).attr, 0x17);
    EXPECT_EQ(mc.cursorX(), 1);
    EXPECT_EQ(mc.cursorY(), 1);
}

TEST_F(StartUp, SettingsFile)
{
    const std::string longKey(80, 'k');
    struct { std::string text; uint8_t norm, flag; } cases[] = {
        {"[NormColor] 1f\n", 0x1F, 0x01},
        {"[normcolor] 1f\n", 0x07, 0x01},
        {"# colours\n[FlagColor] 0E\n[NormColor] 70\n", 0x70, 0x0E},
        {"\n   \n# [NormColor] 1f\n  [NormColor]\t17 rest of line\n", 0x17, 0x01},
        {"[NormColor] 0x1e\r\n[FlagColor] 123\r\n", 0x1E, 0x23},
        {"[NormColor]\n1f\n", 0x07, 0x01},       // the number belongs on the keyword's line
        {"[NormColor] zz\n[FlagColor] 4", 0x07, 0x04},
        {longKey + " 1f\n[FlagColor] 0c\n", 0x07, 0x0C},
        {"[NormColor]x 1f\n", 0x07, 0x01},
    };
    for (const auto& c : cases) {
        textNorm = 0x07;
        textFlag = 0x01;
        std::ofstream(dir + "/vesk.ini", std::ios::binary) << c.text;
        readConfig((dir + "/vesk.ini").c_str());
        EXPECT_EQ(textNorm, c.norm) << c.text;
        EXPECT_EQ(textFlag, c.flag) << c.text;
    }
    textNorm = 0x07;
    readConfig((dir + "/missing.ini").c_str());
    EXPECT_EQ(textNorm, 0x07);
}

}  // namespace

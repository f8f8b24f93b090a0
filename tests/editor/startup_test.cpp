// Start-up: the command line, loading tapes into the slots, the settings
// file, and the first screen.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "editor_fixture.h"
#include "envvar.h"
#include "path.h"

namespace {

const char USAGE[] = "usage: vesk [<filename> ...]\nvesk -h for more help\n";

class StartUp : public EditorTest {
protected:
    ViewerDir path;
    const std::string& dir = path.dir;
    // The user's own settings are looked for in the scratch folder only.
    EnvVar xdg{"XDG_CONFIG_HOME", (path.dir + "/config").c_str()};
    EnvVar pager{"PAGER", nullptr};  // the user's PAGER would run before "list"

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
    long frames(int slot) { return slotView(static_cast<int16_t>(slot)).end - bufArray[slot].bufPtr; }
};

TEST_F(StartUp, OptionsDecideBeforeAnyFileIsLoaded)
{
    viewer(0);
    std::string deck = file("deck.PT", 5);
    // clang-format off
    struct { std::vector<std::string> args; int status; bool help; std::string out; } cases[] = {
        {{"-h"}, 0, true, ""},
        {{"-H"}, 0, true, ""},
        {{"-?"}, 0, true, ""},
        {{deck, "-h"}, 0, true, ""},
        {{"/H"}, 0, true, ""},
        {{"/?"}, 0, true, ""},
        {{"-x"}, 0, false, USAGE},
        {{"-"}, 0, false, USAGE},
        {{"/"}, 0, false, USAGE},
        {{"--frames"}, 0, false, USAGE},
        {{"-x", "-h"}, 0, false, USAGE},
        {{"--", "-h", "-x"}, -1, false, ""},  // two tapes named -h and -x
        {{"--version", "-h"}, 0, false, "vesk 1.0.0\n"},
        {{"--", "--version"}, -1, false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        resetEditor();
        testing::internal::CaptureStdout();
        int status = startWith(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.args[0];
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_EQ(path.seen(), c.help ? std::string(helpFile) : "") << c.args[0];
        EXPECT_EQ(bufArray[0].bufExist, c.status < 0 ? 1 : 0) << c.args[0];
    }
    // A third tape is an error: the usage text on the error stream.
    resetEditor();
    testing::internal::CaptureStderr();
    EXPECT_EQ(startWith({"a", "b", "c"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), USAGE);
    EXPECT_EQ(bufArray[0].bufExist, 0);
    // --help: the usage text and more, on the standard output.
    resetEditor();
    testing::internal::CaptureStdout();
    EXPECT_EQ(startWith({"-x", "--help"}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.compare(0, std::strlen(USAGE), USAGE), 0) << out;
    EXPECT_NE(out.find("--version"), std::string::npos) << out;
}

// The build copies vesk.hlp beside the test program, as beside vesk in
// build/bin: start-up finds it there.
TEST_F(StartUp, HelpFileBesideTheProgramGoesToTheViewer)
{
    viewer(0);
    EXPECT_EQ(startWith({"-h"}), 0);
    std::string here = dirOf(selfPath(""));
    EXPECT_EQ(std::string(helpFile), here + "vesk.hlp");
    EXPECT_EQ(path.seen(), here + "vesk.hlp");
}

// Beside the program first (a build tree, a copied program), then the
// installed share/vesk/ beside its bin/; each file is looked for by itself.
TEST_F(StartUp, DataFilesBesideTheProgramThenInShare)
{
    // clang-format off
    struct { std::vector<std::string> files; std::string hlp, ini; } cases[] = {
        {{"bin/vesk.hlp", "bin/vesk.ini", "share/vesk/vesk.hlp", "share/vesk/vesk.ini"},
         "bin/vesk.hlp", "bin/vesk.ini"},
        {{"share/vesk/vesk.hlp", "share/vesk/vesk.ini"}, "share/vesk/vesk.hlp", "share/vesk/vesk.ini"},
        {{"bin/vesk.ini", "share/vesk/vesk.hlp"}, "share/vesk/vesk.hlp", "bin/vesk.ini"},
        {{}, "", "bin/vesk.ini"},  // no help file; the settings' place stays beside
    };
    // clang-format on
    int n = 0;
    for (const auto& c : cases) {
        std::string top = dir + "/inst" + std::to_string(n++);
        for (const char* d : {"", "/bin", "/share", "/share/vesk"})
            ASSERT_EQ(::mkdir((top + d).c_str(), 0755), 0);
        for (const std::string& f : c.files)
            std::ofstream(top + "/" + f) << "x\n";
        findDataFiles((top + "/bin/").c_str());
        EXPECT_EQ(std::string(helpFile), c.hlp.empty() ? "" : top + "/" + c.hlp) << c.hlp;
        EXPECT_EQ(std::string(iniFile), top + "/" + c.ini) << c.ini;
    }
}

TEST_F(StartUp, FailingViewerFromTheCommandLine)
{
    viewer(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(startWith({"-h"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error spawning 'list' with arg '" + std::string(helpFile) + "'\n");
}

// The default settings come first, the user's own file then overrides them
// line by line: $XDG_CONFIG_HOME/vesk/vesk.ini, else ~/.config/vesk/vesk.ini.
TEST_F(StartUp, UserSettingsOverrideTheDefaults)
{
    std::string xdgDir = dir + "/config", home = dir + "/home";
    for (std::string d : {xdgDir, xdgDir + "/vesk", home, home + "/.config", home + "/.config/vesk"})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    std::ofstream(xdgDir + "/vesk/vesk.ini") << "[FlagColor] 0e\n";
    std::ofstream(home + "/.config/vesk/vesk.ini") << "[NormColor] 1f\n";
    // clang-format off
    struct { const char* xdg; uint8_t norm, flag; } cases[] = {
        {"config", 0x07, 0x0E},
        {nullptr, 0x1F, 0x01},
        {"", 0x1F, 0x01},
        {"relative/config", 0x1F, 0x01},  // only an absolute path counts
    };
    // clang-format on
    EnvVar h("HOME", home.c_str());
    for (const auto& c : cases) {
        std::string x = c.xdg && c.xdg[0] == 'c' ? dir + "/" + c.xdg : c.xdg ? c.xdg : "";
        EnvVar e("XDG_CONFIG_HOME", c.xdg ? x.c_str() : nullptr);
        resetEditor();
        textNorm = 0x07;
        textFlag = 0x01;
        EXPECT_EQ(startWith({}), -1);
        EXPECT_EQ(textNorm, c.norm) << (c.xdg ? c.xdg : "unset");
        EXPECT_EQ(textFlag, c.flag) << (c.xdg ? c.xdg : "unset");
    }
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
    // clang-format off
    struct { std::string arg; std::string path; long frames; int format; bool isNew; } cases[] = {
        {"deck", "deck.PT", 2, 1, false},
        {"low", "low.pt", 3, 1, false},
        {"text.asc", "text.asc", 4, 3, false},
        {"deck.PT", "deck.PT", 2, 1, false},
        {"new", "new.PT", 0, 1, true},      // neither NAME.PT nor NAME.pt: a new tape
        {"noext", "noext", 5, 1, false},    // no NAME.PT or NAME.pt: the file itself
        {"new.Asc", "new.Asc", 0, 3, true}, // the extension alone selects the format
    };
    // clang-format on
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
    // clang-format off
    // "@" in a message stands for the test's folder.
    struct { std::string path; int status; std::string err; long frames; } cases[] = {
        {file("full.PT", 65530), -1, "", 65530},
        {file("over.PT", 65531), 1, "@/over.PT: too large (65,531 frames; at most 65,530)\n", 0},
        {file("big.PT", 100000), 1, "@/big.PT: too large (100,000 frames; at most 65,530)\n", 0},
        {file("empty.PT", 0), -1, "", 0},
        {dir + "/dir.PT", 1, "@/dir.PT: Is a directory\n", 0},
        {"/dev/zero", 1, "/dev/zero: not a regular file\n", 0},
        {file("e\x1b[2J.PT", 65531), 1, "@/e\\x1b[2J.PT: too large (65,531 frames; at most 65,530)\n", 0},
        {file(std::string(200, 'n') + ".PT", 2), -1, "", 2},  // a long name is held whole
        {std::string(4096, '/') + "t.PT", 1, std::string(4096, '/') + "t.PT: File name too long\n", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        resetEditor();
        testing::internal::CaptureStderr();
        EXPECT_EQ(startWith({c.path}), c.status) << c.path;
        std::string err = c.err;
        if (err[0] == '@')
            err.replace(0, 1, dir);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err) << c.path;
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
    bool ok = !progDone && bufArray[0].bufPath[0] == '\0' && bufArray[0].bufFile == nullptr && end - buffer == 4 &&
              buffer[3] == 0x13 &&
              std::string(startNote) == rowName(path, 43) + " is read-only: saving asks for a name";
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
    // The one that cannot be read at all is refused naming it and why.
    EXPECT_EXIT(loadAsUser(ro, locked), testing::ExitedWithCode(0), "^" + locked + ": Permission denied\n$");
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
    // clang-format off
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
    // clang-format on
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

TEST_F(StartUp, ATapeIsNeverHandedToAProgramTheEditorStarts)
{
    // The help viewer runs while the tape is open and locked: an inherited
    // descriptor would keep the lock as long as anything the viewer left
    // running, and lock a second editor out after this one has ended.
    file("t.PT", 3);
    ASSERT_EQ(startWith({dir + "/t.PT"}), -1);
    ASSERT_NE(bufArray[0].bufFile, nullptr);
    EXPECT_TRUE(fcntl(fileno(bufArray[0].bufFile), F_GETFD) & FD_CLOEXEC);
}

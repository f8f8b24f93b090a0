// The editor in a pseudo-terminal: editing a tape, saving it on quitting,
// and the recovery files written when it is told to end.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../scratch_dir.h"
#include "ptyterm.h"

namespace {

class SaveE2e : public ::testing::Test, public ScratchDir {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        oldMask = umask(022);
    }
    void TearDown() override { umask(oldMask); }

    // Start the editor in the directory with the arguments and wait for its
    // first screen. prefix runs it through another program (setpriv).
    bool start(PtyTerm& t, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix = {},
               const std::string& vesk = std::string(TAPETOOLS_BIN) + "/vesk")
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(vesk);
        argv.insert(argv.end(), args.begin(), args.end());
        return t.start(argv, "xterm-256color", {}, dir) && firstScreen(t);
    }
    // The first screen is up: row 25 holds the banner or a notice.
    static bool firstScreen(PtyTerm& t)
    {
        return t.waitFor([&] { return t.altScreen() && t.rowText(25).find_first_not_of(' ') != std::string::npos; });
    }
    // Send the keys that enter the typing mode, then the typed keys once the
    // mode shows, and (unless stay) Escape once they are drawn; each step
    // waits for the editor, so no Escape runs into the key after it.
    void typeIn(PtyTerm& t, const std::string& enter, const std::string& typed, bool stay = false)
    {
        t.send(enter);
        ASSERT_TRUE(t.waitForText("Inserting ")) << t.screenText();
        t.send(typed);
        t.pump(150, 60);
        if (stay)
            return;
        t.send("\x1b");
        ASSERT_TRUE(t.waitFor([&] { return t.screenText().find("Inserting ") == std::string::npos; }))
            << t.screenText();
    }

    // Whether tests may run the editor as an ordinary user (nobody).
    bool asUser()
    {
        setpriv = access("/usr/bin/setpriv", X_OK) == 0 ? "/usr/bin/setpriv" : "/bin/setpriv";
        if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0)
            return false;
        // A copy of the program the other user can surely reach.
        if (bin.dir.empty() || chmod(bin.dir.c_str(), 0755) != 0)
            return false;
        return std::system(("cp " + std::string(TAPETOOLS_BIN) + "/vesk " + bin.path("vesk")).c_str()) == 0;
    }
    // Start the editor as user `uid` (nobody by default) with the groups given.
    bool startAsUser(PtyTerm& t, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     int uid = 65534, int gid = 65534, const std::string& groups = "")
    {
        std::vector<std::string> argv = {setpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                         groups.empty() ? "--clear-groups" : "--groups=" + groups, bin.path("vesk")};
        argv.insert(argv.end(), args.begin(), args.end());
        return t.start(argv, "xterm-256color", env, dir) && firstScreen(t);
    }

private:
    mode_t oldMask = 0;
    std::string setpriv;
    ScratchDir bin;
};

TEST_F(SaveE2e, EditedTapeIsSavedWithItsBackupAndTheReportStays)
{
    put("deck.PT", std::string("\x01\x02\x80", 3), 0640);
    put("deck.BAK", "older");
    PtyTerm t;
    ASSERT_TRUE(start(t, {"deck.PT"})) << t.screenText();
    typeIn(t, "i", "5");    // insert a 5 before the first frame
    typeIn(t, "zi", "-7");  // and a flagged 7 at the end
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    EXPECT_FALSE(t.altScreen());
    t.send("y");
    ASSERT_TRUE(t.waitForText("Save changes to buffer 0 (deck.PT)?")) << t.screenText();
    t.send("y");
    EXPECT_EQ(t.waitExit(), 0);
    t.pump(100, 50);
    EXPECT_NE(t.screenText().find("Wrote 5 bytes to deck.PT"), std::string::npos) << t.screenText();
    EXPECT_FALSE(t.altScreen());
    EXPECT_EQ(get("deck.PT"), std::string("\x15\x01\x02\x80\x57", 5));
    EXPECT_EQ(get("deck.BAK"), std::string("\x01\x02\x80", 3));
    EXPECT_EQ(modeOf("deck.PT"), 0640u);
}

TEST_F(SaveE2e, DecliningEveryBufferEndsTheLineAndWritesNothing)
{
    put("deck.PT", std::string("\x01\x80", 2));
    PtyTerm t;
    ASSERT_TRUE(start(t, {"deck.PT"})) << t.screenText();
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Save changes to buffer 0 (deck.PT)?")) << t.screenText();
    t.send("n");
    EXPECT_EQ(t.waitExit(), 0);
    t.pump(100, 50);
    EXPECT_EQ(t.cursorCol(), 1);  // the shell's prompt starts a line of its own
    EXPECT_EQ(get("deck.PT"), std::string("\x01\x80", 2));
    EXPECT_EQ(fileCount(), 1);  // no backup, no temporary file
}

TEST_F(SaveE2e, UnnamedBufferAsksForItsName)
{
    PtyTerm t;
    ASSERT_TRUE(start(t, {})) << t.screenText();
    typeIn(t, "0fi", "41 80 ");
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    t.send("Y");
    ASSERT_TRUE(t.waitForText("Save changes to buffer 0 (no name)?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
    t.send("fresh\r");
    EXPECT_EQ(t.waitExit(), 0);
    t.pump(100, 50);
    EXPECT_NE(t.screenText().find("Wrote 2 bytes to fresh"), std::string::npos) << t.screenText();
    EXPECT_EQ(get("fresh"), "\x41\x80");
    EXPECT_EQ(modeOf("fresh"), 0644u);
    EXPECT_EQ(get("fresh.BAK"), "<none>");
}

// Recovery when the tape's folder is read-only: the save cannot make its
// temporary file, the prompt comes again, and Enter alone puts the frames
// in $HOME, whose path is shown. Nothing beside the tape changes.
TEST_F(SaveE2e, FailedSaveInAReadOnlyFolderKeepsTheFramesInHome)
{
    if (!asUser())
        GTEST_SKIP() << "needs root and setpriv to run the editor as another user";
    put("deck.PT", "\x01\x02", 0644);
    put("deck.BAK", "older", 0644);
    ASSERT_EQ(chown(path("deck.PT").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ScratchDir home;
    ASSERT_EQ(chown(home.dir.c_str(), 65534, 65534), 0);
    PtyTerm t;
    ASSERT_TRUE(startAsUser(t, {"deck.PT"}, {"HOME=" + home.dir})) << t.screenText();
    typeIn(t, "i", "9");
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("(deck.PT)?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
    EXPECT_NE(t.screenText().find("Error opening temp file in .: Permission denied"), std::string::npos)
        << t.screenText();
    EXPECT_NE(t.screenText().find("(Enter alone: keep the frames in a recovery file)"), std::string::npos);
    t.send("\r");
    EXPECT_EQ(t.waitExit(), 1);
    t.pump(100, 50);
    EXPECT_NE(t.screenText().find("vesk: buffer 0 saved in " + home.path("deck.PT.save")), std::string::npos)
        << t.screenText();
    EXPECT_EQ(t.screenText().find("Wrote"), std::string::npos);
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.BAK"), "older");
    EXPECT_EQ(fileCount(), 2);
    EXPECT_EQ(home.get("deck.PT.save"), "\x19\x01\x02");
    EXPECT_EQ(home.modeOf("deck.PT.save"), 0644u);
}

// The name prompt is a line editor: Backspace takes back, the arrows and
// control characters are refused (the name on screen is the name saved),
// Escape cancels into a recovery file.
TEST_F(SaveE2e, NamePromptTakesOnlyTheNameAsTyped)
{
    struct {
        const char* what;
        std::string keys;
        std::string file;   // what took the frames
        std::string shown;  // the prompt's row as the user saw it
    } cases[] = {
        {"arrows, Home, a control character", "ab\x1b[D\x1b[H\x01" "c\r", "abc", "Specify file name: abc"},
        {"Backspace", "abx\x7f" "c\r", "abc", "Specify file name: abc"},
        {"Escape", "ab\x1b", "vesk.save", "Specify file name: ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f " + dir + "/*").c_str());
        PtyTerm t;
        ASSERT_TRUE(start(t, {})) << t.screenText();
        typeIn(t, "0fi", "41 80 ");
        t.send("q");
        ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
        t.send("y");
        ASSERT_TRUE(t.waitForText("(no name)?")) << t.screenText();
        t.send("y");
        ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
        t.send(c.keys);
        EXPECT_EQ(t.waitExit(), c.file == "vesk.save" ? 1 : 0);
        t.pump(100, 50);
        EXPECT_NE(t.screenText().find(c.shown + " "), std::string::npos) << t.screenText();
        EXPECT_EQ(get(c.file), "\x41\x80");
        EXPECT_EQ(fileCount(), 1);
    }
}

// A read-only tape is loaded without its name; typing its own name at the
// prompt is refused, and the frames go to another name.
TEST_F(SaveE2e, ReadOnlyTapeIsNeverReplacedThroughThePrompt)
{
    if (!asUser())
        GTEST_SKIP() << "needs root and setpriv to run the editor as another user";
    put("master.PT", "\x01\x02", 0444);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    PtyTerm t;
    ASSERT_TRUE(startAsUser(t, {"master.PT"})) << t.screenText();
    EXPECT_NE(t.rowText(25).find("master.PT is read-only"), std::string::npos) << t.screenText();
    typeIn(t, "i", "9");
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("(no name)?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
    t.send("master.PT\r");
    ASSERT_TRUE(t.waitForText("master.PT is read-only; give another name")) << t.screenText();
    t.send("./master.PT\r");
    ASSERT_TRUE(t.waitForText("./master.PT is read-only; give another name")) << t.screenText();
    t.send("copy.PT\r");
    EXPECT_EQ(t.waitExit(), 0);
    EXPECT_EQ(get("master.PT"), "\x01\x02");
    EXPECT_EQ(modeOf("master.PT"), 0444u);
    EXPECT_EQ(get("copy.PT"), "\x19\x01\x02");
    EXPECT_EQ(fileCount(), 2);  // no backup of the master, no recovery file
}

// A shared group folder: a tape of one member, saved or recovered by
// another, keeps its group and mode, so its owner can still use it; where
// the group cannot be kept, only the saving user may read the file.
TEST_F(SaveE2e, SharedGroupFolderKeepsTheGroup)
{
    if (!asUser())
        GTEST_SKIP() << "needs root and setpriv to run the editor as other users";
    const int owner = 64001, other = 64002, group = 64100;
    ASSERT_EQ(chown(dir.c_str(), 0, group), 0);
    ASSERT_EQ(chmod(dir.c_str(), 02770), 0);
    struct {
        const char* what;
        std::string groups;  // of the saving user
        bool kill;           // end with SIGTERM instead of saving
        std::string file;
        unsigned mode;
        int gid;
    } cases[] = {
        {"save by a member", std::to_string(group), false, "t.PT", 0660, group},
        {"recovery by a member", std::to_string(group), true, "t.PT.save", 0660, group},
        {"save by one outside the group", "", false, "t.PT", 0600, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f " + dir + "/*").c_str());
        put("t.PT", "\x01\x02", 0660);
        ASSERT_EQ(chown(path("t.PT").c_str(), owner, group), 0);
        if (c.groups.empty()) {
            // The outsider may write the tape itself and the folder, but
            // not give a file the group.
            ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
            ASSERT_EQ(chmod(path("t.PT").c_str(), 0666), 0);
        }
        PtyTerm t;
        ASSERT_TRUE(startAsUser(t, {"t.PT"}, {}, other, other, c.groups)) << t.screenText();
        typeIn(t, "i", "9");
        if (c.kill) {
            t.signal(SIGTERM);
        } else {
            t.send("q");
            ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
            t.send("y");
            ASSERT_TRUE(t.waitForText("(t.PT)?")) << t.screenText();
            t.send("y");
        }
        EXPECT_EQ(t.waitExit(), c.kill ? 1 : 0);
        t.pump(100, 50);
        if (c.groups.empty())
            EXPECT_NE(t.screenText().find("t.PT: the group could not be kept (Operation not permitted)"),
                      std::string::npos)
                << t.screenText();
        EXPECT_EQ(get(c.file), "\x19\x01\x02");
        EXPECT_EQ(modeOf(c.file), c.mode);
        struct stat st;
        ASSERT_EQ(stat(path(c.file).c_str(), &st), 0);
        EXPECT_EQ(static_cast<int>(st.st_gid), c.gid);
        if (!c.kill) {
            EXPECT_EQ(get("t.BAK"), "\x01\x02");
        } else {
            EXPECT_EQ(get("t.PT"), "\x01\x02");
        }
        ASSERT_EQ(chmod(dir.c_str(), 02770), 0);
    }

    // In a sticky folder the outsider cannot replace another's tape: the
    // save is refused before anything is made, and Enter keeps the frames.
    std::system(("rm -f " + dir + "/*").c_str());
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    put("t.PT", "\x01\x02", 0666);
    ASSERT_EQ(chown(path("t.PT").c_str(), owner, group), 0);
    PtyTerm t;
    ASSERT_TRUE(startAsUser(t, {"t.PT"}, {}, other, other)) << t.screenText();
    typeIn(t, "i", "9");
    t.send("q");
    ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("(t.PT)?")) << t.screenText();
    t.send("y");
    ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
    EXPECT_NE(t.screenText().find("Not saved: t.PT: Operation not permitted"), std::string::npos) << t.screenText();
    t.send("\r");
    EXPECT_EQ(t.waitExit(), 1);
    EXPECT_EQ(get("t.PT"), "\x01\x02");
    EXPECT_EQ(get("t.PT.save"), "\x19\x01\x02");
    EXPECT_EQ(fileCount(), 2);  // no second name of the tape left behind
}

TEST_F(SaveE2e, TheEndOfTheTerminalLeavesRecoveryFiles)
{
    struct {
        const char* how;
        int sig;  // 0: the terminal goes away
    } cases[] = {{"SIGHUP", SIGHUP},       {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT},
                 {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
                 {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ}, {"SIGPWR", SIGPWR},
                 {"terminal gone", 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::system(("rm -f " + dir + "/*").c_str());
        put("deck.PT", "\x01\x02");
        PtyTerm t;
        ASSERT_TRUE(start(t, {"deck.PT"})) << t.screenText();
        typeIn(t, "i", "3", true);  // still in the typing mode
        ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).compare(0, 3, "312") == 0; })) << t.screenText();
        if (c.sig)
            t.signal(c.sig);
        else
            t.closeMaster();
        EXPECT_EQ(t.waitExit(), 1);
        EXPECT_EQ(get("deck.PT"), "\x01\x02");
        EXPECT_EQ(get("deck.PT.save"), "\x13\x01\x02");
        if (c.sig) {
            t.pump(100, 50);
            EXPECT_FALSE(t.altScreen());
            EXPECT_NE(t.screenText().find("deck.PT.save"), std::string::npos) << t.screenText();
        }
    }
}

}  // namespace

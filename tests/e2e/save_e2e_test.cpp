// The editor in a pseudo-terminal: editing a tape, saving it on quitting,
// and the recovery files written when it is told to end.
#include <csignal>
#include <gtest/gtest.h>
#include <string>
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

TEST_F(SaveE2e, TheEndOfTheTerminalLeavesRecoveryFiles)
{
    struct {
        const char* how;
        int sig;  // 0: the terminal goes away
    } cases[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"terminal gone", 0}};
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

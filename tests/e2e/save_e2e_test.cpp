// The editor in a pseudo-terminal: editing a tape, saving it on quitting,
// and the recovery files written when it is told to end.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ptyterm.h"
#include "run.h"
#include "scratch.h"
#include "signals.h"

namespace {

// q, then y to "Save Changes?" and y to the one buffer's question (its name
// as shown, such as "(t.PT)?"): each answer once the editor has asked.
bool quitSaving(PtyTerm& t, const char* question)
{
    t.send("q");
    if (!t.waitForText("Save Changes?"))
        return false;
    t.send("y");
    if (!t.waitForText(question))
        return false;
    t.send("y");
    return true;
}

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
    bool start(PtyTerm& t, const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
               const std::string& vesk = progPath("vesk"))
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
        std::string exe = readFile(progPath("vesk"));
        return !exe.empty() && writeBytes(bin.path("vesk"), Bytes(exe.begin(), exe.end())) &&
               chmod(bin.path("vesk").c_str(), 0755) == 0;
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
    ASSERT_TRUE(quitSaving(t, "(deck.PT)?")) << t.screenText();
    ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
    EXPECT_NE(t.screenText().find("Error opening temp file in .: Permission denied"), std::string::npos)
        << t.screenText();
    EXPECT_NE(t.screenText().find("(Enter alone: keep the frames in a recovery file)"), std::string::npos);
    t.send("\r");
    EXPECT_EQ(t.waitExit(), 1);
    t.pump(100, 50);
    // Away from its folder it is named after the tape's whole path.
    const std::string away = wholePathName(path("deck.PT")) + ".save";
    EXPECT_NE(t.screenText().find("vesk: buffer 0 saved in " + home.dir + "/"), std::string::npos) << t.screenText();
    EXPECT_EQ(t.screenText().find("Wrote"), std::string::npos);
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.BAK"), "older");
    EXPECT_EQ(fileCount(), 2);
    EXPECT_EQ(home.get(away), "\x19\x01\x02");
    EXPECT_EQ(home.modeOf(away), 0644u);
}

// The name prompt is a line editor: Backspace takes back, the arrows and
// control characters are refused (the name on screen is the name saved),
// Escape cancels into a recovery file.
TEST_F(SaveE2e, NamePromptTakesOnlyTheNameAsTyped)
{
    // clang-format off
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
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f " + dir + "/*").c_str());
        PtyTerm t;
        ASSERT_TRUE(start(t, {})) << t.screenText();
        typeIn(t, "0fi", "41 80 ");
        ASSERT_TRUE(quitSaving(t, "(no name)?")) << t.screenText();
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
    ASSERT_TRUE(quitSaving(t, "(no name)?")) << t.screenText();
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
            ASSERT_TRUE(quitSaving(t, "(t.PT)?")) << t.screenText();
        }
        EXPECT_EQ(t.waitExit(), c.kill ? 1 : 0);
        t.pump(100, 50);
        if (c.groups.empty()) {
            EXPECT_NE(t.screenText().find("t.PT: the group could not be kept (Operation not permitted)"),
                      std::string::npos)
                << t.screenText();
        }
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

    // Two members on one tape: the second editor opens it read-only.
    std::system(("rm -f " + dir + "/*").c_str());
    put("t.PT", "\x01\x02", 0660);
    ASSERT_EQ(chown(path("t.PT").c_str(), owner, group), 0);
    {
        PtyTerm a, b;
        ASSERT_TRUE(startAsUser(a, {"t.PT"}, {}, owner, group)) << a.screenText();
        typeIn(a, "i", "9");
        ASSERT_TRUE(a.waitFor([&] { return get("t.PT.save") == "\x19\x01\x02"; }, 3000));
        ASSERT_TRUE(startAsUser(b, {"t.PT"}, {}, other, other, std::to_string(group))) << b.screenText();
        EXPECT_NE(b.rowText(25).find("t.PT is open in another editor; opened read-only"), std::string::npos)
            << b.screenText();
        // The first editor's recovery file is no earlier session's.
        EXPECT_EQ(b.rowText(25).find("earlier session"), std::string::npos) << b.screenText();
        EXPECT_EQ(modeOf("t.PT.save"), 0660u);
        for (PtyTerm* p : {&a, &b}) {
            p->send("q");
            ASSERT_TRUE(p->waitForText("Save Changes?")) << p->screenText();
            p->send("n");
            EXPECT_EQ(p->waitExit(), 0);
        }
        EXPECT_EQ(get("t.PT"), "\x01\x02");
        EXPECT_EQ(fileCount(), 1);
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
    ASSERT_TRUE(quitSaving(t, "(t.PT)?")) << t.screenText();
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
    put("deck.PT", "\x01\x02");
    PtyTerm t;
    ASSERT_TRUE(start(t, {"deck.PT"})) << t.screenText();
    typeIn(t, "i", "3", true);  // still in the typing mode
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).compare(0, 3, "312") == 0; })) << t.screenText();
    t.closeMaster();
    EXPECT_EQ(t.waitExit(), 1);
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.PT.save"), "\x13\x01\x02");
}

// Every signal whose default action ends a process, sent a moment after a
// change, before the recovery file kept as the user goes is due: a request
// ends the editor as SIGTERM does (status 1), a fault by that signal itself
// after the same work; either way the change is in the recovery file, named
// on the normal screen, and the terminal's modes are back.
class SignalE2e : public SaveE2e, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2e, EndsWithTheTerminalRestoredAndTheChangeInTheRecoveryFile)
{
    const int sig = GetParam();
    put("deck.PT", "\x01\x02");
    PtyTerm t;
    ASSERT_TRUE(start(t, {"deck.PT"})) << t.screenText();
    typeIn(t, "i", "3", true);  // still in the typing mode
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(1).compare(0, 3, "312") == 0; })) << t.screenText();
    t.signal(sig);
    EXPECT_EQ(t.waitExit(), isFaultSignal(sig) ? 128 + sig : 1);
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.PT.save"), "\x13\x01\x02");
    t.pump(100, 50);
    EXPECT_FALSE(t.altScreen());
    EXPECT_TRUE(t.canonicalEcho());
    EXPECT_NE(t.screenText().find("buffer 0 saved in deck.PT.save"), std::string::npos) << t.screenText();
}

std::vector<int> everyEndingSignal()
{
    SignalList l = endingSignals(SIGNALS_ALL);
    return std::vector<int>(l.sig, l.sig + l.count);
}

std::string signalName(const ::testing::TestParamInfo<int>& info)
{
    if (info.param >= SIGRTMIN && info.param <= SIGRTMAX)
        return "RTMIN_plus_" + std::to_string(info.param - SIGRTMIN);
    const char* n = sigabbrev_np(info.param);
    return n ? n : "SIG" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Every, SignalE2e, ::testing::ValuesIn(everyEndingSignal()), signalName);

}  // namespace

namespace {

// The editor killed outright, other editors and other programs on the same
// tape: the recovery file kept as the user goes, the lock, and the question
// before a tape changed on disk is replaced.
class SessionE2e : public SaveE2e {};

TEST_F(SessionE2e, KillSixSecondsAfterAChangeLeavesTheChangedBuffer)
{
    put("t.PT", "\x01\x02");
    PtyTerm t;
    ASSERT_TRUE(start(t, {"t.PT"})) << t.screenText();
    typeIn(t, "i", "3");
    t.pump(6000);
    t.signal(SIGKILL);
    EXPECT_EQ(t.waitExit(), 128 + SIGKILL);
    EXPECT_EQ(get("t.PT"), "\x01\x02");
    EXPECT_EQ(get("t.PT.save"), "\x13\x01\x02");
    EXPECT_EQ(fileCount(), 2);  // no temporary file beside it
}

// Typing on and on, the recovery file read back again and again: each time
// it holds a whole state the buffer passed through (k digits typed before
// the tape), never a torn mix; after the kill too.
TEST_F(SessionE2e, RecoveryFileIsAlwaysWhole)
{
    const std::string tape(30000, '\x01');
    put("t.PT", tape);
    PtyTerm t;
    ASSERT_TRUE(start(t, {"t.PT"})) << t.screenText();
    t.send("i");
    ASSERT_TRUE(t.waitForText("Inserting ")) << t.screenText();
    auto isState = [&](const std::string& f) {
        if (f.size() < tape.size() || f.compare(f.size() - tape.size(), tape.size(), tape) != 0)
            return false;
        return f.find_first_not_of('\x07') == f.size() - tape.size();  // only sevens before the tape
    };
    int seen = 0;
    double until = nowMs() + 5000;
    while (nowMs() < until) {
        t.send("7");
        t.pump(20);
        std::string f = get("t.PT.save");
        if (f != "<none>") {
            EXPECT_TRUE(isState(f)) << f.size() << " bytes";
            ++seen;
        }
    }
    t.signal(SIGKILL);
    EXPECT_EQ(t.waitExit(), 128 + SIGKILL);
    std::string f = get("t.PT.save");
    EXPECT_TRUE(isState(f)) << f.size() << " bytes";
    EXPECT_GT(f.size(), tape.size() + 20);  // written while the keys went on
    EXPECT_GT(seen, 0);
    EXPECT_EQ(get("t.PT"), tape);
}

// A clean end leaves no recovery file: saving removes it, and so does
// declining the changes.
TEST_F(SessionE2e, CleanQuitLeavesNoRecoveryFile)
{
    struct {
        const char* what;
        std::string keys;  // after q, one at a time
        std::string tape;  // the tape afterwards
    } cases[] = {
        {"saved", "yy", "\x13\x01\x02"},
        {"all declined", "n", "\x01\x02"},
        {"the buffer declined", "yn", "\x01\x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f " + dir + "/*").c_str());
        put("t.PT", "\x01\x02");
        PtyTerm t;
        ASSERT_TRUE(start(t, {"t.PT"})) << t.screenText();
        typeIn(t, "i", "3");
        ASSERT_TRUE(t.waitFor([&] { return get("t.PT.save") == "\x13\x01\x02"; }, 3000));
        t.send("q");
        ASSERT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
        for (char k : c.keys) {
            t.pump(100, 50);
            t.send(std::string(1, k));
        }
        EXPECT_EQ(t.waitExit(), 0);
        EXPECT_EQ(get("t.PT"), c.tape);
        EXPECT_EQ(get("t.PT.save"), "<none>");
    }
}

// Two editors on one tape: the second opens it without its name and cannot
// replace it, not even by typing its name; the first one's save is what
// the tape holds, and the backup keeps the tape as it was before.
TEST_F(SessionE2e, SecondEditorOpensTheTapeReadOnly)
{
    put("t.PT", "\x01\x02\x13\x04\x15");
    PtyTerm a, b;
    ASSERT_TRUE(start(a, {"t.PT"})) << a.screenText();
    ASSERT_TRUE(start(b, {"t.PT"})) << b.screenText();
    EXPECT_NE(b.rowText(25).find("t.PT is open in another editor; opened read-only"), std::string::npos)
        << b.screenText();
    a.send("3d");
    a.pump(200, 50);
    ASSERT_TRUE(quitSaving(a, "(t.PT)?")) << a.screenText();
    EXPECT_EQ(a.waitExit(), 0);
    typeIn(b, "i", "67");
    ASSERT_TRUE(quitSaving(b, "(no name)?")) << b.screenText();
    ASSERT_TRUE(b.waitForText("Specify file name:")) << b.screenText();
    b.send("t.PT\r");
    ASSERT_TRUE(b.waitForText("t.PT is read-only; give another name")) << b.screenText();
    b.send("t2.PT\r");
    EXPECT_EQ(b.waitExit(), 0);
    EXPECT_EQ(get("t.PT"), "\x04\x15");
    EXPECT_EQ(get("t.BAK"), "\x01\x02\x13\x04\x15");
    EXPECT_EQ(get("t2.PT"), "\x16\x07\x01\x02\x13\x04\x15");
    EXPECT_EQ(fileCount(), 3);
}

// A tape another program wrote after the editor read it: the question, n,
// then another name. Both files hold their own frames.
TEST_F(SessionE2e, TapeChangedOnDiskIsNotReplacedUnasked)
{
    struct {
        const char* what;
        std::string answer;  // to the question
    } cases[] = {{"n", "n"}, {"Escape", "\x1b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -f " + dir + "/*").c_str());
        put("t.PT", "\x01\x02");
        PtyTerm t;
        ASSERT_TRUE(start(t, {"t.PT"})) << t.screenText();
        typeIn(t, "i", "3");
        put("new.tmp", "\x20\x20\x20");
        ASSERT_EQ(rename(path("new.tmp").c_str(), path("t.PT").c_str()), 0);
        ASSERT_TRUE(quitSaving(t, "(t.PT)?")) << t.screenText();
        ASSERT_TRUE(t.waitForText("t.PT changed on disk since it was read. Replace it? (y/n)")) << t.screenText();
        t.send(c.answer);
        ASSERT_TRUE(t.waitForText("Specify file name:")) << t.screenText();
        t.send("mine.PT\r");
        EXPECT_EQ(t.waitExit(), 0);
        EXPECT_EQ(get("t.PT"), "\x20\x20\x20");
        EXPECT_EQ(get("mine.PT"), "\x13\x01\x02");
        EXPECT_EQ(fileCount(), 2);
    }
}

// An earlier session's recovery file is named at start and left as it was;
// this session's own takes the next name.
TEST_F(SessionE2e, EarlierRecoveryFileIsNamedAndLeftAlone)
{
    put("t.PT", "\x01\x02");
    put("t.PT.save", "\x05\x05");
    PtyTerm t;
    ASSERT_TRUE(start(t, {"t.PT"})) << t.screenText();
    EXPECT_NE(t.rowText(25).find("t.PT.save: unsaved frames of an earlier session; open it with vesk t.PT.save"),
              std::string::npos)
        << t.screenText();
    typeIn(t, "i", "3");
    t.signal(SIGTERM);
    EXPECT_EQ(t.waitExit(), 1);
    EXPECT_EQ(get("t.PT.save"), "\x05\x05");
    EXPECT_EQ(get("t.PT.save.1"), "\x13\x01\x02");
    EXPECT_EQ(get("t.PT"), "\x01\x02");
}

}  // namespace

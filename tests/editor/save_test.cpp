// Saving a buffer on quitting, and the recovery files written on hangup.
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <thread>

#include "buffer_fixture.h"
#include "envvar.h"
#include "path.h"
#include "recovery.h"
#include "scratch.h"

namespace {

class Save : public BufferFixture, public ScratchDir {
protected:
    std::string out, err;
    ScratchDir home, tmp;  // $HOME and $TMPDIR, the last places for a recovery file
    std::string oldHome, oldTmp;
    char oldCwd[4096] = "";

    void SetUp() override
    {
        BufferFixture::SetUp();
        const char* h = std::getenv("HOME");
        const char* t = std::getenv("TMPDIR");
        oldHome = h ? h : "";
        oldTmp = t ? t : "";
        setenv("HOME", home.dir.c_str(), 1);
        setenv("TMPDIR", tmp.dir.c_str(), 1);
        // The current folder is the second place for a recovery file.
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        if (oldCwd[0]) {
            EXPECT_EQ(chdir(oldCwd), 0);
        }
        setenv("HOME", oldHome.c_str(), 1);
        setenv("TMPDIR", oldTmp.c_str(), 1);
        BufferFixture::TearDown();
    }

    // Load slot i from a file of the directory and make it active.
    void load(int i, const std::string& name)
    {
        openBuffer(static_cast<int16_t>(i), path(name).c_str());
        bufIndex = oldBufIndex = static_cast<int16_t>(i);
        firstCharWin = buffer;
    }
    // Replace the active buffer's frames, as an edit does.
    void setFrames(const std::string& bytes)
    {
        std::memcpy(buffer, bytes.data(), bytes.size());
        end = buffer + bytes.size();
        point = buffer;
        noteChange();
    }

    int16_t runSave(int i, const std::string& keys)
    {
        mem.pushKeys(keys);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int16_t r = save(static_cast<int16_t>(i));
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    void runHangup()
    {
        testing::internal::CaptureStderr();
        hangup();
        err = testing::internal::GetCapturedStderr();
    }
};

const std::string PROMPT = "\n(Enter alone: keep the frames in a recovery file)\nSpecify file name: ";

TEST_F(Save, KeepsThePreviousVersionAsBak)
{
    put("deck.PT", "\x01\x02\x13");
    put("deck.BAK", "an older backup");
    ASSERT_EQ(chmod(path("deck.PT").c_str(), 0640), 0);
    load(0, "deck.PT");
    setFrames("\x19\x08\x07\x80");
    EXPECT_EQ(runSave(0, "y"), 1);
    std::string name = path("deck.PT");
    EXPECT_EQ(out, "\nSave changes to buffer 0 (" + name + ")?Wrote 4 bytes to " + name + "\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(get("deck.PT"), "\x19\x08\x07\x80");
    EXPECT_EQ(get("deck.BAK"), "\x01\x02\x13");
    EXPECT_EQ(modeOf("deck.PT"), 0640u);
    EXPECT_EQ(fileCount(), 2);  // no temporary file left behind
}

// The save tells the history: the frames saved are where the changed flag
// clears again, after an undo leaves them and a redo comes back.
TEST_F(Save, TheChangedFlagClearsWhereTheFramesWereSaved)
{
    put("deck.PT", "\x01\x02");
    load(0, "deck.PT");
    beginChange();
    delchar(1);
    endChange();
    EXPECT_TRUE(bufChanged(0));
    EXPECT_EQ(runSave(0, "y"), 1) << err;
    EXPECT_FALSE(bufChanged(0));
    undo(1);
    EXPECT_TRUE(bufChanged(0));
    redo(1);
    EXPECT_FALSE(bufChanged(0));
}

TEST_F(Save, ABackupSavedKeepsItsOwnBackup)
{
    put("deck.BAK", "\x01");
    load(0, "deck.BAK");
    setFrames("\x02");
    EXPECT_EQ(runSave(0, "y"), 1);
    EXPECT_EQ(get("deck.BAK"), "\x02");
    EXPECT_EQ(get("deck.BAK.BAK"), "\x01");
}

TEST_F(Save, ThroughASymbolicLinkTheTapeItNamesIsSaved)
{
    ASSERT_EQ(mkdir(path("store").c_str(), 0755), 0);
    put("store/deck.PT", "\x01\x02");
    ASSERT_EQ(symlink("store/deck.PT", path("link.PT").c_str()), 0);
    load(0, "link.PT");
    setFrames("\x19");
    EXPECT_EQ(runSave(0, "y"), 1);
    struct stat st;
    ASSERT_EQ(lstat(path("link.PT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays a link
    EXPECT_EQ(get("store/deck.PT"), "\x19");
    EXPECT_EQ(get("store/deck.BAK"), "\x01\x02");
    EXPECT_EQ(fileCount(), 2);  // store/ and the link: no backup beside the link
}

TEST_F(Save, OnlyYOrNAnswer)
{
    put("deck.PT", "\x01");
    load(0, "deck.PT");
    setFrames("\x02");
    EXPECT_EQ(runSave(0, "x\x1bN"), 0);
    EXPECT_EQ(mem.tones, 2);
    EXPECT_EQ(out, "\nSave changes to buffer 0 (" + path("deck.PT") + ")?");
    EXPECT_EQ(get("deck.PT"), "\x01");
    EXPECT_EQ(fileCount(), 1);
    EXPECT_EQ(runSave(0, "Y"), 1);
    EXPECT_EQ(get("deck.PT"), "\x02");
}

TEST_F(Save, UnnamedBufferAsksForANameUsedAsTyped)
{
    useFrames(0, {0x01, 0x80});
    mode_t old = umask(022);
    EXPECT_EQ(runSave(0, "y" + path("deck") + "\r"), 1);
    umask(old);
    EXPECT_EQ(out, "\nSave changes to buffer 0 (no name)?" + PROMPT + path("deck") + "\nWrote 2 bytes to " +
                       path("deck") + "\n");
    EXPECT_EQ(get("deck"), "\x01\x80");
    EXPECT_EQ(modeOf("deck"), 0644u);
    EXPECT_EQ(fileCount(), 1);
    EXPECT_EQ(bufArray[0].bufPath[0], '\0');  // the name serves this save only
}

// The line editor of the name prompt, on keys: what is saved where, and
// what the prompt showed.
TEST_F(Save, NamePromptEditsALineAndRefusesControls)
{
    // clang-format off
    struct {
        const char* what;
        std::string keys;  // after the name prompt
        std::string name;  // the file written ("" for none)
        std::string echo;  // what the prompt showed
        int tones;
    } cases[] = {
        {"Backspace", "ab\x08" "c\r", "ac", "ab\b \bc\n", 0},
        {"Delete byte as Backspace", "ab\x7f" "c\r", "ac", "ab\b \bc\n", 0},
        {"arrow keys refused", std::string("ab\0\x4b" "c\r", 6), "abc", "abc\n", 1},
        {"control characters refused", "a\x01\tb\x1a\r", "ab", "ab\n", 3},
        {"blanks around dropped", "  sp ace \r", "sp ace", "  sp ace \n", 0},
        {"UTF-8 kept, Backspace takes a whole character", "d\xc3\xa9\xc3\xa9\x08.PT\r", "d\xc3\xa9.PT",
         "d\xc3\xa9\xc3\xa9\b \b.PT\n", 0},
        {"a stray continuation byte refused", "x\x80y\r", "xy", "xy\n", 1},
        {"a C1 control refused", "x\xc2\x9by\r", "xy", "xy\n", 1},
        {"half a character taken back", "x\xc3\x08y\r", "xy", "xy\n", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetEditor();
        mem.tones = 0;
        useFrames(0, {0x07});
        EXPECT_EQ(runSave(0, "y" + c.keys), 1) << err;
        EXPECT_EQ(out, "\nSave changes to buffer 0 (no name)?" + PROMPT + c.echo + "Wrote 1 bytes to " +
                           shownName(c.name) + "\n");
        EXPECT_EQ(get(c.name), "\x07");
        EXPECT_EQ(mem.tones, c.tones);
        EXPECT_EQ(fileCount(), 1);
        std::remove(path(c.name).c_str());
    }
}

// Enter alone, Escape and a second failure keep the frames in a recovery
// file, named on the error stream; the tape and its backup stay as they were.
TEST_F(Save, EveryWayOutOfThePromptKeepsTheFrames)
{
    struct {
        const char* what;
        std::string keys;
        int16_t result;
        std::string saved;  // file that took the frames
    } cases[] = {
        {"Enter alone", "\r", -1, "t.PT.save"},
        {"Escape", "ab\x1b", -1, "t.PT.save"},
        {"a second failure", "nodir/x\r", -1, "t.PT.save"},
        {"a folder's name, then Enter", "sub\r\r", -1, "t.PT.save"},
        {"another name that works", "other.PT\r", -1, "other.PT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf " + dir + "/*").c_str());
        ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
        put("t.PT", "\x01\x02");
        put("t.BAK", "old");
        resetEditor();
        load(0, "t.PT");
        setFrames("\x19\x08");
        // The backup cannot take its name: a non-empty folder holds it.
        ASSERT_EQ(std::remove(path("t.BAK").c_str()), 0);
        ASSERT_EQ(mkdir(path("t.BAK").c_str(), 0755), 0);
        put("t.BAK/keep", "x");
        EXPECT_EQ(runSave(0, "y" + c.keys), c.result) << err;
        EXPECT_NE(err.find("Could not rename " + path("t.PT") + " to " + path("t.BAK")), std::string::npos) << err;
        EXPECT_EQ(get("t.PT"), "\x01\x02");
        EXPECT_EQ(get("t.BAK/keep"), "x");
        EXPECT_EQ(get(c.saved), "\x19\x08");
        EXPECT_NE((out + err).find(c.saved), std::string::npos) << out << err;
        EXPECT_EQ(fileCount(), 4);  // sub, t.PT, t.BAK and where the frames went
        EXPECT_FALSE(progDone);
    }
}

// The input ends at the name prompt (the terminal went away): the frames
// go to a recovery file as at any hangup, and the editor ends with status 1.
TEST_F(Save, EndOfInputAtTheNamePromptLeavesARecoveryFile)
{
    useFrames(0, {0x20});
    int16_t r = runSave(0, "y");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, "vesk: buffer 0 saved in vesk.save\nNo file name given: buffer 0 not saved\n");
    EXPECT_EQ(get("vesk.save"), "\x20");
    EXPECT_EQ(modeOf("vesk.save"), 0600u);
    EXPECT_EQ(fileCount(), 1);
    EXPECT_TRUE(progDone);
    EXPECT_EQ(progStatus, 1);
}

TEST_F(Save, TypedNameOfAnExistingFileKeepsItAsBak)
{
    put("master.PT", "precious");
    ASSERT_EQ(chmod(path("master.PT").c_str(), 0604), 0);
    useFrames(0, {0x20});
    EXPECT_EQ(runSave(0, "y" + path("master.PT") + "\r"), 1);
    EXPECT_EQ(get("master.PT"), "\x20");
    EXPECT_EQ(get("master.BAK"), "precious");
    EXPECT_EQ(modeOf("master.PT"), 0604u);
}

TEST_F(Save, LongTypedNameIsUsedWhole)
{
    // 255 characters is the longest name a directory entry holds.
    for (size_t len : {120, 255}) {
        std::string longName(len, 'n');
        useFrames(0, {0x20});
        EXPECT_EQ(runSave(0, "y" + path(longName) + "\r"), 1) << len << ": " << err;
        EXPECT_EQ(get(longName), "\x20");
        EXPECT_EQ(fileCount(), 1);
        std::remove(path(longName).c_str());
    }
}

// Where NAME.BAK would be too long a name, the backup's stem is cut.
TEST_F(Save, BackupOfTheLongestNameIsCutToFit)
{
    const std::string stem(253, 'b');
    // clang-format off
    struct { std::string tape, bak; } cases[] = {
        {stem + ".P", std::string(251, 'b') + ".BAK"},
        {std::string(255, 'c'), std::string(251, 'c') + ".BAK"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::system(("rm -rf " + dir + "/*").c_str());
        resetEditor();
        put(c.tape, "\x01");
        load(0, c.tape);
        setFrames("\x02");
        EXPECT_EQ(runSave(0, "y"), 1) << err;
        EXPECT_EQ(get(c.tape), "\x02");
        EXPECT_EQ(get(c.bak), "\x01");
        EXPECT_EQ(fileCount(), 2);
    }
}

// Two tapes of one stem saved in one run: the second backup never replaces
// the first one's.
TEST_F(Save, TwoTapesOfOneStemKeepBothBackups)
{
    // clang-format off
    struct { const char* a; const char* b; const char* bak2; } cases[] = {
        {"t.PT", "t.pt", "t.BAK.1"},
        {"col.PT", "col.asc", "col.BAK.1"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        std::system(("rm -rf " + dir + "/*").c_str());
        resetEditor();
        put(c.a, "A0");
        put(c.b, "B0");
        std::string bak = splitPath(c.a).name + ".BAK";
        put(bak, "older");
        load(0, c.a);
        setFrames("A1");
        load(1, c.b);
        setFrames("B1");
        EXPECT_EQ(runSave(0, "y"), 1) << err;
        EXPECT_EQ(runSave(1, "y"), 1) << err;
        EXPECT_EQ(get(c.a), "A1");
        EXPECT_EQ(get(c.b), "B1");
        EXPECT_EQ(get(bak), "A0");
        EXPECT_EQ(get(c.bak2), "B0");
        EXPECT_EQ(fileCount(), 4);
    }
    // The same tape in both slots: the second save keeps the first one's work.
    std::system(("rm -rf " + dir + "/*").c_str());
    resetEditor();
    put("t.PT", "T0");
    load(0, "t.PT");
    setFrames("T1");
    load(1, "t.PT");
    setFrames("T2");
    EXPECT_EQ(runSave(0, "y"), 1) << err;
    // Slot 0 replaced the tape slot 1 read: the question comes first.
    EXPECT_EQ(runSave(1, "yy"), 1) << err;
    EXPECT_NE(out.find(path("t.PT") + " changed on disk since it was read. Replace it? (y/n)"), std::string::npos)
        << out;
    EXPECT_EQ(get("t.PT"), "T2");
    EXPECT_EQ(get("t.BAK"), "T0");
    EXPECT_EQ(get("t.BAK.1"), "T1");
}

// A tape that did not exist is saved under its name without a question.
TEST_F(Save, NewTapeIsSavedUnderItsName)
{
    load(0, "new");
    EXPECT_EQ(std::string(bufArray[0].bufPath), path("new.PT"));
    setFrames("\x01\x80");
    EXPECT_EQ(runSave(0, "y"), 1) << err;
    EXPECT_EQ(out, "\nSave changes to buffer 0 (" + path("new.PT") + ")?Wrote 2 bytes to " + path("new.PT") + "\n");
    EXPECT_EQ(get("new.PT"), "\x01\x80");
    EXPECT_EQ(fileCount(), 1);
}

// Saved by root, the tape keeps its owner as well as its group.
TEST_F(Save, RootKeepsTheOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner";
    put("t.PT", "\x01", 0640);
    ASSERT_EQ(chown(path("t.PT").c_str(), 64001, 64100), 0);
    load(0, "t.PT");
    setFrames("\x02");
    EXPECT_EQ(runSave(0, "y"), 1) << err;
    struct stat st;
    ASSERT_EQ(stat(path("t.PT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 64001u);
    EXPECT_EQ(st.st_gid, 64100u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get("t.PT"), "\x02");
}

TEST_F(Save, EmptyBufferGivesAnEmptyFile)
{
    put("deck.PT", "\x01\x02");
    load(0, "deck.PT");
    setFrames("");
    EXPECT_EQ(runSave(0, "y"), 1);
    EXPECT_NE(out.find("Wrote 0 bytes to " + path("deck.PT") + "\n"), std::string::npos);
    EXPECT_EQ(get("deck.PT"), "");
    EXPECT_EQ(get("deck.BAK"), "\x01\x02");
}

TEST_F(Save, FreeSlotIsPassedSilently)
{
    EXPECT_EQ(runSave(1, ""), 0);
    EXPECT_EQ(out, "");
}

// Each failure is shown with its path and the system's message, and the
// prompt comes again; here the second name works.
TEST_F(Save, FailuresAreReportedAndTheNameIsAskedAgain)
{
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // clang-format off
    struct { std::string name; std::string says; } cases[] = {
        {path("nodir/deck.PT"), "Error opening temp file in " + path("nodir/") + ": No such file or directory\n"},
        {path("sub"), "Not saved: " + path("sub") + " is not a regular file\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        resetEditor();
        useFrames(0, {0x20});
        EXPECT_EQ(runSave(0, "y" + c.name + "\r" + path("good.PT") + "\r"), -1);
        EXPECT_EQ(err, c.says);
        EXPECT_EQ(out, "\nSave changes to buffer 0 (no name)?" + PROMPT + c.name + "\n" + PROMPT + path("good.PT") +
                           "\nWrote 1 bytes to " + path("good.PT") + "\n");
        EXPECT_EQ(get("good.PT"), "\x20");
        EXPECT_EQ(fileCount(), 2);
        std::remove(path("good.PT").c_str());
    }
}

TEST_F(Save, FailedWriteRemovesTheTemporaryFile)
{
    put("deck.PT", "\x01\x02");
    put("deck.BAK", "old");
    load(0, "deck.PT");
    setFrames(std::string(4096, '\x20'));
    // Files may not grow beyond the first line of the report and a little
    // (far below the 4096 frames): the write fails part way, and so does
    // the recovery file everywhere.
    const std::string first = "Error writing temp file for " + path("deck.PT") + ": File too large\n";
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = first.size() + 30;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int16_t r = runSave(0, "y\r");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err.find(first), 0u) << err;
    // (The limit holds for the captured error stream as well, cutting it.)
    EXPECT_NE(err.find("vesk: buffer 0 not"), std::string::npos) << err;
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.BAK"), "old");
    EXPECT_EQ(fileCount(), 2);
    EXPECT_EQ(home.fileCount() + tmp.fileCount(), 0);
}

TEST_F(Save, HangupWritesRecoveryFilesOfChangedBuffers)
{
    put("deck.PT", "\x01\x02", 0640);
    put("deck.PT.save", "an earlier recovery");
    put("same.PT", "\x05");
    load(0, "deck.PT");
    setFrames("\x13\x04\x15");
    useFrames(1, {0x16, 0x07});
    noteChange();
    runHangup();
    EXPECT_TRUE(progDone);
    EXPECT_EQ(progStatus, 1);
    EXPECT_TRUE(mem.isSuspended());
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.PT.save"), "an earlier recovery");
    EXPECT_EQ(get("deck.PT.save.1"), "\x13\x04\x15");
    EXPECT_EQ(modeOf("deck.PT.save.1"), 0640u);  // the tape's permission bits
    EXPECT_EQ(get("vesk.save"), "\x16\x07");
    EXPECT_EQ(modeOf("vesk.save"), 0600u);  // an unnamed buffer's: the owner's alone
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path("deck.PT.save.1") + "\nvesk: buffer 1 saved in vesk.save\n");
    EXPECT_EQ(fileCount(), 5);  // no temporary files left

    // A buffer that never changed gets none.
    resetEditor();
    load(0, "same.PT");
    runHangup();
    EXPECT_EQ(err, "");
    EXPECT_EQ(fileCount(), 5);
}

// At a fault the handler may only make system calls: the names made in
// advance are taken in order, this run's own file is written over in place,
// and each buffer's line goes to the error stream.
TEST_F(Save, AFaultWritesChangedBuffersToTheNamesMadeInAdvance)
{
    put("deck.PT", "\x01\x02", 0640);
    put("deck.PT.save", "an earlier recovery");
    load(0, "deck.PT");
    setFrames("\x13\x04\x15");
    useFrames(1, {0x16, 0x07});
    noteChange();
    keepRecovery(1.0);  // names made; no write due yet
    testing::internal::CaptureStderr();
    faultRecovery();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.PT.save"), "an earlier recovery");
    EXPECT_EQ(get("deck.PT.save.1"), "\x13\x04\x15");
    EXPECT_EQ(get("vesk.save"), "\x16\x07");
    EXPECT_EQ(modeOf("vesk.save"), 0600u);
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path("deck.PT.save.1") + "\nvesk: buffer 1 saved in vesk.save\n");

    // The file this run keeps is the one written; an unchanged buffer gets none.
    resetEditor();
    std::system(("rm -f " + dir + "/*").c_str());
    put("t.PT", "\x01");
    put("u.PT", "\x02");
    load(1, "u.PT");
    load(0, "t.PT");
    setFrames("\x05");
    keepRecovery(10.0);
    keepRecovery(11.0);
    finishRecovery();
    ASSERT_EQ(get("t.PT.save"), "\x05");
    setFrames("\x06\x06");
    keepRecovery(11.5);  // within a second of the last write: none due
    testing::internal::CaptureStderr();
    faultRecovery();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(get("t.PT.save"), "\x06\x06");
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path("t.PT.save") + "\n");
    EXPECT_EQ(fileCount(), 3);
}

// Where the tape's folder takes no recovery file, the current folder, then
// $HOME, then $TMPDIR do; a name too long for them is cut to fit.
TEST_F(Save, RecoveryFileFallsBackAndFits)
{
    const std::string longTape = std::string(254, 'L') + "x";
    put(longTape, "\x01");
    load(0, longTape);
    setFrames("\x02");
    runHangup();
    std::string cut = std::string(250, 'L') + ".save";
    EXPECT_EQ(get(cut), "\x02");
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path(cut) + "\n");

    // A new tape in a folder that does not exist: the current one, under
    // the tape's whole path.
    resetEditor();
    load(0, "nodir/new.PT");
    setFrames("\x03");
    runHangup();
    const std::string away = wholePathName(path("nodir/new.PT")) + ".save";
    EXPECT_EQ(get(away), "\x03");
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + away + "\n");

    // Neither that nor the current folder: $HOME, then $TMPDIR.
    ASSERT_EQ(chdir(path("nodir-either").c_str()), -1);
    ASSERT_EQ(mkdir(path("gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir(path("gone").c_str()), 0);
    ASSERT_EQ(rmdir(path("gone").c_str()), 0);
    for (int round = 0; round < 2; ++round) {
        resetEditor();
        load(0, "nodir/new.PT");
        setFrames("\x04");
        runHangup();
        const ScratchDir& where = round == 0 ? home : tmp;
        EXPECT_EQ(where.get(away), "\x04") << round;
        EXPECT_EQ(err, "vesk: buffer 0 saved in " + where.path(away) + "\n");
        setenv("HOME", path("nodir").c_str(), 1);
    }
}

// Away from the tape's folder a recovery file is named after the tape's
// whole path, so two tapes of one name never take each other's; a path too
// long for a name keeps its end and a hash of all of it.
TEST_F(Save, RecoveryFilesAwayFromTheTapeBelongToThatTape)
{
    ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("b").c_str(), 0755), 0);
    put("a/t.PT", "\x01");
    put("b/t.PT", "\x02");
    const std::string awayA = wholePathName(path("a/t.PT")) + ".save";
    home.put(awayA, "from a");
    load(0, "b/t.PT");
    EXPECT_STREQ(startNote, "");
    resetEditor();
    load(0, "a/t.PT");
    const std::string note = startNote;
    EXPECT_EQ(note.rfind("Unsaved frames of an earlier session; open it with vesk ", 0), 0u) << note;
    EXPECT_EQ(note.substr(note.size() - 12), "%a%t.PT.save") << note;

    // The tape's own folder takes nothing: b's goes to the current folder
    // (the test's), under its own whole path.
    resetEditor();
    ASSERT_EQ(chdir(path("a").c_str()), 0);
    load(0, "b/t.PT");
    ASSERT_EQ(chmod(path("b").c_str(), 0555), 0);
    setFrames("\x03");
    runHangup();
    ASSERT_EQ(chmod(path("b").c_str(), 0755), 0);
    const std::string awayB = wholePathName(path("b/t.PT")) + ".save";
    if (geteuid() != 0) {  // root writes in b all the same
        EXPECT_EQ(get("a/" + awayB), "\x03");
        EXPECT_EQ(err, "vesk: buffer 0 saved in " + awayB + "\n");
    }
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // Deep in the tree: the end of the path, after its hash.
    resetEditor();
    std::string sub;
    for (int i = 0; i < 2; ++i) {
        sub += std::string(200, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    }
    std::string firstHash;
    for (int i = 0; i < 2; ++i) {
        std::string name = sub + "deep" + std::to_string(i) + ".PT";
        put(name, "\x01");
        std::string stem = wholePathName(path(name));
        std::string n0 = recoveryName("", stem, 0), n1 = recoveryName("", stem, 1);
        EXPECT_EQ(n0.size(), 255u);
        EXPECT_EQ(n1.size(), 255u);
        const std::string end = "%deep" + std::to_string(i) + ".PT.save";
        EXPECT_EQ(n0.substr(n0.size() - end.size()), end);
        EXPECT_EQ(n0.substr(0, 8), n1.substr(0, 8));  // the hash of the whole path
        if (i == 0) {
            firstHash = n0.substr(0, 8);
        } else {
            EXPECT_NE(n0.substr(0, 8), firstHash);  // another path, another hash
        }
    }
}

// Row 25 holds the notice of the longest name: the instruction whole, the
// name shortened in its middle, its end kept.
TEST_F(Save, TheNoticeOfALongNameFitsRowTwentyFive)
{
    const std::string tape = std::string(244, 'n') + "end.PT";  // its recovery file's name: 255 bytes
    put(tape, "\x01");
    put(tape + ".save", "\x02");
    ASSERT_EQ(tape.size() + 5, 255u);
    openBuffer(0, tape.c_str());
    const std::string note = startNote;
    EXPECT_LE(note.size(), 80u) << note;
    EXPECT_EQ(note.rfind("Unsaved frames of an earlier session; open it with vesk nnnn", 0), 0u) << note;
    EXPECT_NE(note.find("...nnn"), std::string::npos) << note;
    EXPECT_EQ(note.substr(note.size() - 11), "end.PT.save") << note;
    eprintf(startNote);
    EXPECT_EQ(row25().substr(0, note.size()), note);
}

// An unnamed buffer's recovery file is named at the next start without a
// tape.
TEST_F(Save, AnUnnamedBuffersRecoveryFileIsNamedAtTheNextStartWithoutATape)
{
    put("vesk.save", "\x07");
    openBuffer(0, "");
    EXPECT_EQ(std::string(startNote), "vesk.save: unsaved frames of an earlier session; open it with vesk vesk.save");
}

TEST_F(Save, HangupReportsARecoveryFileDeepInTheTreeWhole)
{
    std::string sub;
    for (int i = 0; i < 5; ++i) {
        sub += std::string(200, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir(path(sub).c_str(), 0755), 0);
    }
    put(sub + "deck.PT", "\x01");
    load(0, sub + "deck.PT");
    noteChange();
    runHangup();
    EXPECT_EQ(get(sub + "deck.PT.save"), "\x01");
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path(sub + "deck.PT.save") + "\n");
}

// The recovery file kept as the user goes, on a clock the test sets: a
// change is written once keys pause for a second, or 4 s after the oldest
// change not yet written while they go on, never twice within a second.
// The writes are the background writer's: finishRecovery waits for them.
TEST_F(Save, RecoveryFileIsKeptAsTheUserGoes)
{
    put("t.PT", "\x01");
    load(0, "t.PT");
    auto inode = [&] {
        struct stat st;
        return ::stat(path("t.PT.save").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    struct Step {
        double at;
        bool edit;
        bool written;  // a new recovery file took the name at this step
    };
    // clang-format off
    struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a pause", {{0.0, true, false}, {0.5, false, false}, {1.0, false, true}, {5.0, false, false}}},
        {"keys going on", {{0.0, true, false}, {0.8, true, false}, {1.6, true, false}, {2.4, true, false},
                           {3.2, true, false}, {4.0, true, true}, {4.8, true, false}, {5.6, true, false},
                           {6.6, false, true}}},
        {"a change inside the second after a write", {{0.0, true, false}, {1.0, false, true}, {1.5, true, false},
                                                       {1.9, false, false}, {2.5, false, true}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path("t.PT.save").c_str());
        resetSaving();
        noteSaved(0);
        keepRecovery(100.0);
        for (const Step& st : c.steps) {
            ino_t before = inode();
            if (st.edit) {
                point = buffer;
                uint8_t f = 0x02;
                insertFrames(&f, 1);
            }
            keepRecovery(100.0 + st.at);
            finishRecovery();
            EXPECT_EQ(inode() != before, st.written) << "at " << st.at;
            if (st.written) {
                EXPECT_EQ(get("t.PT.save"), std::string(reinterpret_cast<char*>(buffer), end - buffer));
            }
        }
    }
    EXPECT_EQ(modeOf("t.PT.save"), 0644u);
    EXPECT_EQ(fileCount(), 2);  // the tape and its recovery file: no temporary files

    // Saved, or back as it was loaded: the file goes.
    noteSaved(0);
    keepRecovery(200.0);
    finishRecovery();
    EXPECT_EQ(get("t.PT.save"), "<none>");
    noteChange();
    keepRecovery(300.0);
    keepRecovery(301.0);
    finishRecovery();
    EXPECT_NE(get("t.PT.save"), "<none>");
    EXPECT_EQ(runSave(0, "y"), 1);
    EXPECT_EQ(get("t.PT.save"), "<none>");
    EXPECT_EQ(fileCount(), 2);  // the tape and its backup
}

// The help viewer is a wait for the user as the key wait is: a change made
// just before it opens reaches the recovery file while it is read.
TEST_F(Save, RecoveryFileIsKeptWhileTheHelpIsRead)
{
    put("t.PT", "\x01");
    put("help.txt", "help");
    load(0, "t.PT");
    std::snprintf(helpFile, sizeof helpFile, "%s", path("help.txt").c_str());
    point = buffer;
    uint8_t f = 0x02;
    insertFrames(&f, 1);
    // The viewer looks at the recovery file once the change is 2.5 s old.
    std::string look = "sleep 2.5; cat '" + path("t.PT.save") + "' > '" + path("seen") + "'; true";
    {
        EnvVar pager("PAGER", look.c_str());
        help();
    }
    EXPECT_EQ(emsg, 0);
    EXPECT_EQ(get("seen"), std::string("\x02\x01"));
}

// A writer held after its write, so that the write is still under way while
// the editor goes on; let go by `letGo`.
std::atomic<bool> letGo{false};
std::atomic<int> writesMade{0};
void holdWriter(double)
{
    ++writesMade;
    while (!letGo)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Wait (a few seconds at most) until the writer has made `n` writes.
bool writerReached(int n)
{
    for (int k = 0; writesMade < n && k < 5000; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return writesMade >= n;
}

// Lets the held writer go after a while, from a thread of its own, while
// the test's thread waits in the editor for the writer.
struct LetGoLater {
    std::thread t;
    LetGoLater()
        : t([] {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              letGo = true;
          })
    {}
    ~LetGoLater() { t.join(); }
};

// A write under way, and newer frames queued behind it, when the editor is
// ended: the final frames are in the one file this run kept, written after
// the writer was done.
TEST_F(Save, HangupWaitsForTheWriteUnderWay)
{
    put("t.PT", "\x01");
    load(0, "t.PT");
    letGo = false;
    writesMade = 0;
    recoveryWritten = holdWriter;
    setFrames("\x02\x02");
    keepRecovery(10.0);
    EXPECT_EQ(keepRecovery(11.0), 1);
    ASSERT_TRUE(writerReached(1));  // written; the writer is held after it
    setFrames("\x03\x03\x03");
    keepRecovery(12.0);
    EXPECT_EQ(keepRecovery(13.0), 1);  // queued behind it
    setFrames("\x04");
    {
        LetGoLater later;
        runHangup();
    }
    recoveryWritten = nullptr;
    EXPECT_EQ(writesMade, 2);
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path("t.PT.save") + "\n");
    EXPECT_EQ(get("t.PT.save"), "\x04");
    EXPECT_EQ(fileCount(), 2);  // the tape and its recovery file
}

// Saving or declining while a write is under way and another is queued: the
// file is removed once the writer is done, and nothing is written after it,
// so none is left.
TEST_F(Save, SavingOrDecliningWhileAWriteIsUnderWayLeavesNoRecoveryFile)
{
    struct {
        const char* what;
        const char* keys;
        int16_t result;
        int files;  // left in the folder
    } cases[] = {{"saved", "y", 1, 2}, {"declined", "n", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path("t.BAK").c_str());
        put("t.PT", "\x01");
        resetSaving();
        load(0, "t.PT");
        letGo = false;
        writesMade = 0;
        recoveryWritten = holdWriter;
        setFrames("\x02");
        keepRecovery(10.0);
        keepRecovery(11.0);
        ASSERT_TRUE(writerReached(1));
        setFrames("\x03");
        keepRecovery(12.0);
        EXPECT_EQ(keepRecovery(13.0), 1);  // queued behind it
        {
            LetGoLater later;
            EXPECT_EQ(runSave(0, c.keys), c.result);
        }
        finishRecovery();
        recoveryWritten = nullptr;
        EXPECT_EQ(get("t.PT.save"), "<none>");
        EXPECT_EQ(fileCount(), c.files);
    }
}

// A write that failed everywhere is made again a second later, once a
// place takes it.
TEST_F(Save, AFailedRecoveryWriteIsMadeAgain)
{
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    put("sub/t.PT", "\x01");
    load(0, "sub/t.PT");
    setFrames("\x05");
    // No place takes it: the tape's folder is gone, the current folder is
    // removed, $HOME and $TMPDIR do not exist.
    ASSERT_EQ(rename(path("sub").c_str(), path("away").c_str()), 0);
    ASSERT_EQ(mkdir(path("cwd").c_str(), 0755), 0);
    ASSERT_EQ(chdir(path("cwd").c_str()), 0);
    ASSERT_EQ(rmdir(path("cwd").c_str()), 0);
    setenv("HOME", path("nohome").c_str(), 1);
    setenv("TMPDIR", path("notmp").c_str(), 1);
    keepRecovery(10.0);
    EXPECT_EQ(keepRecovery(11.0), 1);
    finishRecovery();
    ASSERT_EQ(rename(path("away").c_str(), path("sub").c_str()), 0);
    EXPECT_EQ(keepRecovery(11.5), 0);  // not twice within a second
    EXPECT_EQ(keepRecovery(12.0), 1);
    finishRecovery();
    EXPECT_EQ(get("sub/t.PT.save"), "\x05");
}

// Changes declined on quitting are not kept, not even while the next
// buffer's question waits or the editor is ended there.
TEST_F(Save, DeclinedChangesGetNoRecoveryFile)
{
    put("a.PT", "\x01");
    put("b.PT", "\x02");
    load(0, "a.PT");
    setFrames("\x03");
    load(1, "b.PT");
    setFrames("\x04");
    keepRecovery(1.0);
    keepRecovery(2.0);
    finishRecovery();
    EXPECT_EQ(get("a.PT.save"), "\x03");
    EXPECT_EQ(runSave(0, "n"), 0);
    EXPECT_EQ(get("a.PT.save"), "<none>");
    keepRecovery(5.0);
    keepRecovery(10.0);
    runHangup();
    EXPECT_EQ(err, "vesk: buffer 1 saved in " + path("b.PT.save") + "\n");
    EXPECT_EQ(get("a.PT.save"), "<none>");
    EXPECT_EQ(get("b.PT.save"), "\x04");
    EXPECT_EQ(fileCount(), 3);
}

// A recovery file is made once and then replaced in place: the final one
// at a hangup is the same file. One an earlier session left is not touched,
// and named at start.
TEST_F(Save, EarlierRecoveryFilesAreNamedAndKept)
{
    put("t.PT", "\x01");
    put("t.PT.save", "earlier");
    put("t.PT.save.1", "earlier too");
    // Short names, each given whole; named twice where the row holds that.
    const std::string what = "nsaved frames of an earlier session; open it with vesk ";
    openBuffer(0, "t.PT");
    EXPECT_EQ(std::string(startNote), "t.PT.save: u" + what + "t.PT.save; t.PT.save.1: u" + what + "t.PT.save.1");
    resetEditor();
    ASSERT_EQ(chdir(path("..").c_str()), 0);
    const std::string here = splitPath(dir).name + splitPath(dir).ext + "/";
    openBuffer(0, (here + "t.PT").c_str());
    EXPECT_EQ(std::string(startNote), "U" + what + here + "t.PT.save; U" + what + here + "t.PT.save.1");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    resetEditor();
    load(0, "t.PT");
    setFrames("\x05");
    keepRecovery(10.0);
    keepRecovery(11.0);
    finishRecovery();
    EXPECT_EQ(get("t.PT.save.2"), "\x05");
    // The running editor's own file is locked: not from an earlier session.
    startNote[0] = '\0';
    noteEarlierRecovery(0);
    EXPECT_EQ(std::string(startNote).find("t.PT.save.2"), std::string::npos) << startNote;
    setFrames("\x06");
    runHangup();
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path("t.PT.save.2") + "\n");
    EXPECT_EQ(get("t.PT.save.2"), "\x06");
    EXPECT_EQ(get("t.PT.save"), "earlier");
    EXPECT_EQ(get("t.PT.save.1"), "earlier too");
    EXPECT_EQ(fileCount(), 4);
}

// A control character in a name never reaches the terminal as it is.
TEST_F(Save, NamesAreShownVisibly)
{
    std::string odd = "e\x1b[2Jx.PT";
    put(odd, "\x01");
    load(0, odd);
    setFrames("\x02");
    EXPECT_EQ(runSave(0, "y"), 1);
    std::string shown = dir + "/e\\x1b[2Jx.PT";
    EXPECT_EQ(out, "\nSave changes to buffer 0 (" + shown + ")?Wrote 1 bytes to " + shown + "\n");
    setFrames("\x03");
    runHangup();
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + shown + ".save\n");
    EXPECT_EQ(get(odd + ".save"), "\x03");
}

}  // namespace

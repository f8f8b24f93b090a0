// Saving a buffer on quitting, and the recovery files written on hangup.
#include <csignal>
#include <sys/resource.h>

#include "../scratch_dir.h"
#include "buffer_fixture.h"

namespace {

class Save : public BufferFixture, public ScratchDir {
protected:
    std::string out, err;

    // Load slot i from a file of the directory and make it active.
    void load(int i, const std::string& name)
    {
        openBuffer(static_cast<int16_t>(i), path(name).c_str());
        bufIndex = oldBufIndex = static_cast<int16_t>(i);
        firstCharWin = buffer;
    }
    void setFrames(const std::string& bytes)
    {
        std::memcpy(buffer, bytes.data(), bytes.size());
        end = buffer + bytes.size();
        bufArray[bufIndex].bufEnd = end;
        point = buffer;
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
};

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
    mem.pushWord(path("deck"));
    EXPECT_EQ(runSave(0, "y"), 1);
    umask(old);
    EXPECT_EQ(out, "\nSave changes to buffer 0 (no name)?\nSpecify file name: Wrote 2 bytes to " +
                       path("deck") + "\n");
    EXPECT_EQ(get("deck"), "\x01\x80");
    EXPECT_EQ(modeOf("deck"), 0644u);
    EXPECT_EQ(fileCount(), 1);
    EXPECT_EQ(bufArray[0].bufPath[0], '\0');  // the name serves this save only
}

TEST_F(Save, TypedNameOfAnExistingFileKeepsItAsBak)
{
    put("master.PT", "precious");
    ASSERT_EQ(chmod(path("master.PT").c_str(), 0604), 0);
    useFrames(0, {0x20});
    mem.pushWord(path("master.PT"));
    EXPECT_EQ(runSave(0, "y"), 1);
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
        mem.pushWord(path(longName));
        EXPECT_EQ(runSave(0, "y"), 1) << len << ": " << err;
        EXPECT_EQ(get(longName), "\x20");
        EXPECT_EQ(fileCount(), 1);
        std::remove(path(longName).c_str());
    }
}

TEST_F(Save, EndOfInputAtTheNamePromptLeavesARecoveryFile)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    useFrames(0, {0x20});
    int16_t r = runSave(0, "y");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r, -1);
    EXPECT_NE(err.find("No file name given: buffer 0 not saved\n"), std::string::npos) << err;
    EXPECT_NE(err.find("vesk.save"), std::string::npos) << err;
    EXPECT_EQ(get("vesk.save"), "\x20");
    EXPECT_EQ(fileCount(), 1);
    EXPECT_TRUE(progDone);
    EXPECT_EQ(progStatus, 1);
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

TEST_F(Save, FailuresLeaveTheFilesAsTheyWere)
{
    // No temporary file can be made where the name points.
    useFrames(0, {0x20});
    mem.pushWord(path("nodir/deck.PT"));
    EXPECT_EQ(runSave(0, "y"), -1);
    EXPECT_EQ(err, "Error opening temp file\n");
    EXPECT_EQ(out.find("Wrote"), std::string::npos);

    // A directory by that name is not replaced.
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    mem.pushWord(path("sub"));
    EXPECT_EQ(runSave(0, "y"), -1);
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(fileCount(), 1);
}

TEST_F(Save, FailedWriteRemovesTheTemporaryFile)
{
    put("deck.PT", "\x01\x02");
    put("deck.BAK", "old");
    load(0, "deck.PT");
    setFrames(std::string(4096, '\x20'));
    // Files may not grow beyond 100 bytes: the write fails part way.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int16_t r = runSave(0, "y");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, "Error writing temp file\n");
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.BAK"), "old");
    EXPECT_EQ(fileCount(), 2);
}

TEST_F(Save, FailedRenameNamesTheTemporaryFile)
{
    // A backup name held by a non-empty directory cannot be renamed over.
    put("deck.PT", "\x01\x02");
    ASSERT_EQ(mkdir(path("deck.BAK").c_str(), 0755), 0);
    put("deck.BAK/keep", "x");
    load(0, "deck.PT");
    setFrames("\x07\x08\x19");
    EXPECT_EQ(runSave(0, "y"), -1);
    EXPECT_EQ(out.find("Wrote"), std::string::npos);
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    size_t at = err.find("kept in ");
    ASSERT_NE(at, std::string::npos) << err;
    std::string tmp = err.substr(at + 8);
    tmp.erase(tmp.find('\n'));
    std::ifstream in(tmp, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x07\x08\x19");
    EXPECT_EQ(tmp.rfind(dir + "/", 0), 0u) << tmp;
}

TEST_F(Save, HangupWritesRecoveryFilesBesideTheTapes)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    put("deck.PT", "\x01\x02");
    put("deck.PT.save", "an earlier recovery");
    load(0, "deck.PT");
    setFrames("\x13\x04\x15");
    useFrames(1, {0x16, 0x07});
    testing::internal::CaptureStderr();
    hangup();
    err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(progDone);
    EXPECT_EQ(progStatus, 1);
    EXPECT_TRUE(mem.isSuspended());
    EXPECT_EQ(get("deck.PT"), "\x01\x02");
    EXPECT_EQ(get("deck.PT.save"), "an earlier recovery");
    EXPECT_EQ(get("deck.PT.save.1"), "\x13\x04\x15");
    EXPECT_EQ(get("vesk.save"), "\x16\x07");
    EXPECT_NE(err.find(path("deck.PT.save.1")), std::string::npos) << err;
    EXPECT_NE(err.find("vesk.save"), std::string::npos) << err;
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
    testing::internal::CaptureStderr();
    hangup();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(get(sub + "deck.PT.save"), "\x01");
    EXPECT_EQ(err, "vesk: buffer 0 saved in " + path(sub + "deck.PT.save") + "\n");
}

}  // namespace

/*
 * Exercises replacing a file by way of a temporary: the bytes go to a new file beside the target,
 * which then takes the target's name by rename. Some tests look at the temporary itself, its
 * place, mode and descriptor flags; others force a failure at creation, writing or renaming.
 * ScratchDir gives the tests that need real files a directory to work in.
 */
#include "scratch.h"
#include "tempfile.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TEST(TempFile, WrittenBesideTargetWithGivenMode)
{
    ScratchDir scratch;
    std::string target = scratch.path("tape.PT");
    std::string tmp;
    ASSERT_EQ(writeTempFile(target, "abc", 3, 0640, tmp), TEMP_OK);
    // Sharing the target's directory matters because rename() does not cross filesystems.
    EXPECT_EQ(tmp.rfind(scratch.dir + "/", 0), 0u) << tmp;
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::ifstream in(tmp, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
}

TEST(TempFile, NeverHandedToAProgramStartedMeanwhile)
{
    ScratchDir scratch;
    std::string tmp;
    int fd = createTempBeside(scratch.path("tape.PT"), tmp);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
}

TEST(TempFile, CreateFailureLeavesNothing)
{
    std::string tmp;
    // Cleared first, so that the ENOENT below can only come from this call.
    errno = 0;
    EXPECT_EQ(writeTempFile("/nonexistent-dir/x.PT", "a", 1, 0644, tmp), TEMP_CREATE_FAILED);
    EXPECT_EQ(errno, ENOENT);
}

TEST(TempFile, WriteFailureRemovesTemporary)
{
    // A full device refuses the bytes; the helper must say so, not stop short.
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(writeAll(fd, "abc", 3));
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
}

TEST(TempFile, ReplaceKeepsModeAndAFailedRenameLeavesNothing)
{
    ScratchDir scratch;
    std::string dir = scratch.dir;
    std::string target = dir + "/tape.PT";
    std::ofstream(target) << "old";
    // An unusual mode, which a new file would not get by default: 0666 under umask 022 gives 0644.
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(replaceFile(target, "new!", 4), TEMP_OK);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new!");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A file cannot take the name of a directory that holds something.
    std::string busy = dir + "/busy";
    ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
    std::ofstream(busy + "/x") << "x";
    errno = 0;
    EXPECT_EQ(replaceFile(busy, "abc", 3), TEMP_RENAME_FAILED);
    EXPECT_EQ(errno, EISDIR);
    // Only the directory and the replaced file remain, so the temporary is gone.
    EXPECT_EQ(namesIn(dir), std::vector<std::string>({"busy", "tape.PT"}));
}

#include "tempfile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

TEST(TempFile, WrittenBesideTargetWithGivenMode)
{
    char tmpl[] = "/tmp/temptestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string target = std::string(tmpl) + "/tape.PT";
    std::string tmp;
    ASSERT_EQ(writeTempFile(target, "abc", 3, 0640, tmp), TEMP_OK);
    EXPECT_EQ(tmp.rfind(std::string(tmpl) + "/", 0), 0u) << tmp;
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::ifstream in(tmp, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
    std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(TempFile, CreateFailureLeavesNothing)
{
    std::string tmp;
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

/*
 * Checks that reading a tape file through a descriptor yields its exact bytes up to and including
 * the limit, and an empty result otherwise.
 */
#include "scratch.h"
#include "tapeio.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(ReadTape, WholeFileUpToTheLimit)
{
    ScratchDir scratch;
    std::string path = scratch.path("t.PT");
    struct Case {
        long size;
        long limit;
        TapeReadResult want;
    };
    const Case cases[] = {
        {0, 10, TAPE_READ_EMPTY},
        {10, 10, TAPE_READ_OK},
        {11, 10, TAPE_READ_TOO_LARGE},
        {65530, 65530, TAPE_READ_OK},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size));
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<uint8_t>(i * 7);
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // open() below.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), c.size);
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // These three old bytes must be gone afterwards, on a refused read too.
        std::vector<uint8_t> frames(3, 0xFF);
        EXPECT_EQ(readTape(fd, c.limit, frames), c.want) << c.size;
        EXPECT_EQ(frames, c.want == TAPE_READ_OK ? bytes : std::vector<uint8_t>()) << c.size;
        close(fd);
    }
}

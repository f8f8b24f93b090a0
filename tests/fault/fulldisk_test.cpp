// Real full disks: a tiny file system mounted for the test (when the machine
// lets us mount one), and /dev/full as a converter's output.
#include "program_test.h"

#include <sys/mount.h>

namespace {

class FullDisk : public ProgramTest {
protected:
    std::string mnt;
    bool mounted = false;

    // Mount a file system of `kb` kilobytes on dir/disk; false when not allowed.
    bool mountTiny(int kb)
    {
        mnt = at("disk");
        if (::mkdir(mnt.c_str(), 0777) != 0)
            return false;
        std::string opts = "size=" + std::to_string(kb) + "k,mode=0777";
        mounted = ::mount("tapetools", mnt.c_str(), "tmpfs", 0, opts.c_str()) == 0;
        return mounted;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(mnt.c_str(), MNT_DETACH);
    }
    // Fill the file system until not one more byte fits.
    void fill() { fillUp(mnt + "/filler"); }
};

TEST_F(FullDisk, FendleOnAFullDiskKeepsTheTape)
{
    if (!mountTiny(64))
        GTEST_SKIP() << (::geteuid() != 0 ? "needs root to mount a small file system"
                                          : "cannot mount a small file system here");
    Bytes tape(20000, 0x61);
    tape[0] = 0x7F;
    writeBytes(mnt + "/t.PT", tape);
    fill();
    RunResult r = run("fendle", {"disk/t.PT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk/t.PT: short write: No space left on device\n");
    EXPECT_EQ(readBytes(mnt + "/t.PT"), tape);
    EXPECT_EQ(listing(), "disk ");
    EXPECT_EQ(listingOf(mnt), "filler t.PT ") << "no temporary file left";

    // With room again the same run succeeds.
    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    r = run("fendle", {"disk/t.PT"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readBytes(mnt + "/t.PT"), Bytes(tape.begin() + 1, tape.end()));
}

// A dump that no longer fits is not written: an earlier dump stays whole.
TEST_F(FullDisk, BrascoOnAFullDiskKeepsTheEarlierDump)
{
    if (!mountTiny(64))
        GTEST_SKIP() << "cannot mount a small file system here";
    const Bytes tape(10000, 0x61), old = {'6', '2', ' '};
    writeBytes(mnt + "/t.PT", tape);
    writeBytes(mnt + "/t.HEX", old);
    fill();
    RunResult r = run("brasco", {"disk/t"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk/t.HEX: No space left on device\n");
    EXPECT_EQ(readBytes(mnt + "/t.HEX"), old);
    EXPECT_EQ(listingOf(mnt), "filler t.HEX t.PT ") << "no temporary file left";

    // With room again the same run replaces it.
    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    r = run("brasco", {"disk/t"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line;
    for (int i = 0; i < 20; ++i)
        line += "61 ";
    line += "\n";
    std::string dump;
    for (int i = 0; i < 500; ++i)
        dump += line;
    EXPECT_EQ(readFile(mnt + "/t.HEX"), dump);
}

// The editor's save (its command loop on the memory console, see
// save_driver): a tape that no longer fits is not saved, and the tape and its
// backup stay as they were.
TEST_F(FullDisk, EditorSaveOnAFullDiskKeepsTheTape)
{
    if (!mountTiny(64))
        GTEST_SKIP() << (::geteuid() != 0 ? "needs root to mount a small file system"
                                          : "cannot mount a small file system here");
    Bytes tape(20000, 0x61), bak = {0x62};
    tape[0] = 0x7F;
    writeBytes(mnt + "/t.PT", tape);
    writeBytes(mnt + "/t.BAK", bak);
    fill();
    Command s = command(SAVE_DRIVER, {"t.PT", "dqyy"});
    s.dir = mnt;
    RunResult r = runProgram(s);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Error writing temp file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Wrote "), std::string::npos) << r.out;
    EXPECT_EQ(readBytes(mnt + "/t.PT"), tape);
    EXPECT_EQ(readBytes(mnt + "/t.BAK"), bak);
    EXPECT_EQ(listingOf(mnt), "filler t.BAK t.PT ") << "no temporary file left";
}

TEST_F(FullDisk, ConvertersReportAFailedWrite)
{
    writeBytes(at("in.crd"),
               Bytes({'$', 'C', 'O', 'L', 'U', 'M', 'N', '_', 'B', 'I', 'N', 'A', 'R', 'Y', '\n', 'd', '@', '\n'}));
    writeBytes(at("in.asc"), Bytes({'A', ';', 'B', '\n'}));
    writeBytes(at("in.pt"), Bytes({0x61, 0x80, 0x62}));
    struct Case {
        const char* prog;
        const char* in;
    };
    for (const Case& c :
         {Case{"korvel", "in.crd"}, Case{"zandle", "in.asc"}, Case{"dovrin", "in.pt"}, Case{"miltra", "in.asc"}}) {
        RunResult r = run(c.prog, {c.in, "/dev/full"});
        EXPECT_EQ(r.status, 1) << c.prog;
        EXPECT_NE(r.err.find("Cannot write output file - /dev/full"), std::string::npos) << c.prog << ": " << r.err;
        EXPECT_EQ(r.out.find("Conversion complete."), std::string::npos) << c.prog;
    }
}

}  // namespace

// The converters with each file-system call along a run failing in turn, and
// on a real full disk: an earlier output is either as it was or completely
// replaced, no temporary file is left beside it, and the status and messages
// tell which.
#include "faultrun.h"

#include <sys/mount.h>

namespace {

// A converter run: its input, the bytes it writes, the old output's bytes.
struct ConvRun {
    const char* prog;
    const char* in;
    std::string inBytes;
    std::string outBytes;
};

const std::string OLD_OUTPUT = "an earlier output\r\n";

const ConvRun RUNS[] = {
    {"korvel", "in.crd", "$COLUMN_BINARY\r\nd@" + std::string(158, '@') + "\r\n$END\r\n",
     "A" + std::string(79, ' ') + "\r\n"},
    {"korvel", "in.bin", std::string("\x00\x90", 2) + std::string(158, '\0'), "A" + std::string(79, ' ') + "\r\n"},
    {"zandle", "in.asc", "A\r\n", "$COLUMN_BINARY\r\nd@" + std::string(158, '@') + "\r\n$END\r\n"},
    {"dovrin", "in.pt", "\x7F\x61\x80\x62", "A;B\r\n"},
    {"miltra", "in.asc", "A;B\r\n", "\x61\x80\x62"},
};

class ConverterFaults : public FaultDir {
protected:
    void prepare(const ConvRun& c)
    {
        writeBytes(at(c.in), Bytes(c.inBytes.begin(), c.inBytes.end()));
        writeBytes(at("out"), Bytes(OLD_OUTPUT.begin(), OLD_OUTPUT.end()));
        ASSERT_EQ(::chmod(at("out").c_str(), 0640), 0);
    }
};

TEST_F(ConverterFaults, EveryFailingCallKeepsTheOldOutputOrReplacesItWhole)
{
    for (const ConvRun& c : RUNS) {
        prepare(c);
        std::vector<std::string> args = {c.in, "out"};
        std::vector<FaultCall> calls = countCalls(c.prog, args);
        ASSERT_EQ(readFile(at("out")), c.outBytes) << c.prog;
        EXPECT_EQ(opsOf(calls), "open write fsync close rename") << c.prog;
        std::vector<bool> must = mustReport(calls);

        for (size_t i = 0; i < calls.size(); ++i) {
            for (const char* err : FAULT_ERRNOS) {
                std::string what = std::string(c.prog) + " " + c.in + ": " + std::to_string(calls[i].n) + " " +
                                   calls[i].op + calls[i].what + " fails with " + err;
                prepare(c);
                RunResult r = run(c.prog, args, faultEnv(calls[i].n, err));
                EXPECT_EQ(listing(), std::string(c.in) + " out ") << what << ": a file left behind";
                struct stat st;
                ASSERT_EQ(::stat(at("out").c_str(), &st), 0) << what;
                EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
                if (r.status == 0) {
                    EXPECT_EQ(readFile(at("out")), c.outBytes) << what;
                    EXPECT_EQ(r.err, "") << what;
                } else {
                    EXPECT_EQ(r.status, 1) << what;
                    EXPECT_EQ(readFile(at("out")), OLD_OUTPUT) << what;
                    EXPECT_NE(r.err, "") << what << ": failure without a message";
                    EXPECT_EQ(r.out.find("Conversion complete."), std::string::npos) << what;
                }
                if (must[i]) {
                    EXPECT_EQ(r.status, 1) << what << ": failure reported as success";
                }
            }
        }
        ::unlink(at(c.in).c_str());
    }
}

// A tiny file system filled up: the output that no longer fits is not
// replaced, and nothing is left on the disk but what was there.
TEST_F(ConverterFaults, AFullDiskKeepsTheOldOutput)
{
    std::string mnt = at("disk");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0777), 0);
    if (::mount("tapetools", mnt.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    // Inputs that give more output than the disk has room for.
    std::string tape(40000, '\x61'), text;
    for (int i = 0; i < 500; ++i)
        text += std::string(80, 'A') + "\r\n";
    std::string cards = "$COLUMN_BINARY\r\n";
    for (int i = 0; i < 300; ++i)
        cards += std::string(160, '@') + "\r\n";
    writeBytes(at("t.pt"), Bytes(tape.begin(), tape.end()));
    writeBytes(at("t.asc"), Bytes(text.begin(), text.end()));
    writeBytes(at("t.crd"), Bytes(cards.begin(), cards.end()));
    writeBytes(mnt + "/out", Bytes(OLD_OUTPUT.begin(), OLD_OUTPUT.end()));
    fillUp(mnt + "/filler");

    struct Case {
        const char* prog;
        const char* in;
    };
    for (const Case& c :
         {Case{"korvel", "t.crd"}, Case{"zandle", "t.asc"}, Case{"dovrin", "t.pt"}, Case{"miltra", "t.asc"}}) {
        RunResult r = run(c.prog, {c.in, "disk/out"});
        EXPECT_EQ(r.status, 1) << c.prog;
        EXPECT_EQ(r.err, "Cannot write output file - disk/out: No space left on device\n") << c.prog;
        EXPECT_EQ(r.out.find("Conversion complete."), std::string::npos) << c.prog;
        EXPECT_EQ(readFile(mnt + "/out"), OLD_OUTPUT) << c.prog;
        EXPECT_EQ(listingOf(mnt), "filler out ") << c.prog << ": no temporary file left";
    }
    // With room again the same run succeeds.
    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    RunResult r = run("dovrin", {"t.pt", "disk/out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(mnt + "/out").size(), 40000u + 2 * 500);
    ::umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace

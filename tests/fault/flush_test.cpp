// What each program flushes to disk, counted under the fault library: a new
// output nothing old depends on is not flushed; an output that replaces an
// earlier one is flushed before its rename, and its folder is not; a tape
// (fendle, the editor's save) is flushed before the rename and its folder
// after it.
#include "faultrun.h"

namespace {

struct FlushCase {
    const char* what;
    const char* prog;
    std::vector<std::string> args;
    const char* existing;  // the file replaced, "" for a new output
    const char* flushes;   // the fsync and rename calls, in their order
};

const FlushCase CASES[] = {
    {"a new converter output", "miltra", {"in.asc", "out.pt"}, "", "rename"},
    {"a converter output replaced", "miltra", {"in.asc", "out.pt"}, "out.pt", "fsync rename"},
    {"a new dump", "brasco", {"t.PT"}, "", "rename"},
    {"a dump replaced", "brasco", {"t.PT"}, "t.HEX", "fsync rename"},
    {"a tape stripped", "fendle", {"t.PT"}, "t.PT", "fsync rename fsync"},
    // The backup is a second name renamed into place first.
    {"a tape saved", SAVE_DRIVER, {"t.PT", "dqyy"}, "t.PT", "fsync rename rename fsync"},
    {"a new tape saved", SAVE_DRIVER, {"new.PT", "qyy"}, "", "fsync rename fsync"},
};

class Flushes : public FaultDir {};

TEST_F(Flushes, OnlyWhereOldContentsAreAtStake)
{
    for (const FlushCase& c : CASES) {
        std::system(("rm -rf '" + dir + "'/* 2>/dev/null").c_str());
        writeBytes(at("in.asc"), Bytes{'A', ';', 'B', '\r', '\n'});
        writeBytes(at("t.PT"), Bytes{0x7F, 0x61, 0x80, 0x62});
        if (*c.existing && std::string(c.existing) != "t.PT")
            writeBytes(at(c.existing), Bytes{'o', 'l', 'd'});
        std::vector<FaultCall> calls = countCalls(c.prog, c.args, {"HOME=" + aside, "TMPDIR=" + aside});
        std::string seen;
        for (const FaultCall& f : calls)
            if (f.op == "fsync" || f.op == "rename")
                seen += (seen.empty() ? "" : " ") + f.op;
        EXPECT_EQ(seen, c.flushes) << c.what;
    }
}

}  // namespace

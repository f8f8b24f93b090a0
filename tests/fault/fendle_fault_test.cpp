// fendle with each file-system call along its run failing in turn: the tape
// is either as it was or completely rewritten, nothing is left beside it, and
// the status and messages tell which.
#include "faultrun.h"

namespace {

class FendleFaults : public FaultDir {};

TEST_F(FendleFaults, EveryFailingCallLeavesTheTapeWholeAndSaysSo)
{
    const Bytes tape = {0x7F, 0x7F, 0x61, 0x80, 0xFF, 0x62, 0x7F};
    const Bytes stripped = {0x61, 0x80, 0x62};
    writeBytes(at("t.PT"), tape);
    ASSERT_EQ(::chmod(at("t.PT").c_str(), 0640), 0);
    std::vector<FaultCall> calls = countCalls("fendle", "t.PT");
    ASSERT_EQ(readBytes(at("t.PT")), stripped);
    EXPECT_EQ(opsOf(calls), "open write fsync close rename");
    std::vector<bool> must = mustReport(calls);

    for (size_t i = 0; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        for (const char* err : FAULT_ERRNOS) {
            std::string what = std::to_string(c.n) + " " + c.op + c.what + " fails with " + err;
            writeBytes(at("t.PT"), tape);
            ASSERT_EQ(::chmod(at("t.PT").c_str(), 0640), 0);
            RunResult r = run("fendle", "t.PT", faultPrefix(c.n, err));
            EXPECT_EQ(listing(), "t.PT ") << what;
            struct stat st;
            ASSERT_EQ(::stat(at("t.PT").c_str(), &st), 0) << what;
            EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
            if (r.status == 0) {
                // Only a failure after the new tape took its name may pass
                // unreported (flushing the directory entry).
                EXPECT_EQ(readBytes(at("t.PT")), stripped) << what;
                EXPECT_EQ(r.out + r.err, "") << what;
            } else {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_EQ(readBytes(at("t.PT")), tape) << what;
                EXPECT_NE(r.out + r.err, "") << what << ": failure without a message";
            }
            if (must[i]) {
                EXPECT_EQ(r.status, 1) << what << ": failure reported as success";
            }
        }
    }
}

}  // namespace

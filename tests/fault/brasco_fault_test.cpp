// brasco with each file-system call along its run failing in turn: an
// earlier dump is either as it was or wholly replaced, a new dump is either
// whole or not there, nothing else is left in the folder, and the status and
// messages tell which.
#include "faultrun.h"

namespace {

const Bytes TAPE = {0x61, 0x80, 0x62};
// What TAPE must dump as: two hex digits and a space for each byte, with a line break after the
// 80.
const std::string DUMP = "61 80 \n62 ";
// Differs from DUMP, so a kept dump cannot pass for a rewritten one.
const Bytes OLD_DUMP = {'6', '3', ' '};

class BrascoFaults : public FaultDir {
protected:
    // Puts the folder back to one known state, since a run may have replaced or created t.HEX.
    void prepare(bool oldDump)
    {
        writeBytes(at("t.PT"), TAPE);
        ::unlink(at("t.HEX").c_str());
        if (oldDump) {
            writeBytes(at("t.HEX"), OLD_DUMP);
            // Set explicitly so that the umask has no say; the replacement must carry the same
            // mode.
            ASSERT_EQ(::chmod(at("t.HEX").c_str(), 0640), 0);
        }
    }
};

TEST_F(BrascoFaults, EveryFailingCallKeepsTheOldDumpOrWritesItWhole)
{
    for (bool oldDump : {true, false}) {
        const std::string setup = oldDump ? "over an earlier dump" : "a new dump";
        prepare(oldDump);
        std::vector<FaultCall> calls = countCalls("brasco", {"t"});
        ASSERT_EQ(readFile(at("t.HEX")), DUMP) << setup;
        // A new dump is not flushed: nothing old is at stake.
        EXPECT_EQ(opsOf(calls), oldDump ? "open write fsync close rename" : "open write close rename") << setup;
        std::vector<bool> must = mustReport(calls);

        for (size_t i = 0; i < calls.size(); ++i) {
            for (const char* err : FAULT_ERRNOS) {
                std::string what = setup + ": " + std::to_string(calls[i].n) + " " + calls[i].op + calls[i].what +
                                   " fails with " + err;
                prepare(oldDump);
                RunResult r = run("brasco", {"t"}, faultEnv(calls[i].n, err));
                EXPECT_EQ(r.out, "") << what;
                EXPECT_EQ(readBytes(at("t.PT")), TAPE) << what;
                struct stat st;
                if (r.status == 0) {
                    EXPECT_EQ(r.err, "") << what;
                    EXPECT_EQ(listing(), "t.HEX t.PT ") << what;
                    EXPECT_EQ(readFile(at("t.HEX")), DUMP) << what;
                } else {
                    EXPECT_EQ(r.status, 1) << what;
                    EXPECT_NE(r.err, "") << what << ": failure without a message";
                    EXPECT_EQ(listing(), oldDump ? "t.HEX t.PT " : "t.PT ") << what << ": a file left behind";
                    if (oldDump) {
                        EXPECT_EQ(readBytes(at("t.HEX")), OLD_DUMP) << what;
                    }
                }
                if (oldDump && ::stat(at("t.HEX").c_str(), &st) == 0) {
                    EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
                }
                if (must[i]) {
                    EXPECT_EQ(r.status, 1) << what << ": failure reported as success";
                }
            }
        }
    }
}

}  // namespace

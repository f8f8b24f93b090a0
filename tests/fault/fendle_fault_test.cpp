// fendle with each file-system call along its run failing in turn, on both
// of its ways: through a temporary file beside the tape, and rewriting the
// tape in place through a copy. Afterwards the tape is either as it was or
// completely rewritten, or the message names the copy that holds it as it
// was; nothing else is left in either folder, and the status and messages
// tell which.
#include "faultrun.h"

namespace {

const Bytes TAPE = {0x7F, 0x7F, 0x61, 0x80, 0xFF, 0x62, 0x7F};
const Bytes STRIPPED = {0x61, 0x80, 0x62};

class FendleFaults : public FaultDir {
protected:
    std::string tmp;  // $TMPDIR, where the copy goes; its calls are counted too

    void SetUp() override
    {
        FaultDir::SetUp();
        tmp = realDir + "/tmp";
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    }

    void freshTape()
    {
        writeBytes(at("t.PT"), TAPE);
        ASSERT_EQ(::chmod(at("t.PT").c_str(), 0640), 0);
    }

    // Check one run's outcome; `what` names the failing calls.
    void checkRun(const RunResult& r, bool mustFail, const std::string& what)
    {
        struct stat st;
        ASSERT_EQ(::stat(at("t.PT").c_str(), &st), 0) << what;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
        EXPECT_EQ(listing(), "t.PT tmp ") << what;
        std::vector<std::string> left = namesIn(tmp);
        std::string copy;
        for (const std::string& n : left)
            copy += (copy.empty() ? "" : "\n") + tmp + "/" + n;
        if (r.status == 0) {
            EXPECT_EQ(readBytes(at("t.PT")), STRIPPED) << what;
            EXPECT_EQ(r.out + r.err, "") << what;
            EXPECT_EQ(copy, "") << what << ": the copy is left";
        } else {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_NE(r.err, "") << what << ": failure without a message";
            EXPECT_EQ(r.out, "") << what;
            if (copy.empty()) {
                EXPECT_EQ(readBytes(at("t.PT")), TAPE) << what;
            } else {
                // The tape may be half rewritten: the copy holds it whole.
                EXPECT_NE(r.err.find(copy), std::string::npos) << what << ": " << r.err;
                EXPECT_EQ(readBytes(copy), TAPE) << what;
                ::unlink(copy.c_str());
            }
        }
        if (mustFail) {
            EXPECT_EQ(r.status, 1) << what << ": failure reported as success";
        }
    }
};

TEST_F(FendleFaults, EveryFailingCallThroughATemporaryFile)
{
    freshTape();
    std::vector<FaultCall> calls = countCalls("fendle", {"t.PT"}, {"TMPDIR=" + tmp});
    ASSERT_EQ(readBytes(at("t.PT")), STRIPPED);
    EXPECT_EQ(opsOf(calls), "open write fsync close rename");
    std::vector<bool> must = mustReport(calls);

    for (size_t i = 0; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        for (const char* err : FAULT_ERRNOS) {
            // No temporary file, or a rename that may not replace the tape:
            // the tape is then rewritten in place instead.
            bool fallsBack = (c.op == "open" && c.what.find("mkostemp") != std::string::npos) ||
                             (c.op == "rename" && std::string(err) == "EACCES");
            std::string what = std::to_string(c.n) + " " + c.op + c.what + " fails with " + err;
            freshTape();
            RunResult r = run("fendle", {"t.PT"}, withEnv(faultEnv(c.n, err), {"TMPDIR=" + tmp}));
            checkRun(r, must[i] && !fallsBack, what);
        }
    }
}

TEST_F(FendleFaults, EveryFailingCallRewritingInPlace)
{
    // The temporary file beside the tape is refused, so every run takes the
    // other way; then each of its calls fails in turn as well.
    freshTape();
    std::vector<FaultCall> first = countCalls("fendle", {"t.PT"});
    ASSERT_GE(first.size(), 2u);
    ASSERT_NE(first[1].what.find("mkostemp"), std::string::npos) << first[1].what;
    const std::string refuse = std::to_string(first[1].n);

    freshTape();
    std::vector<FaultCall> calls =
        countCalls("fendle", {"t.PT"}, {"FAULT_N=" + refuse, "FAULT_ERRNO=EACCES", "TMPDIR=" + tmp});
    ASSERT_EQ(readBytes(at("t.PT")), STRIPPED);
    EXPECT_EQ(opsOf(calls), "open write fsync close unlink");

    std::vector<std::string> written;  // descriptors written since they were opened
    for (const FaultCall& c : calls) {
        if (c.n <= first[1].n)
            continue;
        std::string fd = c.what.substr(c.what.rfind(' ') + 1);
        // Only closing the copy after reading it back cannot lose anything.
        bool mustFail = true;
        if (c.op == "write" && std::find(written.begin(), written.end(), fd) == written.end())
            written.push_back(fd);
        if (c.op == "close") {
            auto it = std::find(written.begin(), written.end(), fd);
            mustFail = it != written.end();
            if (mustFail)
                written.erase(it);
        }
        for (const char* err : FAULT_ERRNOS) {
            std::string what = std::to_string(c.n) + " " + c.op + c.what + " fails with " + err;
            freshTape();
            RunResult r =
                run("fendle", {"t.PT"},
                    withEnv(faultEnv(0, err), {"FAULT_N=" + refuse + "," + std::to_string(c.n), "TMPDIR=" + tmp}));
            checkRun(r, mustFail, what);
        }
    }
}

}  // namespace

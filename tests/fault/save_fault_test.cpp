// The editor's save with each file-system call along it failing in turn. The
// editor's command loop runs on the memory console (save_driver): it loads a
// tape, a frame is deleted, and the quit dialogue is answered y, y. Afterwards the tape's name holds either
// the tape as it was or the edited one, complete; the backup holds the
// previous version when the save went through; a failure is reported and
// ends the editor with status 1.
#include "faultrun.h"
#include "ptyterm.h"

namespace {

class SaveFaults : public FaultDir {
protected:
    struct Outcome {
        int status;
        std::string screen;  // what the editor wrote on the normal screen
    };

    // $HOME and $TMPDIR, the last places for a recovery file: outside the
    // folder whose calls fail.
    std::string home() const { return aside + "/home"; }

    // Edit t.PT (delete its first frame) and quit with saving. After a
    // failure the name prompt sees the end of the input.
    Outcome editAndSave(const std::vector<std::string>& faultSettings)
    {
        ::mkdir(home().c_str(), 0755);
        RunResult r =
            run(SAVE_DRIVER, {"t.PT", "dqyy"}, withEnv({"HOME=" + home(), "TMPDIR=" + home()}, faultSettings));
        return Outcome{r.status, r.out + r.err};
    }
    // The recovery files the report names, with their contents.
    std::vector<std::pair<std::string, Bytes>> recovered(const std::string& screen) const
    {
        std::vector<std::pair<std::string, Bytes>> files;
        const std::string mark = " saved in ";
        for (size_t pos = screen.find(mark); pos != std::string::npos; pos = screen.find(mark, pos + 1)) {
            std::string name = screen.substr(pos + mark.size());
            name.erase(name.find_first_of("\n\r"));
            name.erase(name.find_last_not_of(' ') + 1);  // a terminal row's blanks
            std::string full = name[0] == '/' ? name : at(name);
            files.push_back({full, readBytes(full)});
        }
        return files;
    }

    // Files in the scratch directory other than the tape and its backup.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> s;
        std::istringstream in(listing());
        std::string f;
        while (in >> f)
            if (f != "t.PT" && f != "t.BAK")
                s.push_back(f);
        return s;
    }
};

TEST_F(SaveFaults, EveryFailingCallKeepsATapeUnderItsName)
{
    const Bytes before = {0x01, 0x02, 0x80, 0x13, 0x80};  // the previous backup
    const Bytes tape = {0x61, 0x62, 0x80, 0x73, 0x80};
    const Bytes edited(tape.begin() + 1, tape.end());

    auto reset = [&] {
        std::system(("rm -f '" + dir + "'/* '" + dir + "'/.t* 2>/dev/null").c_str());
        writeBytes(at("t.PT"), tape);
        writeBytes(at("t.BAK"), before);
        ::chmod(at("t.PT").c_str(), 0640);
    };

    reset();
    std::string log = aside + "/calls";
    Outcome o = editAndSave(faultEnv(0, "EIO", log));
    ASSERT_EQ(o.status, 0) << o.screen;
    ASSERT_EQ(readBytes(at("t.PT")), edited);
    std::vector<FaultCall> calls = parseCalls(readFile(log));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(opsOf(calls), "open write fsync close link rename");
    // The tape opened at start-up is not part of saving: when that open
    // fails the editor holds the frames without a name and asks for one.
    size_t firstSaveCall = 0;
    while (firstSaveCall < calls.size() && calls[firstSaveCall].what.find("mkostemp") == std::string::npos)
        ++firstSaveCall;
    std::vector<bool> must = mustReport(calls, firstSaveCall);

    for (size_t i = 0; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        for (const char* err : FAULT_ERRNOS) {
            std::string what = std::to_string(c.n) + " " + c.op + c.what + " fails with " + err;
            reset();
            o = editAndSave(faultEnv(c.n, err));
            Bytes now = readBytes(at("t.PT"));
            struct stat st;
            bool named = ::stat(at("t.PT").c_str(), &st) == 0;
            EXPECT_TRUE(named) << what << ": no tape under its name\n" << o.screen;
            EXPECT_TRUE(now == tape || now == edited) << what;
            if (named) {
                EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
            }
            if (o.status == 0) {
                EXPECT_EQ(now, edited) << what;
                EXPECT_EQ(readBytes(at("t.BAK")), tape) << what;
                EXPECT_NE(o.screen.find("Wrote 4 bytes to t.PT"), std::string::npos) << what;
                EXPECT_TRUE(strays().empty()) << what << ": " << listing();
            } else {
                EXPECT_EQ(o.status, 1) << what << "\n" << o.screen;
                EXPECT_EQ(o.screen.find("Wrote "), std::string::npos) << what;
                // What is left: the tape as it was, its backup as it was
                // (or the tape itself), and at most a temporary file that
                // holds the edited frames and is named in the report.
                EXPECT_EQ(now, tape) << what;
                Bytes bak = readBytes(at("t.BAK"));
                EXPECT_TRUE(bak == before || bak == tape) << what;
                for (const std::string& s : strays()) {
                    EXPECT_EQ(readBytes(at(s)), edited) << what << ": " << s;
                    EXPECT_NE(o.screen.find(s), std::string::npos) << what << ": " << s << " not reported";
                }
                // The edited frames are in a recovery file, named.
                auto rec = recovered(o.screen);
                EXPECT_EQ(rec.size(), 1u) << what << "\n" << o.screen;
                for (const auto& f : rec)
                    EXPECT_EQ(f.second, edited) << what << ": " << f.first;
            }
            if (must[i]) {
                EXPECT_EQ(o.status, 1) << what << ": failure reported as success";
            }
        }
    }
}

// A save that cannot go through (a folder holds the backup's name), then
// the end of the input at the name prompt: the recovery file is written, with
// each of its calls failing in turn. The frames always end up in a file that
// the report names (beside the tape, or else in $HOME), and the tape and the
// folder in its backup's place stay as they were.
TEST_F(SaveFaults, EveryFailingCallOfTheRecoveryStillNamesTheFrames)
{
    const Bytes tape = {0x61, 0x62, 0x80, 0x73, 0x80};
    const Bytes edited(tape.begin() + 1, tape.end());
    auto reset = [&] {
        std::system(("rm -rf '" + dir + "'/* '" + dir + "'/.t* '" + home() + "' 2>/dev/null").c_str());
        writeBytes(at("t.PT"), tape);
        ::mkdir(at("t.BAK").c_str(), 0755);
        writeBytes(at("t.BAK/keep"), {0x01});
    };
    reset();
    std::string log = aside + "/calls";
    Outcome o = editAndSave(faultEnv(0, "EIO", log));
    ASSERT_EQ(o.status, 1) << o.screen;
    ASSERT_EQ(readBytes(at("t.PT.save")), edited) << o.screen;
    std::vector<FaultCall> calls = parseCalls(readFile(log));
    // The recovery file's own calls come after the failed rename of the backup.
    size_t first = 0;
    while (first < calls.size() && calls[first].op != "rename")
        ++first;
    ++first;
    ASSERT_LT(first, calls.size());
    EXPECT_NE(opsOf(std::vector<FaultCall>(calls.begin() + first, calls.end())).find("open write fsync"),
              std::string::npos);
    for (size_t i = first; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        for (const char* err : FAULT_ERRNOS) {
            std::string what = std::to_string(c.n) + " " + c.op + c.what + " fails with " + err;
            reset();
            o = editAndSave(faultEnv(c.n, err));
            EXPECT_EQ(o.status, 1) << what;
            EXPECT_EQ(readBytes(at("t.PT")), tape) << what;
            EXPECT_EQ(readBytes(at("t.BAK/keep")), Bytes({0x01})) << what;
            EXPECT_EQ(o.screen.find("not recovered"), std::string::npos) << what << "\n" << o.screen;
            auto rec = recovered(o.screen);
            ASSERT_EQ(rec.size(), 1u) << what << "\n" << o.screen;
            EXPECT_EQ(rec[0].second, edited) << what << ": " << rec[0].first;
            // Anything else left behind (a name that could not be removed)
            // is named and holds the tape or the edited frames.
            for (const std::string& s : strays()) {
                EXPECT_NE(o.screen.find(s), std::string::npos) << what << ": " << s << " not reported";
                Bytes b = readBytes(at(s));
                EXPECT_TRUE(b == tape || b == edited) << what << ": " << s;
            }
        }
    }
}

// The program itself in a terminal, for each step of the save that writes:
// the failure stays readable on the normal screen after the editor has ended,
// no "Wrote" line claims a save, and the exit status is 1.
TEST_F(SaveFaults, InATerminalEachFailedStepIsReportedAndEndsWithStatus1)
{
    const Bytes tape = {0x61, 0x62, 0x80, 0x73, 0x80};
    auto runVesk = [&](int n, const std::string& log, std::string& screen) {
        std::system(("rm -f '" + dir + "'/* '" + dir + "'/.t* 2>/dev/null").c_str());
        writeBytes(at("t.PT"), tape);
        ::mkdir(home().c_str(), 0755);
        std::vector<std::string> env = {"HOME=" + home(),       "TMPDIR=" + home(),
                                        "FAULT_DIR=" + realDir, "FAULT_N=" + std::to_string(n),
                                        "FAULT_ERRNO=EIO",      std::string("LD_PRELOAD=") + TAPEFAULT_LIB};
        if (!log.empty())
            env.push_back("FAULT_LOG=" + log);
        // A sanitized vesk must accept the preloaded library ahead of its runtime.
        const char* a = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (a && *a ? std::string(a) + ":" : "") +
                      "verify_asan_link_order=0");
        PtyTerm t;
        EXPECT_TRUE(t.start({progPath("vesk"), "t.PT"}, "xterm-256color", env, dir));
        EXPECT_TRUE(t.waitForText("?=help")) << t.screenText();
        t.send("d");
        t.pump(100, 50);
        t.send("q");
        EXPECT_TRUE(t.waitForText("Save Changes?")) << t.screenText();
        t.send("y");
        EXPECT_TRUE(t.waitForText("(t.PT)?")) << t.screenText();
        t.send("y");
        // After a failure the prompt comes again: Enter alone keeps the
        // frames in a recovery file.
        t.waitFor([&] { return !t.running() || t.screenText().find("Specify file name:") != std::string::npos; });
        if (t.running())
            t.send("\r");
        int status = t.waitExit(5000);
        t.pump(100, 50);
        screen = t.screenText();
        return status;
    };

    std::string log = aside + "/calls", screen;
    ASSERT_EQ(runVesk(0, log, screen), 0) << screen;
    EXPECT_NE(screen.find("Wrote 4 bytes to t.PT"), std::string::npos) << screen;
    std::vector<FaultCall> calls = parseCalls(readFile(log));
    size_t firstSaveCall = 0;
    while (firstSaveCall < calls.size() && calls[firstSaveCall].what.find("mkostemp") == std::string::npos)
        ++firstSaveCall;
    std::vector<bool> must = mustReport(calls, firstSaveCall);
    int runs = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const FaultCall& c = calls[i];
        if (!must[i] || c.op == "open" || c.op == "close")
            continue;
        std::string what = std::to_string(c.n) + " " + c.op + c.what;
        ++runs;
        EXPECT_EQ(runVesk(c.n, "", screen), 1) << what << "\n" << screen;
        EXPECT_EQ(screen.find("Wrote "), std::string::npos) << what << "\n" << screen;
        EXPECT_EQ(readBytes(at("t.PT")), tape) << what;
        const char* says = c.op == "write" || c.op == "fsync" ? "Error writing temp file" : "Could not rename";
        EXPECT_NE(screen.find(says), std::string::npos) << what << "\n" << screen;
        auto rec = recovered(screen);
        ASSERT_EQ(rec.size(), 1u) << what << "\n" << screen;
        EXPECT_EQ(rec[0].second, Bytes(tape.begin() + 1, tape.end())) << what;
    }
    EXPECT_GE(runs, 5);
}

// The ways a save takes where the file system lacks something, each made to
// run: a backup without hard links (the tape renamed to its backup name),
// the tape put back after that and a failed replace, and a recovery file
// placed without a no-replace rename (through a hard link, or a rename
// where no file stands). An earlier session's recovery file is never
// written over.
TEST_F(SaveFaults, EachFallbackPathKeepsEveryFrame)
{
    const Bytes before = {0x01, 0x02, 0x80};
    const Bytes tape = {0x61, 0x62, 0x80, 0x73, 0x80};
    const Bytes edited(tape.begin() + 1, tape.end());
    const Bytes earlier = {0x09};  // an earlier session's recovery file
    struct Case {
        const char* what;
        const char* calls;    // FAULT_CALLS
        int failRename;       // the n-th rename of the save also fails (0: none)
        bool backupIsFolder;  // the save cannot go through: the frames go to a recovery file
        int status;
        Bytes tapeAfter;
        const char* recovery;  // the recovery file reported, "" for none
    };
    const Case cases[] = {
        {"no hard links: the tape is renamed to its backup", "link:EPERM", 0, false, 0, edited, ""},
        {"no hard links, the replace fails: the tape is put back", "link:EPERM", 2, false, 1, tape, "t.PT.save.1"},
        {"no no-replace rename: a hard link places the recovery file", "renameat2:EINVAL", 0, true, 1, tape,
         "t.PT.save.1"},
        {"nor hard links: a rename where no file stands", "renameat2:EINVAL,link:EPERM", 0, true, 1, tape,
         "t.PT.save.1"},
        {"no such rename on this system", "renameat2:ENOSYS,link:EOPNOTSUPP", 0, true, 1, tape, "t.PT.save.1"},
    };
    for (const Case& c : cases) {
        auto reset = [&] {
            std::system(("rm -rf '" + dir + "'/* '" + dir + "'/.t* '" + home() + "' 2>/dev/null").c_str());
            writeBytes(at("t.PT"), tape);
            writeBytes(at("t.PT.save"), earlier);
            if (c.backupIsFolder) {
                ::mkdir(at("t.BAK").c_str(), 0755);
                writeBytes(at("t.BAK/keep"), {0x01});
            } else {
                writeBytes(at("t.BAK"), before);
            }
        };
        std::vector<std::string> env = withEnv(faultEnv(0, "EIO"), {std::string("FAULT_CALLS=") + c.calls});
        int n = 0;
        if (c.failRename) {
            reset();
            std::string log = aside + "/calls";
            ::unlink(log.c_str());
            editAndSave(withEnv(env, {"FAULT_LOG=" + log}));
            int renames = 0;
            for (const FaultCall& f : parseCalls(readFile(log)))
                if (f.op == "rename" && ++renames == c.failRename)
                    n = f.n;
            ASSERT_NE(n, 0) << c.what;
        }
        reset();
        Outcome o = editAndSave(withEnv(env, {"FAULT_N=" + std::to_string(n)}));
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.screen;
        EXPECT_EQ(readBytes(at("t.PT")), c.tapeAfter) << c.what;
        EXPECT_EQ(readBytes(at("t.PT.save")), earlier) << c.what << ": an earlier recovery file written over";
        if (c.status == 0) {
            EXPECT_EQ(readBytes(at("t.BAK")), tape) << c.what;
        } else if (c.backupIsFolder) {
            EXPECT_EQ(readBytes(at("t.BAK/keep")), Bytes({0x01})) << c.what;
        }
        auto rec = recovered(o.screen);
        if (*c.recovery) {
            ASSERT_EQ(rec.size(), 1u) << c.what << "\n" << o.screen;
            EXPECT_EQ(rec[0].first, at(c.recovery)) << c.what;
            EXPECT_EQ(rec[0].second, edited) << c.what;
        } else {
            EXPECT_TRUE(rec.empty()) << c.what << "\n" << o.screen;
        }
        // Nothing else is left: no temporary file, no second name.
        for (const std::string& s : strays())
            EXPECT_TRUE(s == "t.PT.save" || s == c.recovery) << c.what << ": " << s << " left";
    }
}

}  // namespace

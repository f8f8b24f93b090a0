// The recovery writer on its own: jobs handed to it for its two slots while
// it is busy, one slot's queued job given up, and the files it leaves.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "recwriter.h"
#include "scratch.h"

namespace {

// The writer's first write holds it, busy, until `letGo`: the jobs handed
// over meanwhile wait in their slots.
std::atomic<bool> letGo{false};
std::atomic<int> writes{0};
void holdFirst(double)
{
    if (writes++ > 0)
        return;
    while (!letGo)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool reached(int n)
{
    for (int k = 0; writes < n && k < 5000; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return writes >= n;
}

struct Step {
    int slot;
    const char* tape;    // the tape's name in the folder, "" for none
    const char* frames;  // nullptr: remove the slot's file
};

// The files of the folder, each "name=frames ".
std::string filesIn(const ScratchDir& d)
{
    std::string s;
    for (const std::string& name : namesIn(d.dir))
        s += name + "=" + d.get(name) + " ";
    return s;
}

std::string keptName(RecoveryWriter& w, int i, const ScratchDir& d)
{
    std::string p = w.kept(i).path;
    return p.empty() ? "-" : p.substr(d.dir.size() + 1);
}

TEST(RecoveryWriter, QueuedJobsReplacedOrGivenUpLeaveTheLatestFrames)
{
    struct {
        const char* what;
        int drop;    // the slot whose queued job is given up, -1 for none
        int writes;  // the writes made
        const char* files;
        const char* kept;         // slot 0's file, slot 1's
        std::vector<Step> steps;  // the first is being written while the others are handed over
    } cases[] = {
        {"a slot's latest job replaces those queued before it",
         -1,
         2,
         "a.PT.save=ABC ",
         "a.PT.save -",
         {{0, "a.PT", "A"}, {0, "a.PT", "AB"}, {0, "a.PT", "ABC"}}},
        {"two slots of one tape take two names; each then keeps its own",
         -1,
         3,
         "a.PT.save=C a.PT.save.1=B ",
         "a.PT.save a.PT.save.1",
         {{0, "a.PT", "A"}, {1, "a.PT", "B"}, {0, "a.PT", "C"}}},
        {"a slot given up is not written, the other one is",
         1,
         2,
         "a.PT.save=AA ",
         "a.PT.save -",
         {{0, "a.PT", "A"}, {1, "b.PT", "B"}, {0, "a.PT", "AA"}}},
        {"giving up the slot being written keeps what it wrote",
         0,
         1,
         "a.PT.save=A ",
         "a.PT.save -",
         {{0, "a.PT", "A"}, {0, "a.PT", "AB"}}},
        {"a removal after the write leaves no file", -1, 1, "", "- -", {{1, "a.PT", "A"}, {1, "a.PT", nullptr}}},
        {"an unnamed buffer's file", -1, 1, "vesk.save=A ", "vesk.save -", {{0, "", "A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        letGo = false;
        writes = 0;
        {
            RecoveryWriter w(holdFirst);
            for (size_t n = 0; n < c.steps.size(); ++n) {
                const Step& s = c.steps[n];
                if (!s.frames) {
                    w.queueRemove(s.slot);
                } else {
                    RecoveryJob j;
                    j.frames.assign(s.frames, s.frames + std::char_traits<char>::length(s.frames));
                    j.edits = static_cast<uint32_t>(n + 1);
                    j.tape = *s.tape ? d.path(s.tape) : "";
                    j.dirs = {d.dir + "/"};
                    w.queue(s.slot, j);
                }
                if (n == 0) {
                    ASSERT_TRUE(reached(1));
                }
            }
            if (c.drop >= 0)
                w.giveUp(c.drop);
            letGo = true;
            w.finish();
            EXPECT_EQ(writes, c.writes);
            EXPECT_EQ(filesIn(d), c.files);
            EXPECT_EQ(keptName(w, 0, d) + " " + keptName(w, 1, d), c.kept);
        }
        EXPECT_EQ(filesIn(d), c.files);  // the files outlive the writer
    }
}

// Each write's result is told once; a failed one names the edits it was for.
TEST(RecoveryWriter, ResultsAreToldOnceEach)
{
    ScratchDir d;
    RecoveryWriter w;
    RecoveryJob j;
    j.frames = {1, 2};
    j.edits = 7;
    j.dirs = {d.dir + "/missing/"};  // takes no file
    w.queue(1, j);
    w.finish();
    bool ok = true;
    uint32_t edits = 0;
    EXPECT_FALSE(w.takeResult(0, ok, edits));
    ASSERT_TRUE(w.takeResult(1, ok, edits));
    EXPECT_FALSE(ok);
    EXPECT_EQ(edits, 7u);
    EXPECT_FALSE(w.takeResult(1, ok, edits));
    EXPECT_EQ(d.fileCount(), 0);
}

}  // namespace

// The help viewer launcher: which program it starts, and how.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "../scratch_dir.h"
#include "spawn.h"

namespace {

// A viewer in d that notes its name and arguments and ends with status rc.
void viewer(const ScratchDir& d, const std::string& name, int rc)
{
    d.put(name, "#!/bin/sh\necho \"" + name + " $# $1\" >> '" + d.path("log") + "'\nexit " + std::to_string(rc) + "\n",
          0755);
}

struct Env {
    std::string name;
    std::string old;
    bool had;
    Env(const char* n, const char* value) : name(n)
    {
        const char* o = getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~Env()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(RunViewer, FirstProgramFoundRunsWithTheFileAsItsOnlyArgument)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> programs;   // in the PATH directory
        const char* pager;                                   // "@" stands for the directory
        bool result;
        const char* log;
    } cases[] = {
        {"list before all", {{"list", 0}, {"mypager", 0}, {"less", 0}}, "mypager", true, "list 1 F\n"},
        {"PAGER without list", {{"mypager", 0}, {"less", 0}}, "mypager", true, "mypager 1 F\n"},
        {"PAGER as a path", {{"mypager", 0}, {"less", 0}}, "@/mypager", true, "mypager 1 F\n"},
        {"less without PAGER", {{"less", 0}, {"more", 0}}, nullptr, true, "less 1 F\n"},
        {"PAGER not found", {{"less", 0}}, "nosuchpager", true, "less 1 F\n"},
        {"more last", {{"more", 0}}, "", true, "more 1 F\n"},
        {"viewer fails", {{"list", 3}}, nullptr, false, "list 1 F\n"},
        {"none at all", {}, nullptr, false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir d;
        for (const auto& p : c.programs)
            viewer(d, p.first, p.second);
        std::string pager = c.pager ? c.pager : "";
        if (pager[0] == '@')
            pager = d.dir + pager.substr(1);
        Env path("PATH", d.dir.c_str());
        Env pg("PAGER", c.pager ? pager.c_str() : nullptr);
        EXPECT_EQ(runViewer("F"), c.result);
        EXPECT_EQ(d.get("log"), c.log);
    }
}

TEST(RunViewer, NoShellBetweenPagerOrFileAndTheProgram)
{
    ScratchDir d;
    viewer(d, "less", 0);
    Env path("PATH", d.dir.c_str());
    std::string hostile = "mypager; touch '" + d.path("injected") + "'";
    Env pg("PAGER", hostile.c_str());
    std::string file = "help $(touch " + d.path("injected2") + ").hlp";
    EXPECT_TRUE(runViewer(file));
    EXPECT_EQ(d.get("log"), "less 1 " + file + "\n");
    EXPECT_NE(access(d.path("injected").c_str(), F_OK), 0);
    EXPECT_NE(access(d.path("injected2").c_str(), F_OK), 0);
}

} // namespace

// The help viewer launcher: which program it starts, and how.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "envvar.h"
#include "scratch.h"
#include "spawn.h"

namespace {

// A viewer in d that notes its name and arguments and ends with status rc.
void viewer(const ScratchDir& d, const std::string& name, int rc)
{
    // Appending leaves one line per run, in order, so a second viewer started by mistake would
    // show in the log. The script names /bin/sh by its full path and uses only shell built-ins, so
    // it runs even when PATH holds nothing but d.
    d.put(name, "#!/bin/sh\necho \"" + name + " $# $1\" >> '" + d.path("log") + "'\nexit " + std::to_string(rc) + "\n",
          0755);
}

TEST(RunViewer, PagerFirstElseTheFirstProgramFoundWithTheFileAsItsOnlyArgument)
{
    // clang-format off
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> programs;   // in the PATH directory
        const char* pager;                                   // "@" stands for the directory
        bool result;
        const char* log;
        const char* viewer;                                  // what the caller is told ran
    } cases[] = {
        {"PAGER before list", {{"list", 0}, {"mypager", 0}, {"less", 0}}, "mypager", true, "mypager 1 F\n", "mypager"},
        {"PAGER as a path", {{"mypager", 0}, {"less", 0}}, "@/mypager", true, "mypager 1 F\n", "@/mypager"},
        {"PAGER with options, through the shell", {{"mypager", 0}}, "mypager -R", true, "mypager 2 -R\n", "mypager -R"},
        {"PAGER not found: no fallback", {{"less", 0}}, "nosuchpager", false, "<none>", "nosuchpager"},
        {"PAGER fails", {{"mypager", 4}, {"less", 0}}, "mypager", false, "mypager 1 F\n", "mypager"},
        {"list without PAGER", {{"list", 0}, {"less", 0}, {"more", 0}}, nullptr, true, "list 1 F\n", "list"},
        {"less without list", {{"less", 0}, {"more", 0}}, nullptr, true, "less 1 F\n", "less"},
        {"empty PAGER counts as unset", {{"more", 0}}, "", true, "more 1 F\n", "more"},
        {"viewer fails", {{"list", 3}}, nullptr, false, "list 1 F\n", "list"},
        {"none at all", {}, nullptr, false, "<none>", "list"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir d;
        for (const auto& p : c.programs)
            viewer(d, p.first, p.second);
        auto here = [&](std::string s) { return s[0] == '@' ? d.dir + s.substr(1) : s; };
        std::string pager = here(c.pager ? c.pager : "");
        EnvVar path("PATH", d.dir.c_str());
        EnvVar pg("PAGER", c.pager ? pager.c_str() : nullptr);
        std::string ran;
        EXPECT_EQ(runViewer("F", &ran), c.result);
        EXPECT_EQ(d.get("log"), c.log);
        EXPECT_EQ(ran, here(c.viewer));
    }
}

// The file's name reaches the viewer as one argument, also through the
// shell that runs PAGER: its quotes, blanks and $( ) are never interpreted.
TEST(RunViewer, FileNameIsNeverParsedByTheShell)
{
    ScratchDir d;
    viewer(d, "less", 0);
    viewer(d, "mypager", 0);
    EnvVar path("PATH", d.dir.c_str());
    std::string file = "help \"$(touch " + d.path("injected") + ")\" `touch " + d.path("injected2") + "`.hlp";
    {
        EnvVar pg("PAGER", nullptr);
        EXPECT_TRUE(runViewer(file));
    }
    {
        EnvVar pg("PAGER", "mypager");
        EXPECT_TRUE(runViewer(file));
    }
    EXPECT_EQ(d.get("log"), "less 1 " + file + "\nmypager 1 " + file + "\n");
    EXPECT_NE(access(d.path("injected").c_str(), F_OK), 0);
    EXPECT_NE(access(d.path("injected2").c_str(), F_OK), 0);
}

}  // namespace

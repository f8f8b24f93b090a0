// The help viewer launcher: which program it starts, and how.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "spawn.h"

namespace {

struct Dir {
    std::string path;
    Dir()
    {
        char tmpl[] = "/tmp/spawn_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // A viewer that notes its name and arguments and ends with status rc.
    void viewer(const std::string& name, int rc) const
    {
        std::string p = path + "/" + name;
        std::ofstream f(p);
        f << "#!/bin/sh\necho \"" << name << " $# $1\" >> '" << path << "/log'\nexit " << rc << "\n";
        f.close();
        chmod(p.c_str(), 0755);
    }
    std::string log() const
    {
        std::ifstream f(path + "/log");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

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
        {"none at all", {}, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dir d;
        for (const auto& p : c.programs)
            d.viewer(p.first, p.second);
        std::string pager = c.pager ? c.pager : "";
        if (pager[0] == '@')
            pager = d.path + pager.substr(1);
        Env path("PATH", d.path.c_str());
        Env pg("PAGER", c.pager ? pager.c_str() : nullptr);
        EXPECT_EQ(runViewer("F"), c.result);
        EXPECT_EQ(d.log(), c.log);
    }
}

TEST(RunViewer, NoShellBetweenPagerOrFileAndTheProgram)
{
    Dir d;
    d.viewer("less", 0);
    Env path("PATH", d.path.c_str());
    std::string hostile = "mypager; touch '" + d.path + "/injected'";
    Env pg("PAGER", hostile.c_str());
    std::string file = "help $(touch " + d.path + "/injected2).hlp";
    EXPECT_TRUE(runViewer(file));
    EXPECT_EQ(d.log(), "less 1 " + file + "\n");
    EXPECT_NE(access((d.path + "/injected").c_str(), F_OK), 0);
    EXPECT_NE(access((d.path + "/injected2").c_str(), F_OK), 0);
}

} // namespace

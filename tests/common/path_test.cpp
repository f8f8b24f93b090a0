#include "path.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

TEST(SplitPath, PartsAndJoin)
{
    struct Case { const char* path; const char* dir; const char* name; const char* ext; };
    const Case cases[] = {
        {"deck.PT", "", "deck", ".PT"},
        {"/home/a/deck.pt", "/home/a/", "deck", ".pt"},
        {"a.b/tape1", "a.b/", "tape1", ""},
        {"tape.1.asc", "", "tape.1", ".asc"},
        {"", "", "", ""},
        {"dir/", "dir/", "", ""},
    };
    for (const Case& c : cases) {
        PathParts p = splitPath(c.path);
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        EXPECT_EQ(joinPath(p), c.path);
    }
}

class DefaultExt : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/pathtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
};

TEST_F(DefaultExt, UpperCaseFirstThenLowerCase)
{
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.PT");  // neither exists
    touch("t.pt");
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.pt");  // only the lower-case one
    touch("t.PT");
    EXPECT_EQ(withDefaultExt(dir + "/t"), dir + "/t.PT");  // both: the upper-case one
    EXPECT_EQ(withDefaultExt(dir + "/t.dat"), dir + "/t.dat");
    EXPECT_EQ(withDefaultExt(""), ".PT");
}

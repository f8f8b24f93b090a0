// Writing through symbolic links, the same for every program that replaces
// a file: the file a link names takes the new contents, a link to a file
// that does not exist yet makes that file, and the link stays a link. Each
// case runs a converter, brasco, fendle and the editor's save.
#include "program_test.h"

namespace {

const std::string OLD_TAPE = std::string("\x7F\x61\x80\x62", 4);  // fendle and a delete in vesk drop the 0x7F
const std::string NEW_TAPE = "\x61\x80\x62";

struct Prog {
    const char* name;
    const char* link;     // the name the program is given, a symbolic link
    const char* ext;      // the extension of the files the link points at
    bool makesNew;        // it can make a file that is not there yet
    std::string written;  // what the file it writes holds afterwards
    std::string made;     // what a file it makes holds (the editor saves an empty new tape)
};

const Prog PROGS[] = {
    {"miltra", "l.pt", ".pt", true, NEW_TAPE, NEW_TAPE},
    {"brasco", "l.HEX", ".HEX", true, "61 80 \n62 ", "61 80 \n62 "},
    {"fendle", "l.PT", ".PT", false, NEW_TAPE, ""},
    {SAVE_DRIVER, "l.PT", ".PT", true, NEW_TAPE, ""},
};

std::vector<std::string> argsOf(const Prog& p)
{
    std::string n = p.name;
    if (n == "miltra")
        return {"in.asc", p.link};
    if (n == "brasco")
        return {"t.PT", p.link};
    if (n == "fendle")
        return {p.link};
    return {p.link, "dqyy"};  // delete the first frame, quit, save
}

struct LinkCase {
    const char* what;
    const char* chain;    // the link's target (without the extension)
    const char* second;   // when that target is a link itself, where it points; else ""
    const char* file;     // the file that takes the new contents; "" when none may be written
    bool existing;        // that file is there before the run
    bool asOrdinaryUser;  // run as a user who may not write the folder "locked"
};

const LinkCase CASES[] = {
    {"link to a file", "real/t", "", "real/t", true, false},
    {"link to a missing file", "real/new", "", "real/new", false, false},
    {"link to a link", "m", "real/t", "real/t", true, false},
    {"dangling link into a folder the user may not write", "locked/new", "", "", false, true},
};

class Links : public ProgramTest {};

TEST_F(Links, TheFileALinkNamesIsWrittenAndTheLinkStays)
{
    for (const Prog& p : PROGS) {
        for (const LinkCase& c : CASES) {
            std::string what = std::string(p.name) + ", " + c.what;
            std::system(("rm -rf '" + dir + "'/* 2>/dev/null").c_str());
            ASSERT_EQ(::mkdir(at("real").c_str(), 0777), 0);
            ASSERT_EQ(::mkdir(at("locked").c_str(), 0555), 0);
            writeBytes(at("in.asc"), Bytes{'A', ';', 'B', '\r', '\n'});
            writeBytes(at("t.PT"), Bytes(NEW_TAPE.begin(), NEW_TAPE.end()));
            std::string ext = p.ext;
            std::string target = std::string(c.chain) + ext;
            ASSERT_EQ(::symlink(target.c_str(), at(p.link).c_str()), 0);
            if (*c.second) {
                ASSERT_EQ(::symlink((std::string(c.second) + ext).c_str(), at(target).c_str()), 0);
            }
            if (c.existing) {
                writeBytes(at(std::string(c.file) + ext), Bytes(OLD_TAPE.begin(), OLD_TAPE.end()));
                ::chmod(at(std::string(c.file) + ext).c_str(), 0666);
            }
            std::vector<std::string> env = {"HOME=" + dir, "TMPDIR=" + dir};
            RunResult r;
            if (c.asOrdinaryUser && ::geteuid() == 0)
                r = runAs(NOBODY, p.name, argsOf(p), env);
            else
                r = run(p.name, argsOf(p), env);

            bool writes = *c.file && (p.makesNew || c.existing);
            EXPECT_EQ(r.status, writes ? 0 : 1) << what << "\n" << r.out << r.err;
            if (writes) {
                EXPECT_EQ(readFile(at(std::string(c.file) + ext)), c.existing ? p.written : p.made) << what;
            } else {
                EXPECT_NE(r.err, "") << what << ": failure without a message";
            }
            struct stat st;
            ASSERT_EQ(::lstat(at(p.link).c_str(), &st), 0) << what;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << what << ": the link is no longer a link";
            if (*c.second) {
                ASSERT_EQ(::lstat(at(target).c_str(), &st), 0) << what;
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << what << ": the second link is no longer a link";
            }
            EXPECT_EQ(listingOf(at("locked")), "") << what;
            if (!writes) {
                EXPECT_EQ(listingOf(at("real")), c.existing ? "t" + ext + " " : "") << what;
            }
        }
    }
}

}  // namespace

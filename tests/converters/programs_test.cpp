// The four converters run as built: console text, output bytes, exit status.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct ProgRun { int status; std::string out, err; };

std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, n);
    ::close(fd);
    return s;
}

// ProgRun a program of the build in directory `dir`, without stdin.
ProgRun runProg(const std::string& dir, const std::string& prog, const std::vector<std::string>& args)
{
    const char* bin = std::getenv("TAPETOOLS_BIN");
    std::string path = std::string(bin ? bin : TAPETOOLS_BIN) + "/" + prog;
    int po[2], pe[2];
    if (::pipe(po) != 0 || ::pipe(pe) != 0)
        return {-1, "", "pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::dup2(po[1], 1);
        ::dup2(pe[1], 2);
        ::close(po[0]);
        ::close(pe[0]);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(po[1]);
    ::close(pe[1]);
    ProgRun r;
    r.err = drain(pe[0]);  // the programs write nothing there
    r.out = drain(po[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Programs : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/convprogXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const
    {
        std::ifstream f(at(name), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return ::access(at(name).c_str(), F_OK) == 0; }
};

struct Prog {
    const char* name;
    const char* banner;
    const char* defIn;
    const char* defOut;
    const char* counter;
};

const Prog PROGS[] = {
    {"korvel", "Convert archive column-binary to display ASCII.\n", "input.crd", "output.asc", "  Lines processed: "},
    {"zandle", "Convert ASCII card deck.\n", "input.asc", "output.crd", "  Lines processed: "},
    {"dovrin", "Convert archive paper tape to display ASCII.\n", "input.pt", "output.asc", "  Characters processed: "},
    {"miltra", "Convert display ASCII to archive paper tape.\n", "input.asc", "output.pt", "  Characters processed: "},
};

std::string head(const Prog& p, const std::string& in, const std::string& out)
{
    return std::string(p.banner) + "  Input file: " + in + "\n  Output file: " + out + "\n";
}

// Default names, an output of that name replaced, the whole console text.
TEST_F(Programs, ConvertWithDefaultNames)
{
    struct Case { const Prog& p; std::string in, out, extra, count; };
    const std::string deck = "$COLUMN_BINARY\r\n" + std::string("d@") + std::string(158, '@') + "\r\n$END\r\n";
    const Case cases[] = {
        {PROGS[0], deck, "A" + std::string(79, ' ') + "\r\n", "", "1"},
        {PROGS[1], "A\r\n", deck, "", "1"},
        {PROGS[2], "\x61\x80\x62", "A;B\r\n", "", "3"},
        {PROGS[3], "A;B\r\n", "\x61\x80\x62", "98\n", "3"},
    };
    for (const Case& c : cases) {
        put(c.p.defIn, c.in);
        put(c.p.defOut, std::string(5000, 'x'));
        ProgRun r = runProg(dir, c.p.name, {});
        EXPECT_EQ(r.status, 0) << c.p.name;
        EXPECT_EQ(r.out, head(c.p, c.p.defIn, c.p.defOut) + c.extra + c.p.counter + c.count +
                             "\nConversion complete.\n\n") << c.p.name;
        EXPECT_EQ(r.err, "") << c.p.name;
        EXPECT_EQ(get(c.p.defOut), c.out) << c.p.name;
    }
}

// Names as given, of any length; arguments past the second ignored; an empty
// input still creates the output (miltra then shows 0 as the last frame).
TEST_F(Programs, NamesAndEmptyInput)
{
    std::string longName(120, 'n');
    ASSERT_EQ(::mkdir(at(longName).c_str(), 0755), 0);
    std::string in = longName + "/" + longName + ".in", out = longName + "/" + longName + ".out";
    for (const Prog& p : PROGS) {
        put(in, "");
        ::unlink(at(out).c_str());
        ProgRun r = runProg(dir, p.name, {in, out, "extra", "args"});
        EXPECT_EQ(r.status, 0) << p.name;
        bool cards = std::string(p.name) == "zandle";
        std::string extra = std::string(p.name) == "miltra" ? "0\n" : "";
        EXPECT_EQ(r.out, head(p, in, out) + extra + p.counter + "0\nConversion complete.\n\n") << p.name;
        EXPECT_TRUE(exists(out)) << p.name;
        EXPECT_EQ(get(out), cards ? "$COLUMN_BINARY\r\n$END\r\n" : "") << p.name;
    }
}

TEST_F(Programs, MissingInput)
{
    for (const Prog& p : PROGS) {
        ProgRun r = runProg(dir, p.name, {});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, std::string(p.banner) + "  Input file: " + p.defIn + "\nNo such input file - " +
                             p.defIn + "\n") << p.name;
        EXPECT_FALSE(exists(p.defOut)) << p.name;
    }
}

// Outputs that cannot be opened, among them the input itself under any name:
// refused before anything is written, the input left as it was.
TEST_F(Programs, OutputRefused)
{
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    put("in.txt", "A;B\r\n");
    ASSERT_EQ(::link(at("in.txt").c_str(), at("sub/hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("../in.txt", at("sub/soft.txt").c_str()), 0);
    const char* outs[] = {"in.txt", "./in.txt", "sub/hard.txt", "sub/soft.txt", "sub", "nodir/x"};
    for (const Prog& p : PROGS) {
        for (const char* o : outs) {
            ProgRun r = runProg(dir, p.name, {"in.txt", o});
            EXPECT_EQ(r.status, 1) << p.name << " " << o;
            EXPECT_EQ(r.out, head(p, "in.txt", o) + "Cannot open output file - " + o + "\n") << p.name << " " << o;
            EXPECT_EQ(get("in.txt"), "A;B\r\n") << p.name << " " << o;
        }
    }
}

// A write that fails (disk full) or a read that fails is no complete
// conversion.
TEST_F(Programs, ReadAndWriteFailures)
{
    ASSERT_EQ(::mkdir(at("adir").c_str(), 0755), 0);
    put("in.txt", "$COLUMN_BINARY\r\nd@\r\n");  // gives output in every program
    for (const Prog& p : PROGS) {
        ProgRun w = runProg(dir, p.name, {"in.txt", "/dev/full"});
        EXPECT_EQ(w.status, 1) << p.name;
        EXPECT_EQ(w.out, head(p, "in.txt", "/dev/full") + "Cannot write output file - /dev/full\n") << p.name;

        ProgRun r = runProg(dir, p.name, {"adir", "out.txt"});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, head(p, "adir", "out.txt") + "Cannot read input file - adir\n") << p.name;
    }
}

// A byte 0x1A ends a text input: nothing after it is read. The input comes
// through a pipe whose writer stays open after the 0x1A, so a program that
// read on would wait for more; each must finish at once with what a file
// ending at the 0x1A gives.
TEST_F(Programs, NothingAfterTheEndOfFileByteIsRead)
{
    struct {
        const char* prog;
        std::string text;
    } cases[] = {
        {"zandle", "AB\r\nCD\r\n"},
        {"miltra", "A1;B\r\n"},
        {"korvel", "$COLUMN_BINARY\r\n" + std::string(160, '@') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prog);
        put("plain.txt", c.text);
        ProgRun plain = runProg(dir, c.prog, {"plain.txt", "plain.out"});

        ASSERT_EQ(::mkfifo(at("pipe.txt").c_str(), 0600), 0);
        // Both ends held here: the program finds the bytes waiting, and
        // the pipe does not end while we hold it.
        int fd = ::open(at("pipe.txt").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes = c.text + "\x1A" + "ZZZZ\r\n";
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> heldToTheEnd{true};
        std::thread holder([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
                heldToTheEnd = false;   // the program waited for the end of the pipe
            ::close(fd);
        });
        ProgRun piped = runProg(dir, c.prog, {"pipe.txt", "pipe.out"});
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        holder.join();
        EXPECT_TRUE(heldToTheEnd);
        EXPECT_EQ(piped.status, plain.status);
        EXPECT_EQ(get("pipe.out"), get("plain.out"));
        ::unlink(at("pipe.txt").c_str());
    }
}

}  // namespace

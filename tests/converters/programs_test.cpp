// The four converters run as built: console text, output bytes, exit status.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "program_test.h"

namespace {

class Programs : public ProgramTest {
protected:
    // A run with its standard input from `stdinFile` in the folder.
    RunResult runFed(const std::string& prog, const std::vector<std::string>& args, const std::string& stdinFile)
    {
        Command s = command(prog, args);
        s.stdinFile = stdinFile;
        return runProgram(s);
    }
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

const std::string DECK = "$COLUMN_BINARY\r\n" + std::string("d@") + std::string(158, '@') + "\r\n$END\r\n";

// An input each converter takes, its output, and what the console says
// between the names and the counter line, and after it.
struct Sample {
    const Prog& p;
    std::string in, out, before, after, count;
};
const Sample SAMPLES[] = {
    {PROGS[0], DECK, "A" + std::string(79, ' ') + "\r\n", "  Input form: $COLUMN_BINARY card file\n", "", "1"},
    {PROGS[1], "A\r\n", DECK, "", "", "1"},
    {PROGS[2], "\x7F\x61\x80\x62", "A;B\r\n", "", "  Tape-feed frames passed over: 1\n", "4"},
    {PROGS[3], "A;B\r\n", "\x61\x80\x62", "98\n", "", "3"},
};

std::string report(const Sample& c, const std::string& in, const std::string& out)
{
    return head(c.p, in, out) + c.before + c.p.counter + c.count + "\n" + c.after + "Conversion complete.\n\n";
}

// Default names; an existing output is replaced and keeps its mode; nothing
// else is left in the folder.
TEST_F(Programs, ConvertWithDefaultNames)
{
    for (const Sample& c : SAMPLES) {
        put(c.p.defIn, c.in);
        put(c.p.defOut, std::string(5000, 'x'));
        ASSERT_EQ(::chmod(at(c.p.defOut).c_str(), 0640), 0);
        RunResult r = run(c.p.name, {});
        EXPECT_EQ(r.status, 0) << c.p.name;
        EXPECT_EQ(r.out, report(c, c.p.defIn, c.p.defOut)) << c.p.name;
        EXPECT_EQ(r.err, "") << c.p.name;
        EXPECT_EQ(get(c.p.defOut), c.out) << c.p.name;
        EXPECT_EQ(modeOf(c.p.defOut), 0640u) << c.p.name;
        EXPECT_EQ(listing(), std::string(c.p.defIn) + " " + c.p.defOut + " ") << c.p.name;
        ::unlink(at(c.p.defIn).c_str());
        ::unlink(at(c.p.defOut).c_str());
    }
}

// Started without its standard streams, a converter still writes only the
// conversion into its output: the output file must not take the number of
// the closed standard output and receive the console report.
TEST_F(Programs, ClosedStandardStreamsStayOutOfTheOutput)
{
    const std::vector<std::vector<int>> closings = {{0, 1}, {0, 1, 2}};
    for (const Sample& c : SAMPLES) {
        for (const std::vector<int>& closed : closings) {
            put("in", c.in);
            Command s = command(c.p.name, {"in", "out"});
            s.closedStreams = closed;
            RunResult r = runProgram(s);
            EXPECT_EQ(r.status, 0) << c.p.name << " " << closed.size();
            EXPECT_EQ(get("out"), c.out) << c.p.name << " " << closed.size();
            EXPECT_EQ(listing(), "in out ") << c.p.name << " " << closed.size();
            ::unlink(at("out").c_str());
        }
    }
}

// "-" for the standard input and output: the converted bytes alone on the
// standard output, the report on the error stream.
TEST_F(Programs, StandardStreams)
{
    for (const Sample& c : SAMPLES) {
        put("in", c.in);
        RunResult r = runFed(c.p.name, {"-", "-"}, "in");
        EXPECT_EQ(r.status, 0) << c.p.name;
        EXPECT_EQ(r.out, c.out) << c.p.name;
        EXPECT_EQ(r.err, report(c, "-", "-")) << c.p.name;

        r = runFed(c.p.name, {"-", "file"}, "in");
        EXPECT_EQ(r.out, report(c, "-", "file")) << c.p.name;
        EXPECT_EQ(get("file"), c.out) << c.p.name;
        // "--" ends the options: a file named like one.
        put("-s", c.in);
        r = run(c.p.name, {"--", "-s", "--help"});
        EXPECT_EQ(r.status, 0) << c.p.name << r.err;
        EXPECT_EQ(get("--help"), c.out) << c.p.name;
    }
}

TEST_F(Programs, HelpVersionAndUnknownOptions)
{
    struct Case {
        const char* prog;
        std::vector<std::string> opts;
    };
    const Case cases[] = {
        {"korvel", {"-s", "--simulator"}},
        {"zandle", {"-s", "--simulator", "-b", "--binary"}},
        {"dovrin", {}},
        {"miltra", {}},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.prog, {"in", "--help"});
        EXPECT_EQ(r.status, 0) << c.prog;
        EXPECT_EQ(r.out.rfind(std::string("Usage: ") + c.prog + " ", 0), 0u) << c.prog;
        for (const std::string& o : c.opts)
            EXPECT_NE(r.out.find(o), std::string::npos) << c.prog << " does not describe " << o;
        int lines = static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_LE(lines, 24) << c.prog << ": more than one screen";

        r = run(c.prog, {"--version"});
        EXPECT_EQ(r.status, 0) << c.prog;
        EXPECT_EQ(r.out, std::string(c.prog) + " 1.0.0\n") << c.prog;

        const char* bad = std::string(c.prog) == "zandle" ? "-x" : c.opts.empty() ? "-s" : "-b";
        r = run(c.prog, {bad, "in", "out"});
        EXPECT_EQ(r.status, 1) << c.prog;
        EXPECT_EQ(r.out, "") << c.prog;
        EXPECT_EQ(r.err, std::string(c.prog) + ": unknown option " + bad + "\nTry '" + c.prog + " --help'.\n")
            << c.prog;
        EXPECT_FALSE(exists("out")) << c.prog;
    }
}

// An empty input still makes the output (miltra then shows 0 as the last
// frame); korvel alone refuses it, as it is no card file.
TEST_F(Programs, NamesAndEmptyInput)
{
    std::string longName(120, 'n');
    ASSERT_EQ(::mkdir(at(longName).c_str(), 0755), 0);
    std::string in = longName + "/" + longName + ".in", out = longName + "/" + longName + ".out";
    for (const Prog& p : PROGS) {
        put(in, "");
        ::unlink(at(out).c_str());
        RunResult r = run(p.name, {in, out});
        bool korvel = std::string(p.name) == "korvel";
        EXPECT_EQ(r.status, korvel ? 1 : 0) << p.name;
        if (korvel) {
            EXPECT_EQ(r.out, head(p, in, out)) << p.name;
            EXPECT_EQ(r.err, in + ": not a card file (no $COLUMN_BINARY line, and not a binary deck)\n");
            EXPECT_FALSE(exists(out));
            continue;
        }
        std::string before = std::string(p.name) == "miltra" ? "0\n" : "";
        std::string after = std::string(p.name) == "dovrin" ? "  Tape-feed frames passed over: 0\n" : "";
        EXPECT_EQ(r.out, head(p, in, out) + before + p.counter + "0\n" + after + "Conversion complete.\n\n") << p.name;
        EXPECT_TRUE(exists(out)) << p.name;
        EXPECT_EQ(get(out), std::string(p.name) == "zandle" ? "$COLUMN_BINARY\r\n$END\r\n" : "") << p.name;
    }
}

// Inputs that cannot be read: the console report on the standard output,
// the error on the error stream with the system's reason, no output made.
TEST_F(Programs, InputRefused)
{
    ASSERT_EQ(::mkdir(at("adir").c_str(), 0755), 0);
    put("locked", "A\n", 0);
    ASSERT_EQ(::chmod(at("locked").c_str(), 0), 0);
    bool root = ::geteuid() == 0;
    struct Case {
        const char* in;
        std::string err;
    };
    const Case cases[] = {
        {"missing", "No such input file - missing\n"},
        {"adir", "Cannot open input file - adir: Is a directory\n"},
        {"in\x1b[2J", "No such input file - in\\x1b[2J\n"},
    };
    for (const Prog& p : PROGS) {
        RunResult r = run(p.name, {});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, std::string(p.banner) + "  Input file: " + p.defIn + "\n") << p.name;
        EXPECT_EQ(r.err, std::string("No such input file - ") + p.defIn + "\n") << p.name;
        for (const Case& c : cases) {
            r = run(p.name, {c.in, "out"});
            EXPECT_EQ(r.status, 1) << p.name << " " << c.in;
            EXPECT_EQ(r.err, c.err) << p.name;
        }
        if (!root) {
            r = run(p.name, {"locked", "out"});
            EXPECT_EQ(r.err, "Cannot open input file - locked: Permission denied\n") << p.name;
        }
        EXPECT_FALSE(exists("out")) << p.name;
    }
}

// Outputs that cannot be written, among them the input itself under any
// name: refused before anything is written, every file left as it was.
TEST_F(Programs, OutputRefused)
{
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    put("in.txt", "A;B\r\n");
    put("ro.txt", "old", 0444);
    ASSERT_EQ(::chmod(at("ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(::link(at("in.txt").c_str(), at("sub/hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("../in.txt", at("sub/soft.txt").c_str()), 0);
    struct Case {
        const char* out;
        std::string why;
        bool asRoot;
    };
    const Case cases[] = {
        {"in.txt", ": it is the input file", true},
        {"./in.txt", ": it is the input file", true},
        {"sub/hard.txt", ": it is the input file", true},
        {"sub/soft.txt", ": it is the input file", true},
        {"sub", ": Is a directory", true},
        {"nodir/x", ": No such file or directory", true},
        {"ro.txt", ": Permission denied", false},
    };
    bool root = ::geteuid() == 0;
    for (const Prog& p : PROGS) {
        for (const Case& c : cases) {
            if (root && !c.asRoot)
                continue;
            RunResult r = run(p.name, {"in.txt", c.out});
            EXPECT_EQ(r.status, 1) << p.name << " " << c.out;
            EXPECT_EQ(r.out, head(p, "in.txt", c.out)) << p.name << " " << c.out;
            EXPECT_EQ(r.err, std::string("Cannot open output file - ") + c.out + c.why + "\n") << p.name;
            EXPECT_EQ(get("in.txt"), "A;B\r\n") << p.name << " " << c.out;
        }
        EXPECT_EQ(get("ro.txt"), "old");
        EXPECT_EQ(listing(), "in.txt ro.txt sub ") << p.name;
    }
}

// A symbolic link as the output: the file it names is replaced, the link
// stays a link.
TEST_F(Programs, OutputThroughASymbolicLink)
{
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    put("real/t.asc", "old", 0600);
    ASSERT_EQ(::symlink("real/t.asc", at("link.asc").c_str()), 0);
    ASSERT_EQ(::symlink("real/new.asc", at("dangling.asc").c_str()), 0);
    put("t.pt", "\x61\x80\x62");
    for (const char* link : {"link.asc", "dangling.asc"}) {
        RunResult r = run("dovrin", {"t.pt", link});
        EXPECT_EQ(r.status, 0) << link << r.err;
        struct stat st;
        ASSERT_EQ(::lstat(at(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
        EXPECT_EQ(get(link), "A;B\r\n") << link;
    }
    EXPECT_EQ(modeOf("real/t.asc"), 0600u);
}

// A failed read or write, or a korvel input of neither card form, is no
// complete conversion: an earlier output stays as it was, and no temporary
// file is left.
TEST_F(Programs, FailuresKeepTheOldOutput)
{
    put("in.txt", "$COLUMN_BINARY\r\nd@\r\n");  // gives output in every program
    for (const Prog& p : PROGS) {
        RunResult w = run(p.name, {"in.txt", "/dev/full"});
        EXPECT_EQ(w.status, 1) << p.name;
        EXPECT_EQ(w.out, head(p, "in.txt", "/dev/full")) << p.name;
        EXPECT_EQ(w.err, "Cannot write output file - /dev/full: No space left on device\n") << p.name;
    }
    put("old.asc", "old deck\r\n");
    for (const char* bad : {"A TEXT DECK\r\n", "\x40\x00\x40"}) {
        put("bad.crd", bad);
        RunResult r = run("korvel", {"bad.crd", "old.asc"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bad.crd: not a card file (no $COLUMN_BINARY line, and not a binary deck)\n");
        EXPECT_EQ(get("old.asc"), "old deck\r\n");
    }
    EXPECT_EQ(listing(), "bad.crd in.txt old.asc ");
}

// Told to end while it converts, a converter removes its temporary output
// and ends by the signal; the earlier output is as it was. SIGPWR is among
// the signals that end a program by default. The input is a FIFO that the
// test holds open, so the run is surely still converting.
TEST_F(Programs, AnEndingSignalLeavesNoTemporaryFile)
{
    ASSERT_EQ(::mkfifo(at("in").c_str(), 0644), 0);
    int feed = ::open(at("in").c_str(), O_RDWR);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "A", 1), 1);
    put("out", "old\r\n");
    for (const Prog& p : PROGS) {
        for (int sig : {SIGPWR, SIGTERM}) {
            Started s = startProgram(command(p.name, {"in", "out"}));
            ASSERT_GE(s.pid, 0);
            for (int i = 0; i < 2000 && listing() == "in out "; ++i)
                ::usleep(1000);
            EXPECT_NE(listing(), "in out ") << p.name << " " << sig << ": no temporary file was made";
            ::kill(s.pid, sig);
            RunResult r = finishProgram(s);
            EXPECT_EQ(r.signal, sig) << p.name << " " << sig << ": status " << r.status;
            EXPECT_EQ(listing(), "in out ") << p.name << " " << sig;
            EXPECT_EQ(get("out"), "old\r\n") << p.name << " " << sig;
        }
    }
    ::close(feed);
}

// The warnings on the error stream after the summary, on a deck that mixes
// our glyphs and the simulator's: counts, first place, and the option named
// only where every character without a code is one of the simulator's.
TEST_F(Programs, WarningsTellWhatWasNotConverted)
{
    put("sim.asc", "A]B|\r\nC!}\r\n");
    put("mixed.asc", "A]~#\r\n\"?;&%^" + std::string(74, ' ') + "XY\r\n");
    put("tape.pt", std::string("\x7F\x61\x11\x80\x00\xFF", 6));
    put("tape.asc", "A?B\r\nC:\r\n");
    // clang-format off
    struct Case { const char* prog; std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {"zandle", {"sim.asc", "o"},
         "zandle: 4 characters without a card code, punched as ??; first: line 1, column 2 ']'; "
         "all are glyphs of the simulator's set: read them with --simulator\n"},
        {"zandle", {"-s", "sim.asc", "o"}, ""},
        {"zandle", {"mixed.asc", "o"},
         "zandle: 3 characters without a card code, punched as ??; first: line 1, column 2 ']'\n"
         "zandle: 2 characters past column 80, not punched; first: line 2, column 81 'X'\n"},
        {"zandle", {"--simulator", "mixed.asc", "o"},
         "zandle: 2 characters without a card code, punched as ??; first: line 2, column 2 '?'\n"
         "zandle: 5 characters without a glyph in the simulator's set, read as ours; first: line 1, column 3 '~'\n"
         "zandle: 2 characters past column 80, not punched; first: line 2, column 81 'X'\n"},
        {"dovrin", {"tape.pt", "o"},
         "dovrin: 2 frames without a character, written as ?; first: frame 3 (0x11)\n"
         "dovrin: 1 frame whose text punches back as another frame; first: frame 3 (0x11, back as 0x00)\n"},
        {"miltra", {"tape.asc", "o"},
         "miltra: 2 characters without a tape code, punched as 0x00; first: line 1, column 2 '?'\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        RunResult r = run(c.prog, c.args);
        EXPECT_EQ(r.status, 0) << c.prog << " " << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.prog << " " << c.args[0];
    }

    // korvel: undefined columns, and with -s our characters without a glyph.
    RunResult r = run("zandle", {"mixed.asc", "m.crd"});
    r = run("korvel", {"-s", "m.crd", "m.asc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "korvel: 3 columns without a character, written as ?; first: card 1, column 2\n"
              "korvel: 1 character without a glyph in the simulator's set, written as ours; "
              "first: card 2, column 6 '^'\n");
    EXPECT_EQ(get("m.asc"), "A?]|" + std::string(76, ' ') + "\n!??\"}^" + std::string(74, ' ') + "\n");
}

// Inputs each converter once took without a word: what it writes, what it
// says on the error stream, and its status. NONE: no output is made.
TEST_F(Programs, NothingChangedWithoutAWord)
{
    auto rep = [](const std::string& x, int n) {
        std::string r;
        while (n-- > 0)
            r += x;
        return r;
    };
    const std::string NONE = "\x01none";
    const std::string blank(160, '@'), cardA = "d@" + blank.substr(2), cardB = "b@" + blank.substr(2);
    auto deck = [&](const std::vector<std::string>& cards) {
        std::string d = "$COLUMN_BINARY\r\n";
        for (const std::string& c : cards)
            d += c + "\r\n";
        return d + "$END\r\n";
    };
    const std::string lineA = "A" + std::string(79, ' ') + "\r\n";
    const std::string cafe = "CAF\xC3\x89 \xE2\x80\x94 NA\xC3\x8FVE\r\n";
    const std::string binCards = std::string(320, '\0') + std::string(160, '\x01');
    // clang-format off
    struct Case {
        const char* prog;
        std::vector<std::string> args;
        std::string in;        // the file "in", or with "-" as the input the bytes piped in
        std::vector<int> closed;
        int status;
        std::string out;       // the file "out"
        std::string err;       // its last lines
    };
    const Case cases[] = {
        // zandle: the plain deck ends at an empty line, and says so when
        // more than empty lines and the end-of-file byte follow; with -s an
        // empty line is a blank card, and the empty lines after the last
        // card are none.
        {"zandle", {"in", "out"}, "A\r\n\r\nB\r\n\r\nC\r\n\r\n\r\n", {}, 0, deck({cardA}),
         "zandle: the deck ends at the empty line 2; 3 lines after it not converted\n"},
        {"zandle", {"in", "out"}, "A\r\n\r\n\r\n", {}, 0, deck({cardA}), ""},
        {"zandle", {"in", "out"}, "A\r\n\r\n\x1A" "B\r\n", {}, 0, deck({cardA}), ""},
        {"zandle", {"-s", "in", "out"}, "A\n\nB\n\n\n", {}, 0, deck({cardA, blank, cardB}), ""},
        {"zandle", {"-s", "in", "out"}, "\r\n\r\nA\r\n", {}, 0, deck({blank, blank, cardA}), ""},
        {"zandle", {"-s", "in", "out"}, "\n\nA", {}, 0, deck({blank, blank, cardA}), ""},
        // The end of a line cut at 255 characters is no blank card.
        {"zandle", {"-s", "in", "out"}, std::string(255, 'A') + "\nB\n", {}, 0, deck({rep("d@", 80), cardB}),
         "zandle: 175 characters past column 80, not punched; first: line 1, column 81 'A'\n"},
        // Bytes above 0x7F: UTF-8 text read by the low seven bits.
        {"zandle", {"in", "out"}, cafe, {}, 0, NONE,
         "zandle: 4 characters without a card code, punched as ??; first: line 1, column 5 0x89\n"
         "zandle: 7 bytes above 0x7F read by their low seven bits; first: line 1, column 4 (0xC3)\n"},
        {"miltra", {"in", "out"}, cafe, {}, 0, NONE,
         "miltra: 4 characters without a tape code, punched as 0x00; first: line 1, column 5 0x89\n"
         "miltra: 7 bytes above 0x7F read by their low seven bits; first: line 1, column 4 (0xC3)\n"},
        // dovrin: frames whose text punches back as another frame.
        {"dovrin", {"in", "out"}, "\x61\x7A\x80\x7A", {}, 0, "A\";\"\r\n",
         "dovrin: 2 frames whose text punches back as another frame; first: frame 2 (0x7A, back as 0x4A)\n"},
        // Extra names are named.
        {"dovrin", {"in", "out", "c"}, "\x61", {}, 0, "A\r\n", "dovrin: extra argument c ignored\n"},
        {"zandle", {"in", "out", "x", "y"}, "A\r\n", {}, 0, deck({cardA}),
         "zandle: extra argument x ignored\nzandle: extra argument y ignored\n"},
        // "-" for a stream the program was started without.
        {"dovrin", {"in", "-"}, "\x61", {1}, 1, NONE, "Cannot open output file - -: Bad file descriptor\n"},
        {"miltra", {"-", "out"}, "A\r\n", {0}, 1, NONE, "Cannot open input file - -: Bad file descriptor\n"},
        // korvel: card lines of another length than 160.
        {"korvel", {"in", "out"}, deck({"d@" + std::string(98, '@'), cardA + "d@", cardA}), {}, 0,
         lineA + lineA + lineA,
         "korvel: 1 card line shorter than 160 characters, the missing columns read as blank; "
         "first: card 1 (100 characters)\n"
         "korvel: 1 card line longer than 160 characters, the characters past the 160th not read; "
         "first: card 2 (162 characters)\n"},
        // korvel: bytes that fit the binary form for two cards, and then not.
        {"korvel", {"in", "out"}, binCards, {}, 1, NONE,
         "in: not a card file: card 3 does not fit the binary form; 2 cards were converted before it\n"},
        {"korvel", {"-", "out"}, binCards, {}, 1, NONE,
         "-: not a card file: card 3 does not fit the binary form; 2 cards were converted before it\n"},
        {"korvel", {"-", "out"}, std::string(160, '\0') + "$COLUMN_BINARY", {}, 1, NONE,
         "-: not a card file: card 2 does not fit the binary form; 1 card was converted before it\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string what = std::string(c.prog) + " " + c.args[0] + " " + std::to_string(&c - cases);
        Command s = command(c.prog, c.args);
        if (c.args[0] == "-" || c.args[1] == "-") {
            s.stdinBytes = c.in;
            s.stdinFromBytes = true;
        }
        put("in", c.in);
        s.closedStreams = c.closed;
        RunResult r = runProgram(s);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << what;
        if (c.status == 0) {
            EXPECT_EQ(r.err, c.err) << what << ": the warnings are all";
        }
        if (c.out == NONE)
            EXPECT_EQ(exists("out"), c.status == 0) << what;
        else
            EXPECT_EQ(get("out"), c.out) << what;
        ::unlink(at("out").c_str());
    }

    // A binary deck through a pipe to a pipe: what was handed on cannot be
    // taken back, and the failure says why.
    Command s = command("korvel", {"-", "-"});
    s.stdinBytes = std::string(160 * 1000, '\0') + std::string(160, '\x01');
    s.stdinFromBytes = true;
    RunResult r = runProgram(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-: not a card file: card 1001 does not fit the binary form; 1000 cards were converted "
                         "before it\n"),
              std::string::npos)
        << r.err;
}

// An output that may be written, in a folder that takes no new file: the
// folder is named as the cause.
TEST_F(Programs, AFolderThatTakesNoFileIsNamed)
{
    ASSERT_EQ(::mkdir(at("shut").c_str(), 0755), 0);
    put("in", "A\r\n");
    put("shut/out", "old", 0666);
    ASSERT_EQ(::chmod(at("shut/out").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(at("shut").c_str(), 0555), 0);
    for (const Prog& p : PROGS) {
        RunResult r = ::geteuid() == 0 ? runAsNobody(p.name, {"in", "shut/out"}) : run(p.name, {"in", "shut/out"});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.err,
                  "Cannot open output file - shut/out: no temporary file can be made in shut: Permission denied\n")
            << p.name;
        EXPECT_EQ(get("shut/out"), "old") << p.name;
    }
    ASSERT_EQ(::chmod(at("shut").c_str(), 0755), 0);
}

}  // namespace

namespace {

// A replaced output keeps its group, for any member of that group, and for
// root its owner too; where the group cannot be kept the file is narrowed to
// its owner, with a word on the error stream.
TEST_F(Programs, ReplacedOutputKeepsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users and groups";
    put("t.pt", "\x61\x80\x62");
    const RunUser member = {65534, 65534, {4242}};
    struct Case {
        const char* who;
        uid_t uid;
        gid_t gid;
        unsigned mode, wantMode;
        gid_t wantGid;
        const char* warn;
    };
    const Case cases[] = {
        {"root", 4001, 4002, 0640, 0640, 4002, ""},
        {"a member of the group", 65534, 4242, 0660, 0660, 4242, ""},
        {"not a member", 65534, 4343, 0664, 0600, 65534, "the group of out.asc could not be kept"},
    };
    for (const Case& c : cases) {
        put("out.asc", "old", c.mode);
        ASSERT_EQ(::chown(at("out.asc").c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(at("out.asc").c_str(), c.mode), 0);
        RunResult r =
            c.uid == 65534 ? runAs(member, "dovrin", {"t.pt", "out.asc"}) : run("dovrin", {"t.pt", "out.asc"});
        const std::string& err = r.err;
        EXPECT_EQ(r.status, 0) << c.who << ": " << err;
        EXPECT_EQ(get("out.asc"), "A;B\r\n") << c.who;
        struct stat s;
        ASSERT_EQ(::stat(at("out.asc").c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, c.uid) << c.who;
        EXPECT_EQ(s.st_gid, c.wantGid) << c.who;
        EXPECT_EQ(s.st_mode & 07777, c.wantMode) << c.who;
        EXPECT_EQ(err.find(c.warn) != std::string::npos, true) << c.who << ": " << err;
        ::unlink(at("out.asc").c_str());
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
        RunResult plain = run(c.prog, {"plain.txt", "plain.out"});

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
                heldToTheEnd = false;  // the program waited for the end of the pipe
            ::close(fd);
        });
        RunResult piped = run(c.prog, {"pipe.txt", "pipe.out"});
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

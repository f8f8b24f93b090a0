// The decoder against the IBM 1620 simulator (i1620 of Debian's simh): a
// record of every operation code with a few flag patterns is read by RN into
// the simulator's memory, a Model II with index registers, binary
// capabilities and floating point; the simulator's symbolic examine of each
// word is compared with our decoding on validity, mnemonic, the P and Q
// digits and the flags.
//
// Where this simulator differs from IBM's references we follow the
// references, and the comparison allows for it:
// - An invalid operation code is shown as its first digit ("09"), not as an
//   invalid instruction; we show the row as data. Only its validity is
//   compared.
// - The field mark that every immediate instruction carries on Q7 is not
//   shown; neither do we show it, as the operation implies it. A flag on Q8
//   to Q10 of an immediate (AM, TFM, ...) is read as an index register
//   ("00005(4)"); IBM's references make that Q immediate data, the flag a
//   field mark, which we write as a third operand. The flag positions are
//   compared, not how each notation writes them.
// - Operation 94 is spelt CPFL; IBM's references name it CPLF.
// - Operands an operation does not use are shown as zeros ("B 01234,00000",
//   "H 00000,00000,7"); we leave them out when they are zeros. Digits are
//   compared where both show them.
#include "frames1620.h"
#include "run.h"
#include "scratch.h"
#include "word1620.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A word as twelve characters: digits, a to j flagged.
std::string word(int op, const char* p, const char* q) { return (op < 10 ? "0" : "") + std::to_string(op) + p + q; }

std::string flagged(std::string w, std::initializer_list<int> at)
{
    for (int i : at)
        w[static_cast<size_t>(i)] = static_cast<char>('a' + (w[static_cast<size_t>(i)] - '0'));
    return w;
}

// The words: every operation code with no flags, indirect P and Q, indexed
// P and Q, and flags elsewhere; the operations with extended mnemonics with
// each Q that names one.
std::vector<std::string> words()
{
    std::vector<std::string> w;
    for (int op = 0; op < 100; ++op) {
        std::string plain = word(op, "01234", "05678");
        w.push_back(plain);
        w.push_back(flagged(plain, {6, 11}));
        w.push_back(flagged(plain, {3, 4, 10}));
        w.push_back(flagged(plain, {0, 2, 7, 10}));
    }
    const int withExtended[] = {34, 35, 36, 37, 38, 39, 46, 47, 60};
    const char* qs[] = {"00000", "00001", "00002", "00008", "00009", "00100", "00101", "00102", "00103",
                        "00104", "00108", "00200", "00300", "00400", "00500", "00700", "00701", "00702",
                        "00703", "00704", "00705", "00706", "00707", "00900", "00901", "01100", "01200",
                        "01300", "01400", "01500", "01900", "03000", "03100", "03200", "03300", "03400"};
    for (int op : withExtended)
        for (const char* q : qs) {
            w.push_back(word(op, "01234", q));
            w.push_back(flagged(word(op, "01234", q), {2, 11}));
        }
    return w;
}

struct Reading {
    bool valid;
    std::string mnemonic, p, q;  // p, q: the digits shown, "" when not shown
    std::set<int> flags;
};

// Read "MNEM P,Q,FLAGS" (an extended mnemonic has no Q): a minus sign and
// an index register name flag positions of their operand, a third operand
// lists positions (10 and 11 as two digits, as the assembly listings write
// them).
Reading reading(const std::string& text, bool extended)
{
    Reading r{true, "", "", "", {}};
    std::string mn = text.substr(0, text.find(' '));
    r.mnemonic = mn;
    std::string rest = text.size() > mn.size() ? text.substr(mn.size() + 1) : "";
    std::vector<std::string> parts;
    std::stringstream ss(rest);
    std::string part;
    while (std::getline(ss, part, ','))
        parts.push_back(part);
    auto address = [&](const std::string& a, int units, std::string& digits) {
        size_t i = 0;
        if (i < a.size() && a[i] == '-') {
            r.flags.insert(units);
            ++i;
        }
        digits = a.substr(i, 5);
        size_t open = a.find('(');
        if (open != std::string::npos) {
            int x = a[open + 1] - '0';
            for (int b = 0; b < 3; ++b)
                if (x & (4 >> b))
                    r.flags.insert(units - 3 + b);
        }
    };
    auto positions = [&](const std::string& f) {
        for (size_t i = 0; i < f.size(); ++i) {
            int d = f[i] - '0';
            if (d == 1 && i + 1 < f.size() && (f[i + 1] == '0' || (f[i + 1] == '1' && i + 2 == f.size()))) {
                d = 10 + (f[i + 1] - '0');
                ++i;
            }
            r.flags.insert(d);
        }
    };
    if (parts.size() > 0)
        address(parts[0], 6, r.p);
    if (extended) {
        if (parts.size() > 1)
            positions(parts[1]);
    } else {
        if (parts.size() > 1)
            address(parts[1], 11, r.q);
        if (parts.size() > 2)
            positions(parts[2]);
    }
    return r;
}

// Whether the mnemonic is an extended one, its Q implied.
bool isExtended(const std::string& mnemonic)
{
    static const std::set<std::string> extendedOf = {
        "RNTY", "RATY", "WNTY", "WATY", "DNTY", "SPTY", "RCTY", "BKTY", "IXTY", "TBTY", "RNPT", "RAPT", "WNPT",
        "WAPT", "DNPT", "RNCD", "RACD", "WNCD", "WACD", "DNCD", "PRN",  "PRNS", "PRA",  "PRAS", "PRD",  "PRDS",
        "SK",   "RDGN", "CDGN", "RDN",  "CDN",  "RTGN", "CTGN", "RTN",  "CTN",  "WDGN", "WDN",  "WTGN", "WTN",
        "RBPT", "WBPT", "BC1",  "BNC1", "BC2",  "BNC2", "BC3",  "BNC3", "BC4",  "BNC4", "BLC",  "BNLC", "BH",
        "BNH",  "BE",   "BNE",  "BNL",  "BL",   "BV",   "BNV",  "BXV",  "BNXV", "BA",   "BNA",  "BNBS", "BEBS",
        "BBAS", "BANS", "BBBS", "BBNS", "BCH9", "BCOV", "BSNX", "BSBA", "BSBB", "BSNI", "BSIA"};
    return extendedOf.count(mnemonic) > 0;
}

}  // namespace

TEST(Word1620Simulator, DecodesAsTheSimulatorWhereTheReferencesAgree)
{
    if (findInPath("i1620").empty())
        GTEST_SKIP() << "needs the IBM 1620 simulator i1620 (Debian package simh)";
    ScratchDir dir;
    const std::vector<std::string> ws = words();
    std::string all;
    for (const std::string& w : ws)
        all += w;
    std::vector<uint8_t> tape = numericFrames(all + ";");
    std::ofstream(dir.path("w.PT"), std::ios::binary)
        .write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));

    const int BASE = 400;  // above the Model I's tables, which this Model II keeps anyway
    std::ostringstream sim;
    sim << "set cpu MOD2\nset cpu IDX\nset cpu FP\nset cpu BIN\n";
    sim << "attach ptr " << dir.path("w.PT") << "\n";
    const std::string program =
        "360040000300"
        "480000000000";  // RN 00400,00300 from the tape; H
    for (size_t i = 0; i < program.size(); ++i)
        sim << "d " << i << " " << program[i] << "\n";
    sim << "go 0\n";
    for (size_t k = 0; k < ws.size(); ++k)
        sim << "ex -m " << BASE + 12 * k << "\n";
    sim << "quit\n";
    std::ofstream(dir.path("run.sim")) << sim.str();
    Command c;
    c.prog = findInPath("i1620");
    c.args = {dir.path("run.sim")};
    c.limitMs = 30000;
    RunResult r = runProgram(c);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> shown;
    std::istringstream lines(r.out);
    std::string l;
    while (std::getline(lines, l)) {
        size_t tab = l.find(":\t");
        if (tab != std::string::npos && std::isdigit(static_cast<unsigned char>(l[0])))
            shown.push_back(l.substr(tab + 2));
    }
    ASSERT_EQ(shown.size(), ws.size()) << r.out;

    int compared = 0;
    for (size_t k = 0; k < ws.size(); ++k) {
        std::vector<uint8_t> codes;
        for (uint8_t f : numericFrames(ws[k]))
            codes.push_back(readDigit(f));
        Decoded d = decodeWord(codes.data(), 12);
        const std::string& s = shown[k];
        const std::string what = ws[k] + ": simulator \"" + s + "\", ours \"" + d.mnemonic + " " + d.operands + "\"";
        if (std::isdigit(static_cast<unsigned char>(s[0]))) {
            EXPECT_FALSE(d.valid) << what;
            continue;
        }
        ASSERT_TRUE(d.valid) << what;
        std::string simMnemonic = s.substr(0, s.find_first_of(" ,"));
        if (simMnemonic == "CPFL")
            simMnemonic = "CPLF";
        EXPECT_EQ(d.mnemonic, simMnemonic) << what;
        // The simulator writes "RCTY,9": the flags straight after the mnemonic.
        std::string simText =
            simMnemonic +
            (s.size() > simMnemonic.size() && s[simMnemonic.size()] == ','
                 ? " 00000" + s.substr(simMnemonic.size())
                 : s.substr(s.find_first_of(" ,") == std::string::npos ? s.size() : s.find_first_of(" ,")));
        const bool extended = isExtended(d.mnemonic);
        Reading theirs = reading(simText, extended);
        Reading ours =
            reading(std::string(d.mnemonic) + (d.operands[0] ? std::string(" ") + d.operands : ""), extended);
        EXPECT_EQ(ours.flags, theirs.flags) << what;
        if (!ours.p.empty() && !theirs.p.empty()) {
            EXPECT_EQ(ours.p, theirs.p) << what;
        }
        if (!ours.q.empty() && !theirs.q.empty()) {
            EXPECT_EQ(ours.q, theirs.q) << what;
        }
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

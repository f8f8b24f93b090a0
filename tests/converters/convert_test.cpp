// The four conversions on small inputs, and round trips over every display
// character, card column and tape frame.
#include "chartab.h"
#include "codes.h"
#include "convert.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Result {
    std::string out;
    long long count;
    int last;
    Tally t;
};

Result run(ConvFn fn, bool textIn, const std::string& input, ConvOpts o = ConvOpts(), bool pipe = false)
{
    In in(input.data(), input.size(), textIn);
    in.noRestart = pipe;
    in.crEndsLine = textIn && o.sim && fn == deckToColBin;
    Result r;
    std::string sink;
    Out out(&sink);
    fn(in, out, o, r.t);
    out.flush();
    r.out = sink;
    r.count = r.t.count;
    r.last = r.t.last;
    return r;
}

std::string rep(const std::string& s, int n)
{
    std::string r;
    while (n-- > 0)
        r += s;
    return r;
}

const std::string CRLF = "\r\n";
const std::string BLANK_CARD = rep("@@", 80);
const std::string HDR = "$COLUMN_BINARY\r\n";
const std::string END = "$END\r\n";

std::string blanks(int n) { return std::string(n, ' '); }

// A column-binary card line of the given pairs, blank columns after them.
std::string card(const std::string& pairs) { return pairs + BLANK_CARD.substr(pairs.size()); }

struct Case {
    const char* what;
    std::string in;
    std::string out;
    long long count;
};

void runCases(ConvFn fn, bool textIn, const std::vector<Case>& cases)
{
    for (bool pipe : {false, true}) {
        for (const Case& c : cases) {
            Result r = run(fn, textIn, c.in, ConvOpts(), pipe);
            EXPECT_EQ(r.out, c.out) << c.what << (pipe ? " (pipe)" : "");
            EXPECT_EQ(r.count, c.count) << c.what << (pipe ? " (pipe)" : "");
        }
    }
}

TEST(ColBinToDeck, Cases)
{
    const std::string A = "A" + blanks(79) + CRLF;
    const std::string Bl = blanks(80) + CRLF;
    // clang-format off
    runCases(colBinToDeck, false, {
        {"header then trailer", HDR + END, "", 0},
        {"short card: blank columns after it", HDR + "d@\r\n" + END, A, 1},
        {"blank card", HDR + BLANK_CARD + CRLF + END, Bl, 1},
        {"empty line ends the deck", HDR + "d@\n\nd@\n" + END, A, 1},
        {"any line beginning with $ ends it", HDR + "d@\n$X\nd@\n", A, 1},
        {"last card without line feed", HDR + "d@", A, 1},
        {"lines ahead of the header skipped", "junk\nd@d@\n$COLUMN_BINAR\n" + HDR + "d@\n", A, 1},
        {"longer header line counts", "$COLUMN_BINARY deck 2\nd@\n", A, 1},
        {"only the first deck", HDR + "d@\n" + END + HDR + "d@\n", A, 1},
        {"characters after 160 take no part", HDR + card("d@") + "b@b@\n", A, 1},
        {"line over 255: the rest is a card of its own",
         HDR + card("d@") + rep("@", 95) + "b@\n", A + "B" + blanks(79) + CRLF, 2},
        {"upper: low 6 bits; lower: low 7 bits", HDR + "\x04@\xC4\xC0" + "D\xC0\n",
         "111" + blanks(77) + CRLF, 1},
        {"12-0 reads as 0; undefined combinations as ?", HDR + "h@\x7F@@\x7F\n",
         "0??" + blanks(77) + CRLF, 1},
        {"lower below 0x40, index past the table", HDR + "((h(\n", "??" + blanks(78) + CRLF, 1},
        {"CR dropped, 0x1A ends the input", HDR + "d\r@\r\n\x1A" "d@\n", A, 1},
        // Full-length lines, which are taken where they stand when their
        // end is where a card's end should be.
        {"full lines ending in LF and in CR LF", HDR + card("d@") + "\n" + card("b@") + CRLF + END,
         A + "B" + blanks(79) + CRLF, 2},
        {"full lines across the input buffers", HDR + rep(card("d@") + CRLF, 1000) + END, rep(A, 1000), 1000},
        {"CR inside a full-length line dropped", HDR + "d\r@" + rep("@", 157) + CRLF + END, A, 1},
        {"line feed inside the first 160 characters", HDR + "d@\n" + rep("b@", 78) + "b" + CRLF + END,
         A + rep("B", 79) + " " + CRLF, 2},
        {"0x1A inside a full-length line", HDR + "d@\x1A" + rep("@", 157) + CRLF + "d@\n", A, 1},
        {"control character in a full-length line", HDR + card("\x04@") + CRLF, "1" + blanks(79) + CRLF, 1},
        {"full-length line beginning with $", HDR + card("d@") + CRLF + "$" + rep("@", 159) + CRLF + card("d@"),
         A, 1},
    });
    // clang-format on
}

TEST(DeckToColBin, Cases)
{
    const std::string A = card("d@") + CRLF;
    const std::string Bl = BLANK_CARD + CRLF;
    // clang-format off
    runCases(deckToColBin, true, {
        {"empty input", "", HDR + END, 0},
        {"one character", "A\n", HDR + A + END, 1},
        {"blank and one-blank lines are blank cards", blanks(80) + "\n \n", HDR + Bl + Bl + END, 2},
        {"empty line ends the deck", "A\n\nA\n", HDR + A + END, 1},
        {"$ is an ordinary card", "$\n", HDR + card("QB") + CRLF + END, 1},
        {"characters after 80 take no part", blanks(80) + "A\n", HDR + Bl + END, 1},
        {"line over 255: the rest is the next card", blanks(255) + "A\n", HDR + Bl + A + END, 2},
        {"lowercase like uppercase, no line feed", "a", HDR + A + END, 1},
        {"no card code: ?? (; among them)", ";?!", HDR + card("??????") + CRLF + END, 1},
        {"high characters by their low 7 bits", "\xC1", HDR + A + END, 1},
        {"CR dropped, 0x1A ends the input", "A\r\n\x1A" "B\n", HDR + A + END, 1},
    });
    // clang-format on
}

TEST(TapeToText, Cases)
{
    const std::string L80 = rep("1", 80);
    // clang-format off
    runCases(tapeToText, false, {
        {"empty tape", "", "", 0},
        {"80 frames: one line", rep("\x01", 80), L80 + CRLF, 80},
        {"81 frames", rep("\x01", 81), L80 + CRLF + "1" + CRLF, 81},
        {"160 frames", rep("\x01", 160), L80 + CRLF + L80 + CRLF, 160},
        {"EL frame inside the line", "\x61\x80\x62", "A;B" + CRLF, 3},
        {"C alone, no holes, wrong C", std::string("\x10\x00\x01\x11", 4), " ?1?" + CRLF, 4},
        {"E with other channels", "\x81\xE1\xFE", "???" + CRLF, 3},
        {"tape feed passed over", "\x7F\x7F\x61\xFF\x62\x7F", "AB" + CRLF, 6},
        {"lines of 80 characters, feed not counted", rep("\x01", 79) + "\x7F\x02\x13",
         rep("1", 79) + "2" + CRLF + "3" + CRLF, 82},
        {"raw bytes: CR, LF, 0x1A are frames", "\r\n\x1A", "???" + CRLF, 3},
    });
    // clang-format on
}

// The frames without a character and the tape feed are counted exactly
// however many there are, and the first "?" is placed.
TEST(TapeToText, CountsWhatItCouldNotConvert)
{
    for (size_t n : {size_t(7), size_t(2041), size_t(300001)}) {
        std::string tape;
        for (size_t i = 0; i < n; ++i)
            tape += i % 3 == 0 ? '\x61' : i % 3 == 1 ? '\x03' : '\xFF';
        Result r = run(tapeToText, false, tape);
        EXPECT_EQ(r.t.undef.n, static_cast<long long>((n + 1) / 3)) << n;
        EXPECT_EQ(r.t.feeds, static_cast<long long>(n / 3)) << n;
        EXPECT_EQ(r.t.undef.at, 2) << n;
        EXPECT_EQ(r.t.undef.ch, 0x03) << n;
    }
}

// Each kind of loss is counted apart and its first frame placed, however
// late it comes: 0x00 has no character but punches back as itself, 0x7A has
// one that punches back as 0x4A, 0x03 is both.
TEST(TapeToText, CountsEachLossApart)
{
    struct Case {
        size_t clean;  // good frames before the marked ones
        const char* marked;
        long long undef, undefAt, changed, changedAt;
    };
    const Case cases[] = {
        {0, "\x7A", 0, 0, 1, 1},
        {5000, "\x7A\x03", 1, 5002, 2, 5001},
        {70000, "\x03\x7A\x03", 2, 70001, 3, 70001},
    };
    for (const Case& c : cases) {
        std::string tape(c.clean, '\x61');
        tape += c.marked;
        tape += std::string(3, '\0') + std::string(9000, '\x61') + "\x7A";
        Result r = run(tapeToText, false, tape);
        EXPECT_EQ(r.t.undef.n, c.undef + 3) << c.clean;
        EXPECT_EQ(r.t.undef.at, c.undef ? c.undefAt : static_cast<long long>(c.clean + std::strlen(c.marked) + 1))
            << c.clean;
        EXPECT_EQ(r.t.changed.n, c.changed + 1) << c.clean;
        EXPECT_EQ(r.t.changed.at, c.changedAt) << c.clean;
    }
}

TEST(TextToTape, Cases)
{
    // clang-format off
    runCases(textToTape, true, {
        {"A;B", "A;B\r\n", "\x61\x80\x62", 3},
        {"line breaks give no EL", "A\nB\n", "\x61\x62", 2},
        {"lowercase; no code gives 0x00", "a?!", std::string("\x61\x00\x00", 3), 3},
        {"blank is C alone", " ", "\x10", 1},
        {"high characters by their low 7 bits", "\xC1\xBB", "\x61\x80", 2},
        {"CR dropped anywhere, 0x1A ends", "A\rB\x1A" "C", "\x61\x62", 2},
        {"empty", "", "", 0},
    });
    // clang-format on
}

TEST(TextToTape, ReportsTheLastFrame)
{
    struct Case {
        const char* in;
        int last;
    };
    const Case cases[] = {{"A;B\r\n", 98}, {"AB;\n\n", 128}, {"A?", 0}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(run(textToTape, true, c.in).last, c.last) << c.in;
}

// Every frame value to text and back: the frames come back, except tape feed
// (0x7F, 0xFF: gone), the second code 0x7A (as 0x4A) and every frame read as
// "?" (as 0x00).
TEST(RoundTrip, EveryFrame)
{
    std::string frames, want;
    for (int f = 0; f < 256; ++f) {
        frames += char(f);
        if ((f & 0x7F) == 0x7F)
            continue;
        const CharRow* r = rowOfCode(f);
        int back = f == 0x80 ? 0x80 : !r ? 0 : f == 0x7A ? 0x4A : f;
        want += char(back);
    }
    Result text = run(tapeToText, false, frames);
    EXPECT_EQ(text.count, 256);
    EXPECT_EQ(text.t.feeds, 2);
    EXPECT_EQ(text.t.undef.n, 256 - 2 - 55 - 1);  // 0x7F is a code, but tape feed
    Result tape = run(textToTape, true, text.out);
    EXPECT_EQ(tape.count, 254);
    EXPECT_EQ(tape.out, want);
}

// A binary card deck of the given columns (words), blank columns after them.
std::string binCard(const std::vector<uint16_t>& words)
{
    std::string c;
    for (size_t i = 0; i < 80; ++i) {
        uint16_t w = i < words.size() ? words[i] : 0;
        c += char(w & 0xFF);
        c += char(w >> 8);
    }
    return c;
}

const uint16_t ROW12 = 0x8000, ROW11 = 0x4000, ROW0 = 0x2000;
uint16_t row(int n) { return static_cast<uint16_t>(0x2000 >> n); }  // rows 1 to 9

// korvel tells the two forms apart by themselves: a file with a header line
// is a column-binary card file, one of whole 160-byte cards with bits 3 to 0
// clear is a binary deck, anything else neither.
TEST(ColBinToDeck, BinaryDeckAndNearMisses)
{
    const std::string A = "A" + blanks(79) + CRLF;
    const std::string card = binCard({uint16_t(ROW12 | row(1)), uint16_t(ROW11 | ROW0), row(8)});
    const std::string text = "A~8" + blanks(77) + CRLF;
    std::string big;  // cards straddling the input buffers
    for (int i = 0; i < 1000; ++i)
        big += card;
    struct Case {
        const char* what;
        std::string in;
        const char* form;
        std::string out;
        long long count;
    };
    const Case cases[] = {
        {"binary deck", card, "binary", text, 1},
        {"binary deck over many reads", big, "binary", rep(text, 1000), 1000},
        {"size not a multiple of 160", card + std::string(2, '\0'), "neither", "", 0},
        {"a stray low bit", card.substr(0, 158) + "\x01\x80", "neither", "", 0},
        {"empty file", "", "neither", "", 0},
        {"text deck given as a card file", "A TEXT DECK\r\n", "neither", "", 0},
        {"one binary-looking card ahead of the header", BLANK_CARD + CRLF + HDR + "d@\r\n", "text", A, 1},
        {"header found across a straddled card", std::string(159, '@') + "\n" + HDR + "d@\n", "text", A, 1},
        {"header ahead of a 0x1A, binary after", HDR + "d@\r\n\x1A" + card, "text", A, 1},
        {"0x1A ahead of the header line", "\x1A" + HDR + "d@\n", "neither", "", 0},
    };
    // Read again as text, or (from a pipe) searched for the header all along.
    for (bool pipe : {false, true}) {
        for (const Case& c : cases) {
            Result r = run(colBinToDeck, false, c.in, ConvOpts(), pipe);
            std::string form = r.t.notCards ? "neither" : r.t.binaryIn ? "binary" : "text";
            std::string what = std::string(c.what) + (pipe ? " (pipe)" : "");
            EXPECT_EQ(form, c.form) << what;
            EXPECT_TRUE(r.out == c.out) << what << ": " << r.out.substr(0, 200);
            EXPECT_EQ(r.count, c.count) << what;
        }
    }
}

// The simulator's glyphs for the five characters that differ, both ways;
// every other character of ours is the same there, but "^", which it lacks.
TEST(SimulatorGlyphs, BothWays)
{
    const char ours[] = "~#\"%&", sims[] = "]|!}\"";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(toSimGlyph(ours[i]), sims[i]) << ours[i];
        EXPECT_EQ(fromSimGlyph(sims[i]), ours[i]) << sims[i];
    }
    for (const CharRow& r : CHAR_TABLE) {
        if (std::string("~#\"%&^").find(r.display) != std::string::npos)
            continue;
        EXPECT_EQ(toSimGlyph(r.display), r.display) << r.display;
        EXPECT_EQ(fromSimGlyph(r.display), r.display) << r.display;
    }
    EXPECT_EQ(toSimGlyph('^'), 0);
    EXPECT_EQ(toSimGlyph('?'), 0);
    for (char c : {'^', '#', '%', '&', '~', '?', ';', '['})
        EXPECT_EQ(fromSimGlyph(c), 0) << c;
    EXPECT_EQ(fromSimGlyph('a'), 'A');
    EXPECT_EQ(fromSimGlyph('\t'), ' ');
}

// A simulator deck: its glyphs, lower case, TAB as a blank, and LF, CR LF
// and CR line ends.
TEST(DeckToColBin, SimulatorDecks)
{
    ConvOpts sim;
    sim.sim = true;
    Result r = run(deckToColBin, true, "a]\r\n|!\r}\"\n\t\r", sim);
    EXPECT_EQ(r.out, HDR + card("d@X@") + CRLF + card("JBRB") + CRLF + card("HFPF") + CRLF + BLANK_CARD + CRLF + END);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.t.undef.n + r.t.foreign.n, 0);
    // Without the option the same deck loses four characters and gets one wrong.
    r = run(deckToColBin, true, "a]\r\n|!\r}\"\n");
    EXPECT_EQ(r.out, HDR + card("d@??") + CRLF + card("??????RB") + CRLF + END);
    EXPECT_EQ(r.t.undef.n, 4);
    EXPECT_TRUE(r.t.undef.allSim);
}

// Every display character (but the line feed, CR and 0x1A, which text cannot
// carry as characters) to tape and back, and to a card and back: the
// characters with a code come back in uppercase, all others as "?"; ";" only
// survives the tape.
TEST(RoundTrip, EveryDisplayCharacter)
{
    std::string chars, tapeWant, cardWant;
    for (int c = 0; c < 256; ++c) {
        if (c == '\n' || c == '\r' || c == 0x1A)
            continue;
        chars += char(c);
        const CharRow* r = rowOfChar(c & 0x7F);
        tapeWant += (c & 0x7F) == ';' ? ';' : r ? r->display : '?';
        cardWant += r ? r->display : '?';
    }
    Result tape = run(textToTape, true, chars);
    Result text = run(tapeToText, false, tape.out);
    std::string got;
    for (char ch : text.out)
        if (ch != '\r' && ch != '\n')
            got += ch;
    EXPECT_EQ(got, tapeWant);

    // One card line per 80 characters.
    std::string deck, deckWant;
    for (size_t i = 0; i < chars.size(); i += 80) {
        deck += chars.substr(i, 80) + "\n";
        std::string line = cardWant.substr(i, 80);
        deckWant += line + blanks(80 - line.size()) + CRLF;
    }
    Result cards = run(deckToColBin, true, deck);
    Result back = run(colBinToDeck, true, cards.out);
    EXPECT_EQ(back.out, deckWant);
    EXPECT_EQ(back.count, cards.count);
}

// Every column of two characters 0x40 to 0x7F to text and back: the defined
// columns come back, except 12-2-8 and 12-7-8 (as 11-2-8, 11-7-8) and 12-0
// (as 0); every other column comes back as "??".
TEST(RoundTrip, EveryColumn)
{
    std::string deck = HDR, want = HDR, line, wantLine;
    for (int u = 0x40; u < 0x80; ++u) {
        for (int l = 0x40; l < 0x80; ++l) {
            line += char(u);
            line += char(l);
            const CharRow* r = rowOfPair(u, l);
            if (u == COL_12_0_UPPER && l == COL_12_0_LOWER)
                r = rowOfChar('0');
            else if (r && r->secondCode)
                r = rowOfChar(r->display);
            wantLine += r ? std::string{char(r->upper), char(r->lower)} : "??";
            if (line.size() == 160) {
                deck += line + CRLF;
                want += wantLine + CRLF;
                line.clear();
                wantLine.clear();
            }
        }
    }
    deck += card(line) + CRLF + END;
    want += wantLine + rep("@@", 80 - wantLine.size() / 2) + CRLF + END;
    Result text = run(colBinToDeck, true, deck);
    Result back = run(deckToColBin, true, text.out);
    EXPECT_EQ(back.out, want);
}

// The binary column of a card's punches written as "12-0-2-8" ("none" for
// a blank column).
uint16_t wordOfPunches(const std::string& punches)
{
    uint16_t w = 0;
    size_t i = 0;
    while (punches != "none" && i < punches.size()) {
        size_t j = punches.find('-', i);
        int r = std::stoi(punches.substr(i, j == std::string::npos ? std::string::npos : j - i));
        w |= r == 12 ? ROW12 : r == 11 ? ROW11 : r == 0 ? ROW0 : row(r);
        i = j == std::string::npos ? punches.size() : j + 1;
    }
    return w;
}

// Every punch combination that has a character, from a binary deck to text
// in both glyph sets and back, and the same columns from a column-binary
// card file: the characters agree, and the columns come back, with 12-0,
// 12-2-8 and 12-7-8 as the columns of their characters' first codes.
TEST(RoundTrip, EveryPunchCombinationThroughBothFormsAndGlyphSets)
{
    std::vector<uint16_t> words, back;
    std::string pairs, backPairs, ours, sims;
    for (const CharRow& r : CHAR_TABLE) {
        words.push_back(wordOfPunches(r.punches));
        pairs += std::string{char(r.upper), char(r.lower)};
        const CharRow* first = r.secondCode ? rowOfChar(r.display) : &r;
        back.push_back(wordOfPunches(first->punches));
        backPairs += std::string{char(first->upper), char(first->lower)};
        ours += r.display;
    }
    words.push_back(wordOfPunches("12-0"));
    back.push_back(wordOfPunches("0"));
    pairs += std::string{char(COL_12_0_UPPER), char(COL_12_0_LOWER)};
    backPairs += "H@";
    ours += '0';
    for (char c : ours)
        sims += toSimGlyph(c) ? char(toSimGlyph(c)) : c;
    ours += blanks(80 - ours.size());
    sims += blanks(80 - sims.size());

    ConvOpts sim, bin, simBin;
    sim.sim = simBin.sim = true;
    bin.binary = simBin.binary = true;
    Result fromBin = run(colBinToDeck, false, binCard(words));
    Result fromText = run(colBinToDeck, false, HDR + card(pairs) + CRLF + END);
    EXPECT_TRUE(fromBin.t.binaryIn);
    EXPECT_EQ(fromBin.out, ours + CRLF);
    EXPECT_EQ(fromText.out, ours + CRLF);
    Result simText = run(colBinToDeck, false, binCard(words), sim);
    EXPECT_EQ(simText.out, sims + "\n");
    EXPECT_EQ(simText.t.foreign.n, 1);  // "^" alone has no glyph there

    const std::string wantCards = HDR + card(backPairs) + CRLF + END;
    EXPECT_EQ(run(deckToColBin, true, fromBin.out).out, wantCards);
    EXPECT_EQ(run(deckToColBin, true, simText.out, sim).out, wantCards);
    EXPECT_EQ(run(deckToColBin, true, fromBin.out, bin).out, binCard(back));
    EXPECT_EQ(run(deckToColBin, true, simText.out, simBin).out, binCard(back));
}

// Long tapes run through the buffers whole, line layout and all.
TEST(RoundTrip, LongTape)
{
    std::string codes = "\x80";
    for (const CharRow& r : CHAR_TABLE)
        if (!r.secondCode)
            codes += char(r.code);
    std::string frames;
    for (int i = 0; i < 300001; ++i)
        frames += codes[i % codes.size()];
    Result text = run(tapeToText, false, frames);
    ASSERT_EQ(text.out.size(), 3750u * 82 + 3);
    for (size_t i = 80; i < text.out.size(); i += 82)
        ASSERT_EQ(text.out.substr(i, 2), CRLF) << i;
    Result tape = run(textToTape, true, text.out);
    EXPECT_EQ(tape.out, frames);
    EXPECT_EQ(tape.count, 300001);
}

}  // namespace

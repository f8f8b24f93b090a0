// zandle: Convert ASCII card deck.
#include "convert.h"

// Converts a card deck by handing one table to the shared converter driver. ZANDLE ties together
// the default file names, the conversion routine deckToColBin, this usage text, the option flags
// and the warn callback, and main only passes it on with the arguments. Its initializer is
// positional, so the entries must stay in the order Converter declares. The usage text contains a
// bare percent sign among the glyphs, so it must be printed as data, not as a printf format.
static const char USAGE[] =
    "Usage: zandle [OPTION]... [INPUT [OUTPUT]]\n"
    "Convert a display-ASCII card deck, a line a card, to an IBM 1620 column-binary\n"
    "card file ($COLUMN_BINARY, 160 characters a card, $END).\n"
    "\n"
    "Columns 1 to 80 of each line are punched; the deck ends at an empty line\n"
    "(with -s an empty line is a blank card).\n"
    "Defaults: input.asc to output.crd; \"-\" is the standard input or output. The\n"
    "output is replaced only by a complete conversion.\n"
    "\n"
    "  -s, --simulator  read the 1620 simulator's glyphs: ] | ! } \" are the\n"
    "                   flagged zero, record mark, flagged record mark, group\n"
    "                   mark and flagged group mark (ours: ~ # \" % &); lower case\n"
    "                   reads as upper case; LF, CR LF and CR end a line; an\n"
    "                   empty line is a blank card, as the simulator punches it\n"
    "  -b, --binary     write a binary card deck: 160 bytes a card, one\n"
    "                   little-endian word a column, no header or trailer\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Characters without a card code are punched as \"??\" (every row in a binary\n"
    "deck) and counted in a warning on the error stream, as are characters past\n"
    "column 80, bytes above 0x7F (read by their low seven bits) and the lines\n"
    "after an empty line that ended the deck. Exit status: 0 when the conversion\n"
    "is complete, 1 after a failure.\n";

// Turns the tally of a conversion into messages on stderr. The checks are independent, so one deck
// can draw several warnings, in this fixed order.
static void warn(const char* p, const ConvOpts& o, const Tally& t)
{
    const Loss& u = t.undef;
    // The simulator hint needs both allSim and a run without that option; otherwise an empty
    // string fills the last %s. The counts and positions are printed with %lld, so these fields
    // must stay long long.
    if (u.n > 0)
        std::fprintf(stderr,
                     "%s: %lld character%s without a card code, punched as %s; first: line %lld, column %lld %s%s\n", p,
                     u.n, plural(u.n), o.binary ? "every row" : "??", u.at, u.col, shownChar(u.ch).c_str(),
                     !o.sim && u.allSim ? "; all are glyphs of the simulator's set: read them with --simulator" : "");
    warnForeign(p, t.foreign, "read", "line");
    const Loss& c = t.cut;
    if (c.n > 0)
        std::fprintf(stderr, "%s: %lld character%s past column 80, not punched; first: line %lld, column %lld %s\n", p,
                     c.n, plural(c.n), c.at, c.col, shownChar(c.ch).c_str());
    warnHigh(p, t.high);
    if (t.endLine > 0)
        std::fprintf(stderr, "%s: the deck ends at the empty line %lld; %lld line%s after it not converted\n", p,
                     t.endLine, t.after, plural(t.after));
}

// clang-format off
static const Converter ZANDLE = {
    "zandle", "Convert ASCII card deck.\n", "input.asc", true,
    "output.crd", "  Lines processed: %lld\n", deckToColBin, USAGE,
    CONV_SIM | CONV_BINARY | CONV_SIM_CR, nullptr, nullptr, warn,
};
// clang-format on

int main(int argc, char** argv) { return runConverter(ZANDLE, argc, argv); }

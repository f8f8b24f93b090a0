// korvel: Convert archive column-binary to display ASCII.
#include "convert.h"

// The -s described here gets past takeOptions only through the CONV_SIM bit in KORVEL below, which
// also holds the two default names again.
static const char USAGE[] =
    "Usage: korvel [OPTION]... [INPUT [OUTPUT]]\n"
    "Convert an IBM 1620 card file to a display-ASCII card deck, one line of\n"
    "80 characters a card.\n"
    "\n"
    "The input is a column-binary card file ($COLUMN_BINARY, 160 characters a\n"
    "card, $END) or a binary card deck (160 bytes a card, one little-endian word\n"
    "a column); korvel tells which form it read, and refuses a file that is\n"
    "neither. Defaults: input.crd to output.asc; \"-\" is the standard input or\n"
    "output. The output is replaced only by a complete conversion.\n"
    "\n"
    "  -s, --simulator  write the 1620 simulator's glyphs, with LF line ends:\n"
    "                   ] | ! } \" for the flagged zero, record mark, flagged\n"
    "                   record mark, group mark and flagged group mark\n"
    "                   (ours: ~ # \" % &)\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Columns without a character are written as \"?\" and counted in a warning on\n"
    "the error stream, as are card lines shorter or longer than 160 characters.\n"
    "Exit status: 0 when the conversion is complete, 1 after a failure.\n";

// Serves as reportBefore, ahead of the counter line. Two wordings are enough: with notCards set,
// runConverter fails before any report is made.
static void reportForm(FILE* con, const Tally& t)
{
    std::fprintf(con, "  Input form: %s\n",
                 t.binaryIn ? "binary card deck, 160 bytes a card" : "$COLUMN_BINARY card file");
}

// Runs once the output is complete and the console report flushed. Each loss is tested by itself,
// so one run can give several warnings, and the exit status stays 0.
static void warn(const char* p, const ConvOpts&, const Tally& t)
{
    const Loss& u = t.undef;
    if (u.n > 0)
        std::fprintf(stderr, "%s: %lld column%s without a character, written as ?; first: card %lld, column %lld\n", p,
                     u.n, plural(u.n), u.at, u.col);
    // No test on n is needed here, as warnForeign prints nothing for a count of 0. The two words
    // are set into its sentence: "written as ours; first: card 3, column 7".
    warnForeign(p, t.foreign, "written", "card");
    const Loss& s = t.shortLines;
    // For the line lengths, col is the length of the first such line and not a column. With two
    // characters a column, a first short line of 158 characters as card 3 shows "card 3 (158
    // characters)" and lacks one column.
    if (s.n > 0)
        std::fprintf(stderr,
                     "%s: %lld card line%s shorter than 160 characters, the missing columns read as blank; first: card "
                     "%lld (%lld characters)\n",
                     p, s.n, plural(s.n), s.at, s.col);
    const Loss& l = t.longLines;
    // n counts lines, not the characters left unread: a single line of 170 characters shows as 1
    // card line.
    if (l.n > 0)
        std::fprintf(stderr,
                     "%s: %lld card line%s longer than 160 characters, the characters past the 160th not read; first: "
                     "card %lld (%lld characters)\n",
                     p, l.n, plural(l.n), l.at, l.col);
}

// clang-format off
static const Converter KORVEL = {
    "korvel", "Convert archive column-binary to display ASCII.\n", "input.crd", false,
    "output.asc", "  Lines processed: %lld\n", colBinToDeck, USAGE,
    CONV_SIM, reportForm, nullptr, warn,
};
// clang-format on

int main(int argc, char** argv) { return runConverter(KORVEL, argc, argv); }

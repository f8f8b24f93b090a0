// dovrin: Convert archive paper tape to display ASCII.
#include "convert.h"

// The default names in this text repeat defIn and defOut in DOVRIN below, and its lack of further
// options matches the options value 0 there, so a change to one needs the other.
static const char USAGE[] =
    "Usage: dovrin [INPUT [OUTPUT]]\n"
    "Convert an IBM 1620 paper-tape image to display-ASCII tape text: one\n"
    "character a frame, 80 to a line, \";\" for the end-of-line frame.\n"
    "\n"
    "Tape-feed frames (0x7F, 0xFF: leaders, trailers, rubbed-out frames) carry no\n"
    "character and are passed over, as the 1620's reader does; the console tells\n"
    "how many. Defaults: input.pt to output.asc; \"-\" is the standard input or\n"
    "output. The output is replaced only by a complete conversion.\n"
    "\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Frames without a character are written as \"?\" and counted in a warning on\n"
    "the error stream, and so are the frames whose text miltra punches back as\n"
    "another frame (0x7A as 0x4A, each \"?\" as 0x00). Exit status: 0 when the\n"
    "conversion is complete, 1 after a failure.\n";

// Serves as reportAfter, so the line follows the counter line; it is printed even when the count
// is 0.
static void reportFeeds(FILE* con, const Tally& t)
{
    std::fprintf(con, "  Tape-feed frames passed over: %lld\n", t.feeds);
}

static void warn(const char* p, const ConvOpts&, const Tally& t)
{
    const Loss& u = t.undef;
    // Loss::note stores a place only while n is 0: frames 5 and 9 noted in that order give n = 2
    // and at = 5.
    if (u.n > 0)
        std::fprintf(stderr, "%s: %lld frame%s without a character, written as ?; first: frame %lld (0x%02X)\n", p, u.n,
                     plural(u.n), u.at, u.ch & 0xFF);
    const Loss& c = t.changed;
    // Here col holds no column but the frame that comes back: for 0x7A, ch is 0x7A and col 0x4A.
    // It is a long long, so it is cast to the int size that %02X reads.
    if (c.n > 0)
        std::fprintf(stderr,
                     "%s: %lld frame%s whose text punches back as another frame; first: frame %lld (0x%02X, back as "
                     "0x%02X)\n",
                     p, c.n, plural(c.n), c.at, c.ch & 0xFF, static_cast<int>(c.col) & 0xFF);
}

// clang-format off
static const Converter DOVRIN = {
    "dovrin", "Convert archive paper tape to display ASCII.\n", "input.pt", false,
    "output.asc", "  Characters processed: %lld\n", tapeToText, USAGE,
    0, nullptr, reportFeeds, warn,
};
// clang-format on

int main(int argc, char** argv) { return runConverter(DOVRIN, argc, argv); }

// miltra: Convert display ASCII to archive paper tape.
#include "convert.h"

// MILTRA below repeats the default names and takes no option bits, so takeOptions refuses anything
// like -s; keep the text and the description in step.
static const char USAGE[] =
    "Usage: miltra [INPUT [OUTPUT]]\n"
    "Convert display-ASCII text to an IBM 1620 paper-tape image: one frame a\n"
    "character; line breaks are not punched, \";\" gives the end-of-line frame.\n"
    "\n"
    "Defaults: input.asc to output.pt; \"-\" is the standard input or output. The\n"
    "output is replaced only by a complete conversion. The last frame punched is\n"
    "shown as a number before the counter line.\n"
    "\n"
    "      --help       show this text and end\n"
    "      --version    show the version and end\n"
    "\n"
    "Characters without a tape code are punched as 0x00 (no holes) and counted in\n"
    "a warning on the error stream; so are bytes above 0x7F (UTF-8 text), read\n"
    "by their low seven bits. Exit status: 0 when the conversion is complete, 1\n"
    "after a failure.\n";

// The frame last written, on a line of its own.
static void reportLast(FILE* con, const Tally& t) { std::fprintf(con, "%d\n", t.last); }

// Called by report after the output has its final name, so nothing printed here changes the exit
// status of 0.
static void warn(const char* p, const ConvOpts&, const Tally& t)
{
    const Loss& u = t.undef;
    // shownChar quotes 0x21 to 0x7E and gives the rest in hexadecimal, so a space would show as
    // 0x20. It returns a temporary string, whose c_str() lasts only until this call ends.
    if (u.n > 0)
        std::fprintf(stderr,
                     "%s: %lld character%s without a tape code, punched as 0x00; first: line %lld, column %lld %s\n", p,
                     u.n, plural(u.n), u.at, u.col, shownChar(u.ch).c_str());
    // Prints nothing when no such byte was met. The low seven bits of 0xC3, for example, are 0x43.
    warnHigh(p, t.high);
}

// clang-format off
static const Converter MILTRA = {
    "miltra", "Convert display ASCII to archive paper tape.\n", "input.asc", true,
    "output.pt", "  Characters processed: %lld\n", textToTape, USAGE,
    0, reportLast, nullptr, warn,
};
// clang-format on

int main(int argc, char** argv) { return runConverter(MILTRA, argc, argv); }

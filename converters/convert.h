// The four conversions, each from an input stream to an output stream, and
// the shell that runs them as programs.
#pragma once
#include "textio.h"

#include <cstdio>
#include <string>

// The choices a command line can make.
struct ConvOpts {
    bool sim = false;     // korvel, zandle: the text side in the simulator's glyphs
    bool binary = false;  // zandle: write the binary card deck
};

// Characters (columns, frames) of one kind that a conversion could not carry
// over as they were: how many, and where the first one stood. `at` and `col`
// are a line (card, frame) and a column, counted from 1; `ch` the character.
struct Loss {
    long long n = 0;
    long long at = 0, col = 0;
    int ch = -1;
    bool allSim = true;  // every one is a glyph of the simulator's set

    void note(long long a, long long c, int chr)
    {
        if (n++ == 0) {
            at = a;
            col = c;
            ch = chr;
        }
    }
};

// What a conversion reports besides its output.
struct Tally {
    long long count = 0;    // the counter line's count
    int last = 0;           // miltra: the frame last written, 0 when none was
    long long feeds = 0;    // dovrin: tape-feed frames passed over
    Loss undef;             // without a code: "?", "??" or 0x00 written
    Loss foreign;           // -s: outside the simulator's set, kept as ours
    Loss cut;               // zandle: past column 80, not punched
    Loss high;              // zandle, miltra: bytes above 0x7F, read by their low seven bits
    long long endLine = 0;  // zandle: the empty line that ended the deck early, 0 when none did
    long long after = 0;    // zandle: the lines after it, up to the last one not empty
    Loss shortLines;        // korvel: card lines of fewer than 160 characters (`col` the length)
    Loss longLines;         // korvel: card lines of more than 160 characters
    Loss changed;           // dovrin: frames whose text punches back as another frame (`col` that frame)
    long long binCut = 0;   // korvel: cards converted in the binary form before one that did not fit it
    bool binaryIn = false;  // korvel: the input was a binary card deck
    bool notCards = false;  // korvel: the input is neither form of card file
};

// Column-binary card file or binary card deck (read raw: the form decides
// the conventions) to display-ASCII card deck; counts the cards.
void colBinToDeck(In& in, Out& out, const ConvOpts& o, Tally& t);
// Display-ASCII card deck to column-binary card file, or to a binary card
// deck; counts the cards.
void deckToColBin(In& in, Out& out, const ConvOpts& o, Tally& t);
// Tape image to display-ASCII tape text; counts the frames read.
void tapeToText(In& in, Out& out, const ConvOpts& o, Tally& t);
// Display-ASCII text to tape image; counts the characters converted.
void textToTape(In& in, Out& out, const ConvOpts& o, Tally& t);

typedef void (*ConvFn)(In& in, Out& out, const ConvOpts& o, Tally& t);

// The options a converter takes besides --help and --version, as bits.
const unsigned CONV_SIM = 1;     // -s, --simulator
const unsigned CONV_BINARY = 2;  // -b, --binary
const unsigned CONV_SIM_CR = 4;  // with -s, a lone CR and CR LF end an input line too

// What a converter is, as the shell asks it: its names, its conversion, the
// options it takes, the console lines it adds to the report and the warnings
// it gives. A routine left null adds nothing.
struct Converter {
    const char* name;
    const char* banner;
    const char* defIn;
    bool textIn;  // input read under the text-file conventions
    const char* defOut;
    const char* counter;  // counter line, one %lld
    ConvFn convert;
    const char* usage;  // the --help text
    unsigned options;   // CONV_ bits
    // Console lines ahead of the counter line, and after it.
    void (*reportBefore)(FILE* con, const Tally& t);
    void (*reportAfter)(FILE* con, const Tally& t);
    // The warnings on the error stream after the summary.
    void (*warn)(const char* prog, const ConvOpts& o, const Tally& t);
};

// Run a converter with the program's arguments (options, then input and
// output names, further ones named as ignored); returns the exit status: 0 after a
// complete conversion, 1 after a failure to open, read or write, or a wrong
// command line.
int runConverter(const Converter& cv, int argc, char** argv);

// For the warnings: "s" unless n is 1, and a character as 'c' when it is
// printable, else in hexadecimal.
const char* plural(long long n);
std::string shownChar(int c);
// The warning of zandle and miltra on the bytes above 0x7F they read.
void warnHigh(const char* prog, const Loss& high);
// The warning of korvel and zandle on the characters the simulator's set has
// no glyph for: `taken` says what became of them ("written", "read"), `unit`
// where the first one was ("card", "line").
void warnForeign(const char* prog, const Loss& foreign, const char* taken, const char* unit);

// The four conversions, each from an input stream to an output stream, and
// the shell that runs them as programs.
#pragma once
#include "textio.h"

// Each conversion returns the count its program reports. `last` is for the
// one that reports more: textToTape sets it to the frame last written (0 when
// none was); the others leave it alone.

// Column-binary card file to display-ASCII card deck; counts the cards.
long long colBinToDeck(In& in, Out& out, int* last);
// Display-ASCII card deck to column-binary card file; counts the cards.
long long deckToColBin(In& in, Out& out, int* last);
// Tape image to display-ASCII tape text; counts the frames read.
long long tapeToText(In& in, Out& out, int* last);
// Display-ASCII text to tape image; counts the characters converted.
long long textToTape(In& in, Out& out, int* last);

typedef long long (*ConvFn)(In& in, Out& out, int* last);

struct Converter {
    const char* banner;
    const char* defIn;
    bool textIn;          // input read under the text-file conventions
    const char* defOut;
    const char* counter;  // counter line, one %lld
    bool showsLast;       // prints `last` after converting
    ConvFn convert;
};

extern const Converter KORVEL, ZANDLE, DOVRIN, MILTRA;

// Run a converter with the program's arguments (input and output names,
// further ones ignored); returns the exit status: 0 after a complete
// conversion, 1 after a failure to open, read or write.
int runConverter(const Converter& cv, int argc, char** argv);

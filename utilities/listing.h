// brasco's listing: a tape as the rows of 1620 instructions the editor's
// instruction format shows, one row a line.
#pragma once
#include <string>

struct ListingOptions {
    bool on;       // -i or --instructions: a listing, not a hex dump
    long address;  // --address N: the first record's first address
    long grid;     // --grid K: the first record's rows begin at its digit K
};

// Take the listing's options out of argv (before a "--"), leaving the rest
// for the common command line. Returns -1 to go on, or the exit status after
// a value that is missing or out of range has been reported.
int takeListingOptions(int& argc, char** argv, ListingOptions& o, const char* usage);

enum ListResult { LIST_OK, LIST_READ_FAILED, LIST_WRITE_FAILED };

// Write the listing of everything readable from `in` to `out`; on failure
// errno tells why. A record is held whole while its rows are written.
ListResult listFrames(int in, int out, const ListingOptions& o);

// A temporary file that is to replace an output file, and the signals that
// would leave it behind. Such a file is removed if a signal whose default
// action ends the program arrives before the file took its final name; the
// program then ends by that signal.
#pragma once
#include <string>

// The file a name finally refers to through symbolic links, so that a new
// file replaces that file and the link keeps pointing at it; a link that
// points nowhere yet gives the name of the file it will point at.
std::string followLinks(const std::string& name);

// Make a temporary file beside `target` (createTempBeside) that an ending
// signal removes; no signal comes between its making and its guard. Returns
// its descriptor and sets tmp, or -1 with errno.
int createGuardedTemp(const std::string& target, std::string& tmp);

// The guarded file has taken its final name: a signal leaves it alone.
void releaseGuardedTemp();

// Remove the guarded file after a failure; errno is kept for the report.
void dropGuardedTemp(const std::string& tmp);

// The questions the editor asks on the standard output once the screen is
// given back (saving on quitting): a y/n answer, a file name, and the
// failures reported between them.
#pragma once
#include <string>

// A question waits at the end of the line on the standard output: a
// failure then starts a line of its own.
extern bool lineOpen;
// End a question's open line, if any, and flush the standard output.
void endLine();
// A failure for the error stream, on a line of its own.
void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Read a file name typed with echo. 1: a name; 0: Enter alone or Escape;
// -1: the input ended (the editor has then been ended through hangup).
int readName(std::string& name);
// A y or n typed to a question (extended keys and others beep): 1 for y,
// 0 for n, 2 for Escape when escapeAnswers, -1 when the input ended.
int yesNo(bool escapeAnswers);

// The questions the editor asks: the key typed to a question or prompt
// (the register digit, the search text, quitting); and on the standard
// output once the screen is given back (quitting, saving), a y/n answer, a
// file name, and the failures reported between them.
#pragma once
#include <string>

// Write to the standard output and flush it. `open`: the text ends in a
// question whose answer follows on its line, so a failure reported before
// the answer starts a line of its own.
void printOut(bool open, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// No question is waiting (resetSaving).
void resetPrompts();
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

// The three standard streams of a program that writes files.
#pragma once

// Open /dev/null in place of any of the standard input, output and error
// that the program was started without. Otherwise the first files the
// program opens take their numbers, and its report on the console, or a
// message on the error stream, would be written into a tape or an output.
// Call first in main.
void openStdStreams();

// Whether the standard stream fd (0 to 2) was closed when the program
// started, as openStdStreams found it: "-" cannot name it then.
bool startedWithout(int fd);

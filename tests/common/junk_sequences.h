// Byte strings a terminal can send that are no key, for the tests of the key
// decoder and of the editor behind it.
#pragma once

// Sequences the decoder does not know, mouse reports and the brackets of a
// bracketed paste: each is dropped whole, with one beep. Several hold bytes
// that would be commands if the sequence were split ('d' deletes, 'a'
// exchanges point and mark, 'b' switches buffers).
// clang-format off
const char* const unknownSequences[] = {
    "\033[99~", "\033[1;5X", "\033O~", "\033[200~", "\033[201~", "\033[I", "\033[O",
    "\033[?1;2c", "\033[1;99A", "\033[1;5;3A", "\033[2A", "\033[23;2^", "\033[[Z",
    "\033[12 q", "\033O5;3A", "\033[4;5d", "\033O3;1b", "\033O2;5d", "\033[3;5a",
    "\033[<0;10;5M", "\033[<0;10;5m", "\033[32;10;5M", "\033[M d!", "\033[M\xff\xff\xff",
};
// clang-format on

// Strings a terminal sends on its own (replies, titles, status), each ended
// by BEL or ST (ESC \): OSC, DCS, APC, PM, SOS. The first is a late reply to
// a colour query; their text holds command letters too.
// clang-format off
const char* const terminalStrings[] = {
    "\033]11;rgb:1d1d/dddd/0000\a", "\033]11;rgb:1d1d/dddd/0000\033\\", "\033]0;deck.PT\a",
    "\033P1$r0m\033\\", "\033P>|xterm(390)\033\\", "\033_Gi=31;OK\033\\", "\033^cab\033\\",
    "\033Xdab\033\\", "\033]\a", "\033P\033\\",
};
// clang-format on

// Sequences cut short: the terminal sent nothing more before the delay ran
// out. Each is dropped with one beep, or (ESC [ and ESC O alone) is Alt with
// that character, an extended key that edits nothing.
const char* const cutShortSequences[] = {
    "\033[1;", "\033[15", "\033O5", "\033[[", "\033[M!", "\033[M d", "\033[", "\033O",
};

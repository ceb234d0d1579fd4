// Whether the terminal database describes a terminal type the screen library can draw
// on, looked up the way the library will look it up, so that an unknown type, or one
// without a screen to draw on, leads to line mode instead of the library ending the
// process.
#pragma once

// 1 when name is non-empty, is a plain file name, and the first entry for it in the
// screen library's terminfo directories (in the library's order) is one it can load: a
// regular file whose compiled sections are whole and that can clear the screen and
// address the cursor. 0 otherwise, also when that first entry is damaged, is no regular
// file (a FIFO there would block the start), or describes a terminal that prints line
// by line (a glass teletype).
int terminal_type_known(const char *name);

// Whether the terminal database describes a terminal type, looked up the way the screen
// library will look it up, so that an unknown type leads to line mode instead of the
// library ending the process.
#pragma once

// 1 when name is non-empty, is a plain file name, and the first entry for it in the
// screen library's terminfo directories (in the library's order) is one it can load: a
// regular file whose compiled sections are whole. 0 otherwise, also when that first entry
// is damaged or is no regular file (a FIFO there would block the start).
int terminal_type_known(const char *name);

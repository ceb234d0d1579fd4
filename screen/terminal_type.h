// Whether the terminal database describes a terminal type, looked up the way the screen
// library will look it up, so that an unknown type leads to line mode instead of the
// library ending the process.
#pragma once

// 1 when name is non-empty, is a plain file name and a readable compiled entry for it
// exists in one of the screen library's terminfo directories; 0 otherwise.
int terminal_type_known(const char *name);

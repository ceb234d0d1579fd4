// Lookup of key=value words on the kernel command line.
#pragma once

#include <cstddef>

// The value of the first blank-separated word "key=value"; false leaves destination as it was.
bool find_cmdline_param(const char *cmdline, const char *key, char *destination, size_t size);

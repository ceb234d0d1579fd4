// Whole files as text, for tests that read what a program left behind or prepare what
// it will read.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);
// Writes text to path atomically (a staging file renamed over it), as the services write
// their files, so a program reading it meanwhile never sees half of it.
void write_file(const std::string &path, const std::string &text);

// A throw-away input world for tests: a temporary directory with every console input
// relocated into it through its VORN_* variable, and helpers to write files there.
#pragma once

#include <string>

#include "status_inputs.h"

// Points every input variable at its place in a world under root (the sample node's
// layout, as the table of inputs gives it).
void relocate_inputs(const std::string &root);

class test_world {
public:
    test_world();
    ~test_world();
    test_world(const test_world &) = delete;
    test_world &operator=(const test_world &) = delete;

    std::string path(const std::string &relative) const;
    // Writes content to relative (creating parent directories), atomically replacing it.
    void write(const std::string &relative, const std::string &content) const;
    void make_directory(const std::string &relative) const;
    void remove(const std::string &relative) const;
    // A stage file "status/<stage>.env" with the given lines.
    void write_stage(const std::string &stage, const std::string &lines) const;

private:
    std::string root_;
};

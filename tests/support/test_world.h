// A throw-away input world for tests: a temporary directory with every console input
// relocated into it through its VORN_* variable, and helpers to write files there.
#pragma once

#include <string>
#include <string_view>

#include "status_inputs.h"

// Where an input lives inside a sample or test world, relative to its root: the layout of
// the sample node (examples/sample-node), which its environment file follows too.
constexpr std::string_view world_path(status_input input)
{
    switch (input) {
    case status_input::cmdline_file:
        return "cmdline";
    case status_input::os_release:
        return "os-release";
    case status_input::state_file:
        return "run/ondrela.env";
    case status_input::destiny_file:
        return "run/destiny";
    case status_input::response_file:
        return "run/vorn-response.env";
    case status_input::sys_root:
        return "sys";
    case status_input::proc_root:
        return "proc";
    case status_input::extension_dir:
        return "extensions";
    case status_input::provider_dir:
        return "providers";
    case status_input::status_dir:
        return "status";
    case status_input::uptime_file:
        return "uptime";
    }
    return "";
}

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

// A throw-away input world for tests: a temporary directory with every console input
// relocated into it through its VORN_* variable, and helpers to write files there.
#pragma once

#include <string>

// Where each console input lives inside a world (the sample node's layout).
struct relocated_input {
    const char *variable;
    const char *relative;
};

inline constexpr relocated_input relocated_inputs[] = {
    {"VORN_CMDLINE_FILE", "cmdline"},
    {"VORN_OS_RELEASE", "os-release"},
    {"VORN_STATE_FILE", "run/ondrela.env"},
    {"VORN_DESTINY_FILE", "run/destiny"},
    {"VORN_RESPONSE_FILE", "run/vorn-response.env"},
    {"VORN_SYS_ROOT", "sys"},
    {"VORN_PROC_ROOT", "proc"},
    {"VORN_EXTENSION_DIR", "extensions"},
    {"VORN_PROVIDER_DIR", "providers"},
    {"VORN_STATUS_DIR", "status"},
    {"VORN_UPTIME_FILE", "uptime"},
};

// Points every input variable at that layout under root.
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

// The console's inputs: each location, the environment variable that relocates it and
// its built-in default, in one table that the pass, the tests, the sample node and the
// manual all follow. This is the one part of the status model that reads the environment;
// everything below it is given its paths.
#pragma once

#include <cstddef>

enum class status_input {
    cmdline_file,
    os_release,
    state_file,
    destiny_file,
    response_file,
    sys_root,
    proc_root,
    extension_dir,
    provider_dir,
    status_dir,
    uptime_file,
};
inline constexpr size_t status_input_count = 11;

struct status_input_entry {
    status_input input;
    const char *variable;
    const char *fallback;
};

inline constexpr status_input_entry status_input_table[status_input_count] = {
    {status_input::cmdline_file, "VORN_CMDLINE_FILE", "/proc/cmdline"},
    {status_input::os_release, "VORN_OS_RELEASE", "/etc/os-release"},
    {status_input::state_file, "VORN_STATE_FILE", "/run/vorn/ondrela.env"},
    {status_input::destiny_file, "VORN_DESTINY_FILE", "/run/vorn/destiny"},
    {status_input::response_file, "VORN_RESPONSE_FILE", "/run/vorn/vorn-response.env"},
    {status_input::sys_root, "VORN_SYS_ROOT", "/sys"},
    {status_input::proc_root, "VORN_PROC_ROOT", "/proc"},
    {status_input::extension_dir, "VORN_EXTENSION_DIR", "/run/extensions"},
    {status_input::provider_dir, "VORN_PROVIDER_DIR", "/usr/share/vorn/ondrela/providers"},
    {status_input::status_dir, "VORN_STATUS_DIR", "/run/vorn/status"},
    {status_input::uptime_file, "VORN_UPTIME_FILE", "/proc/uptime"},
};

constexpr const status_input_entry &input_entry(status_input input)
{
    return status_input_table[static_cast<size_t>(input)];
}

// The variable's value when set and non-empty, else fallback (the environment's storage).
const char *env_or_default(const char *name, const char *fallback);

// The input's variable when set and non-empty, else its default; the environment's own
// storage, valid for the current pass.
const char *input_location(status_input input);

// Every input resolved once, at the start of a pass.
struct status_inputs {
    const char *locations[status_input_count];

    const char *operator[](status_input input) const { return locations[static_cast<size_t>(input)]; }
};
status_inputs resolve_status_inputs();

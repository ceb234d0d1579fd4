// Runs the real ondrela-udp-send as a child process, optionally with fewer rights, and
// captures its standard output, standard error and exit status within a time bound.
#pragma once

#include <string>
#include <vector>

enum class sender_rights {
    root,                  // as the test runs
    nobody,                // user and group 65534, no capabilities
    root_without_bind_cap, // root, but CAP_NET_BIND_SERVICE dropped from the bounding set
};

struct sender_result {
    int exit_status = -1; // -1 when killed by a signal or not waited for
    std::string standard_output;
    std::string standard_error;
    std::string failure; // why the child could not be run or waited for; empty when fine
};

// Starts `program` with argv[0] `name` and `arguments`, waits at most `timeout_ms`.
sender_result run_sender(const char *program, const char *name,
                         const std::vector<std::string> &arguments, sender_rights rights,
                         int timeout_ms);

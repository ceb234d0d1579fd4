// Runs the real ondrela-udp-send as a child process, optionally with fewer rights, and
// captures its standard output, standard error and exit status within a time bound. A
// traced run also stops it at the system calls that matter and reads, from outside,
// which capabilities it held there.
#pragma once

#include <string>
#include <vector>

enum class sender_rights {
    root,                  // as the test runs
    nobody,                // user and group 65534, no capabilities
    root_without_bind_cap, // root, but CAP_NET_BIND_SERVICE dropped from the bounding set
    root_without_setpcap,  // root, but CAP_SETPCAP dropped: it cannot change a bounding set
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

// A process's capability sets and no_new_privs flag, as /proc/PID/status shows them. All
// ones (and -1) until read, so a line that is missing cannot pass for an empty set.
struct capability_state {
    unsigned long long inheritable = ~0ull;
    unsigned long long permitted = ~0ull;
    unsigned long long effective = ~0ull;
    unsigned long long bounding = ~0ull;
    unsigned long long ambient = ~0ull;
    int no_new_privs = -1;
};

// Where a traced sender was stopped, and what it held there.
struct traced_moment {
    std::string call;  // "openat", "bind" or "sendto" at its entry; "exit" as it ends
    std::string path;  // the path an openat opens
    int family = 0;    // the address family a bind or sendto names
    capability_state held;
};

// As run_sender, but under ptrace: the sender stops at the entry of every system call
// and once more as it exits, and `moments` gets one entry for each openat, bind and
// sendto and the exit, in order. Nothing in the sender is changed or asked to help.
sender_result run_traced_sender(const char *program, const char *name,
                                const std::vector<std::string> &arguments,
                                sender_rights rights, int timeout_ms,
                                std::vector<traced_moment> &moments);

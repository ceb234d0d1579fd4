// A private network and mount namespace for one sender test: loopback up, a hosts file
// and name-service set-up of the test's own, and a way back to the namespaces before.
#pragma once

#include <string>

struct private_network {
    int saved_network = -1; // descriptors of the namespaces to return to
    int saved_mounts = -1;
    std::string scratch_dir; // holds the hosts and name-service files bound over /etc
};

// Moves this (single-threaded) process into fresh network and mount namespaces with
// loopback up and /etc/hosts replaced by `hosts_text`, resolved from files only.
// Returns 1, or 0 with a reason in `error`.
int enter_private_network(private_network &network, const std::string &hosts_text,
                          std::string &error);

// Returns to the namespaces saved by enter_private_network; the private ones vanish.
void leave_private_network(private_network &network);

// Writes a value into a sysctl file of the current network namespace; returns 1 or 0.
int write_sysctl(const char *path, const char *value);

// Reads an integer sysctl of the current network namespace; -1 when unreadable.
long read_sysctl(const char *path);

// Ends what a test started: every process of a session or of a process group is killed
// and waited for, so that nothing a test started outlives it (a console left behind
// keeps a terminal, a CPU or a test's files busy long after its test).
#pragma once

#include <sys/types.h>
#include <vector>

// The live processes (zombies left out) of a session or of a process group.
std::vector<pid_t> session_members(pid_t session);
std::vector<pid_t> process_group_members(pid_t group);

// Kills every process of the session (or group) with SIGKILL until none is left, since
// one may fork meanwhile, and reaps those that are the caller's children. True when none
// is left within timeout_ms.
bool end_session(pid_t session, int timeout_ms = 5000);
bool end_process_group(pid_t group, int timeout_ms = 5000);

// Waits until process pid has gone (reaped, or a zombie), for one that is not the caller's
// child; SIGKILL after grace_ms. True when it went within timeout_ms.
bool wait_gone(pid_t pid, int grace_ms, int timeout_ms = 5000);

/*
 * Finds processes by scanning /proc and kills them by session or by group. Each round of end_all
 * lists the members afresh, kills them and reaps those that are children of the caller; only an
 * empty listing counts as success, so processes forked between two rounds are caught by the next.
 * wait_gone follows a single pid through the same stat reading, since waitpid cannot wait for
 * another process's child.
 */
#include "process_ending.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "file_text.h"

namespace {

using steady = std::chrono::steady_clock;

struct process_entry {
    char state;
    pid_t group;
    pid_t session;
};

// Fields 3 (state), 5 (process group) and 6 (session) of /proc/<pid>/stat, after the
// command name, which ends at the last ')'. False when the process is gone.
bool read_entry(pid_t pid, process_entry *entry)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    // read_file returns empty text for a process that has gone, so no ')' is found.
    if (end == std::string::npos)
        return false;
    // For "71 (a) b) S 1 70 68" the rest is " S 1 70 68": state S, parent 1 skipped, group 70,
    // session 68.
    const char *rest = stat.c_str() + end + 1;
    char *next = nullptr;
    while (*rest == ' ')
        ++rest;
    entry->state = *rest++;
    std::strtol(rest, &next, 10);  // parent
    entry->group = static_cast<pid_t>(std::strtol(next, &next, 10));
    entry->session = static_cast<pid_t>(std::strtol(next, &next, 10));
    return true;
}

// A zombie cannot be killed any further and may wait on a parent other than the caller; counting
// it as live would keep end_all looping until its deadline.
bool gone(const process_entry &entry)
{
    return entry.state == 'Z' || entry.state == 'X';
}

template <typename Select>
std::vector<pid_t> live_processes(Select selected)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (struct dirent *item = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(item->d_name, &end, 10);
        process_entry entry{};
        // The check on *end drops names that are not plain numbers, such as "self". A process that
        // vanishes between readdir and the read of its stat is skipped as well.
        if (pid <= 0 || *end != '\0' || !read_entry(static_cast<pid_t>(pid), &entry) || gone(entry))
            continue;
        if (selected(entry))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

template <typename Members>
bool end_all(Members members, int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::vector<pid_t> left = members();
        if (left.empty())
            return true;
        for (pid_t pid : left)
            kill(pid, SIGKILL);
        // Our own children among them would stay zombies otherwise; nobody else's are
        // touched (waitpid only ever reaps children of the caller).
        for (pid_t pid : left)
            waitpid(pid, nullptr, WNOHANG);
        // Tested after the kill, so even a timeout of 0 gets one full round, and a fresh listing
        // gives the verdict.
        if (steady::now() >= deadline)
            return members().empty();
        usleep(2000);
    }
}

}  // namespace

std::vector<pid_t> session_members(pid_t session)
{
    return live_processes([session](const process_entry &entry) { return entry.session == session; });
}

std::vector<pid_t> process_group_members(pid_t group)
{
    return live_processes([group](const process_entry &entry) { return entry.group == group; });
}

bool end_session(pid_t session, int timeout_ms)
{
    // Id 1 belongs to init, and 0 or a negative value names no session a test could have started.
    if (session <= 1)
        return false;
    return end_all([session] { return session_members(session); }, timeout_ms);
}

bool end_process_group(pid_t group, int timeout_ms)
{
    if (group <= 1)
        return false;
    return end_all([group] { return process_group_members(group); }, timeout_ms);
}

bool wait_gone(pid_t pid, int grace_ms, int timeout_ms)
{
    if (pid <= 1)
        return false;
    auto start = steady::now();
    bool killed = false;
    for (;;) {
        process_entry entry{};
        if (!read_entry(pid, &entry) || gone(entry))
            return true;
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start).count();
        // The signal goes out once, at the first check past the grace time. With grace_ms 500 and
        // timeout_ms 5000 the process has about 4500 ms left to disappear, since both are measured
        // from the same start.
        if (!killed && waited >= grace_ms) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (waited >= timeout_ms)
            return false;
        usleep(2000);
    }
}

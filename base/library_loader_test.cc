#include "library_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The journal library, as the console loads it for the log window.
constexpr const char *journal_soname = "libsystemd.so.0";

void *found_open;
void *found_close;
constexpr library_function journal_functions[] = {
    {"sd_journal_open", "LIBSYSTEMD_209", [](void *function) { found_open = function; }},
    {"sd_journal_close", "LIBSYSTEMD_209", [](void *function) { found_close = function; }},
};

// The same library, but with a function it does not have, looked up first: a function
// found before would pin the library in memory for the life of the process (the dynamic
// loader's rule for names the program itself looks up), and a handle left open could no
// longer be told from one closed.
constexpr library_function with_a_missing_function[] = {
    {"sd_journal_no_such_function", "LIBSYSTEMD_209", [](void *function) { found_close = function; }},
    {"sd_journal_open", "LIBSYSTEMD_209", [](void *function) { found_open = function; }},
};

// A function the library has, but under another version than the one asked for (as a
// library of an older or newer interface would): missing all the same.
constexpr library_function with_a_function_of_another_version[] = {
    {"sd_journal_open", "LIBSYSTEMD_999", [](void *function) { found_open = function; }},
    {"sd_journal_close", "LIBSYSTEMD_209", [](void *function) { found_close = function; }},
};

bool library_is_loaded(const char *soname)
{
    void *handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Runs check in a child of its own, where a library once loaded stays in no other test's
// way and a lowered descriptor limit ends with the child; what check says is wrong
// (empty: nothing).
std::string in_child(std::string (*check)())
{
    int report[2];
    if (pipe(report) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        std::string fault = check();
        if (write(report[1], fault.data(), fault.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(report[1]);
    std::string fault;
    char buffer[512];
    for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        fault.append(buffer, static_cast<size_t>(count));
    }
    close(report[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fault += " (the child did not end well)";
    return fault;
}

// Takes every free descriptor under a low limit, so that the next open fails with
// EMFILE; the descriptors taken, for giving them back.
std::vector<int> take_every_descriptor()
{
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    taken.reserve(64);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;)
        taken.push_back(fd);
    return taken;
}

std::string load_fails_without_descriptors_then_succeeds()
{
    if (library_is_loaded(journal_soname))
        return "the library is loaded before the test";
    library_load load = {};
    char error[256] = "";
    std::vector<int> taken = take_every_descriptor();
    int first = load_library_once(load, journal_soname, journal_functions, 2, error, sizeof error);
    for (int fd : taken)
        close(fd);
    if (first)
        return "the library loaded without a free descriptor";
    if (std::string(error).find("Too many open files") == std::string::npos)
        return "the reason is not the descriptors: " + std::string(error);
    if (library_is_loaded(journal_soname))
        return "the failed load left the library loaded";

    error[0] = '\0';
    if (!load_library_once(load, journal_soname, journal_functions, 2, error, sizeof error))
        return "the failure was remembered once descriptors were free again: " + std::string(error);
    if (!found_open || found_open != dlvsym(RTLD_DEFAULT, "sd_journal_open", "LIBSYSTEMD_209") || !found_close)
        return "the functions were not bound";
    if (!load_library_once(load, journal_soname, journal_functions, 2, error, sizeof error))
        return "a loaded library failed on the next call";
    return "";
}

// Loads table (whose first entry the library lacks) three times; what is wrong, with the
// reason each failure must give word for word.
std::string a_missing_function_fails_with(const library_function (&table)[2], const std::string &reason)
{
    if (library_is_loaded(journal_soname))
        return "the library is loaded before the test";
    library_load load = {};
    char error[256] = "";
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (load_library_once(load, journal_soname, table, 2, error, sizeof error))
            return "a table with a missing function loaded";
        if (error != reason)
            return "the reason is \"" + std::string(error) + "\", not \"" + reason + "\"";
        if (found_open || found_close)
            return "a function of a failed table was left bound";
        if (library_is_loaded(journal_soname))
            return "the failed load left the library open";
        if (dlerror())
            return "the loader's error was left for the next caller";
    }
    return "";
}

// The library's soname and the function with its version, not the loader's own words
// ("<the program's path>: undefined symbol: ..."), which name neither the library nor
// the version.
std::string a_missing_function_leaves_no_handle_behind()
{
    return a_missing_function_fails_with(
        with_a_missing_function, "libsystemd.so.0: no function sd_journal_no_such_function of version LIBSYSTEMD_209");
}

std::string a_function_of_another_version_is_missing()
{
    return a_missing_function_fails_with(with_a_function_of_another_version,
                                         "libsystemd.so.0: no function sd_journal_open of version LIBSYSTEMD_999");
}

TEST(library_loader, a_load_that_failed_for_want_of_descriptors_succeeds_once_they_are_free)
{
    EXPECT_EQ(in_child(load_fails_without_descriptors_then_succeeds), "");
}

TEST(library_loader, a_table_with_a_missing_function_fails_each_time_and_leaves_the_library_closed)
{
    EXPECT_EQ(in_child(a_missing_function_leaves_no_handle_behind), "");
}

TEST(library_loader, a_function_the_library_has_only_under_another_version_is_missing)
{
    EXPECT_EQ(in_child(a_function_of_another_version_is_missing), "");
}

}  // namespace

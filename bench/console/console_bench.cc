// What the console costs, figure by figure, each beside its floor measured in the same
// run (interleaved, everything pinned to one processor), printed as one table:
//
// - `--once`, whole process: exec to exit of `--once` to a pipe, beside status_floor,
//   a C program linked as the console is that reads each input file of a pass once with
//   the checks every reader of them makes (stat, non-blocking open, fstat, read), asks
//   the kernel's identity once and prints the block; and beside the same floor built
//   static, which shows what the loader alone costs;
// - idle full screen, 80x24: CPU time per minute of the status screen on a
//   pseudo-terminal while nothing changes;
// - idle line mode to a pipe: CPU time per minute, beside the static status_floor making
//   that pass once a second and printing the block every 30th pass (the summary does not
//   change), the least the job needs; the median of --rounds windows;
// - terminal bytes per second of the idle full screen, outside its forced repaints;
// - journal view load, in-process, at 10k and 1M entries, beside journal_floor, a small
//   program that walks back from the tail and stops at the newest 128 matches among the
//   newest 2048 entries (the viewer's own rules), and, for reference only, beside the
//   same program reading all 2048 (more work than the job, so no speed-up below 1×);
// - exec to the first complete frame on an 80x24 pseudo-terminal, beside frame_floor,
//   which draws one window of the same size with the screen library.
//
//   console_bench [--seconds=N] [--rounds=N] [--cpu=N] [--only=GROUP,...] [--quick] [--verbose]
//
// --seconds is the idle window (60), --rounds scales the interleaved repetitions and is
// the number of idle windows (1),
// --cpu the processor everything runs on (the last one allowed), --only the groups of
// figures to take (once, idle, journal, frame; all when not given), --quick a smoke run
// (3 idle seconds, few repetitions, the small journal only), --verbose lists the paths
// of the recorded pass.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "file_access_recorder.h"
#include "journal_fixture.h"
#include "journal_page.h"
#include "monotonic_ns.h"
#include "status_snapshot.h"
#include "test_world.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Clocks and figures

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU time a process has run, in nanoseconds, as the scheduler counts it (exact, where
// the tick-based counters of /proc/PID/stat are 10 ms coarse).
int64_t cpu_ns(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long running = -1;
    schedstat >> running;
    return running;
}

struct table_row {
    std::string figure;
    std::string ours;
    std::string floor;
    std::string ratio;
    std::string goal;
};

std::string printed(const char *format, ...)
{
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string ratio_of(double ours, double floor)
{
    return floor > 0 ? printed("%.2f×", ours / floor) : "—";
}

// ---------------------------------------------------------------------------------------
// The files one status pass reads, recorded from the status model itself

std::vector<std::string> pass_entries;

// One entry a read file (f:), a listed directory (d:) or a name looked for (a:); a
// directory opened only as a place to find files from reads nothing.
void note_entry(file_access kind, const std::string &path)
{
    switch (kind) {
    case file_access::read:
        pass_entries.push_back("f:" + path);
        break;
    case file_access::listing:
        pass_entries.push_back("d:" + path);
        break;
    case file_access::existence:
        pass_entries.push_back("a:" + path);
        break;
    case file_access::directory_handle:
        break;
    }
}

// The floor's command line: the inputs of one pass over the sample node, each once, in
// the order the pass first reaches them (the floor reads a file once however often the
// pass might).
std::vector<std::string> record_pass_entries()
{
    status_snapshot snapshot;
    record_file_accesses(note_entry);
    collect_status(&snapshot);
    record_file_accesses(nullptr);
    std::vector<std::string> distinct;
    for (const std::string &entry : pass_entries) {
        if (std::find(distinct.begin(), distinct.end(), entry) == distinct.end())
            distinct.push_back(entry);
    }
    return distinct;
}

// ---------------------------------------------------------------------------------------
// Processes

struct spawned {
    pid_t pid = -1;
    int output = -1;  // our end of its standard output (a pipe or a terminal)
};

std::vector<char *> argv_of(std::vector<std::string> &words)
{
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts words with standard input from /dev/null and standard output into a pipe.
spawned spawn_on_pipe(std::vector<std::string> words)
{
    spawned child;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    std::vector<char *> argv = argv_of(words);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    child.output = pipe_ends[0];
    return child;
}

// Starts words on a new 80x24 pseudo-terminal as its controlling terminal.
spawned spawn_on_terminal(std::vector<std::string> words)
{
    spawned child;
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;
    std::vector<char *> argv = argv_of(words);
    child.pid = forkpty(&child.output, nullptr, nullptr, &size);
    if (child.pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child.pid > 0)
        fcntl(child.output, F_SETFD, FD_CLOEXEC);
    return child;
}

size_t drain(int fd)
{
    char buffer[8192];
    size_t total = 0;
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        total += static_cast<size_t>(count);
    return total;
}

// Ends a child that runs until a stop: SIGTERM, then what it still writes is read (a
// terminal's writer must not block on a full buffer) until it has gone.
void stop(spawned &child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    fcntl(child.output, F_SETFL, fcntl(child.output, F_GETFL) | O_NONBLOCK);
    for (int waited = 0; waited < 5000; waited += 10) {
        drain(child.output);
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
        usleep(10000);
    }
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    close(child.output);
    child.output = -1;
}

// ---------------------------------------------------------------------------------------
// The figures

struct bench_options {
    int idle_seconds = 60;
    int rounds = 1;
    int cpu = -1;
    bool quick = false;
    bool verbose = false;
    std::string only;

    bool wants(std::string_view group) const
    {
        if (only.empty())
            return true;
        std::string_view rest = only;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (rest.substr(0, comma) == group)
                return true;
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
        return false;
    }
};

std::vector<std::string> floor_command(const char *floor, const char *mode, const std::vector<std::string> &entries)
{
    std::vector<std::string> words = {floor};
    if (mode)
        words.push_back(mode);
    words.insert(words.end(), entries.begin(), entries.end());
    return words;
}

// Milliseconds from exec to exit of one run with standard output into a pipe.
double run_to_exit_ms(const std::vector<std::string> &words)
{
    int64_t start = now_ns();
    spawned child = spawn_on_pipe(words);
    if (child.pid <= 0)
        return -1;
    int status = 0;
    waitpid(child.pid, &status, 0);
    int64_t end = now_ns();
    size_t printed_bytes = drain(child.output);
    close(child.output);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && printed_bytes > 0 ? (end - start) / 1e6 : -1;
}

std::vector<table_row> once_figure_rows(const bench_options &options, const std::vector<std::string> &entries)
{
    const char *figure = "`--once`, whole process";
    std::vector<std::string> console = {CONSOLE_BINARY, "--once"};
    std::vector<std::string> floor = floor_command(STATUS_FLOOR, nullptr, entries);
    std::vector<std::string> static_floor = floor_command(STATUS_FLOOR_STATIC, nullptr, entries);
    std::vector<double> ours_ms, floor_ms, static_ms;
    int runs = options.quick ? 5 : 200 * options.rounds;
    for (int warm_up = 0; warm_up < 5; ++warm_up) {
        run_to_exit_ms(console);
        run_to_exit_ms(floor);
        run_to_exit_ms(static_floor);
    }
    for (int run = 0; run < runs; ++run) {
        ours_ms.push_back(run_to_exit_ms(console));
        floor_ms.push_back(run_to_exit_ms(floor));
        static_ms.push_back(run_to_exit_ms(static_floor));
    }
    for (const std::vector<double> *figures : {&ours_ms, &floor_ms, &static_ms}) {
        if (std::count(figures->begin(), figures->end(), -1.0))
            return {{figure, "failed", "failed", "—", "≤ 1.1×"}};
    }
    double ours = median(ours_ms), least = median(floor_ms), least_static = median(static_ms);
    return {
        {figure, printed("%.2f ms", ours),
         printed("%.2f ms (C linked as the console is: each input file once, stat, non-blocking open, fstat, read; "
                 "one uname; one block)",
                 least),
         ratio_of(ours, least), "≤ 1.1×"},
        {"… against the same floor built static", printed("%.2f ms", ours),
         printed("%.2f ms (the same, nothing to load)", least_static), ratio_of(ours, least_static), "report"},
    };
}

// Bytes written in each second of a window, from a terminal's output.
struct idle_figures {
    int64_t screen_cpu = 0;
    int64_t line_cpu = 0;
    int64_t floor_cpu = 0;
    std::vector<long> screen_bytes_per_second;
    bool ok = false;
};

// The full screen on a terminal, line mode on a pipe and the floor's once-a-second loop
// run side by side over the same seconds, so each sees the same machine.
idle_figures idle_run(const bench_options &options, const std::vector<std::string> &entries)
{
    idle_figures figures;
    spawned screen = spawn_on_terminal({CONSOLE_BINARY});
    spawned line = spawn_on_pipe({CONSOLE_BINARY});
    spawned floor = spawn_on_pipe(floor_command(STATUS_FLOOR_STATIC, "--every-second", entries));
    std::vector<spawned *> children = {&screen, &line, &floor};
    for (spawned *child : children)
        fcntl(child->output, F_SETFL, fcntl(child->output, F_GETFL) | O_NONBLOCK);

    // Reads every child's output for the given seconds; the screen's bytes per second.
    auto read_for = [&](int seconds, std::vector<long> *per_second) {
        for (int second = 0; second < seconds; ++second) {
            long bytes = 0;
            int64_t end = now_ns() + 1000000000;
            while (now_ns() < end) {
                struct pollfd ready[3];
                for (size_t i = 0; i < children.size(); ++i)
                    ready[i] = {children[i]->output, POLLIN, 0};
                int wait = static_cast<int>((end - now_ns()) / 1000000);
                if (poll(ready, 3, std::max(wait, 0)) <= 0)
                    continue;
                for (size_t i = 0; i < children.size(); ++i) {
                    if (ready[i].revents & (POLLIN | POLLHUP)) {
                        size_t count = drain(children[i]->output);
                        if (i == 0)
                            bytes += static_cast<long>(count);
                    }
                }
            }
            if (per_second)
                per_second->push_back(bytes);
        }
    };
    // The start (the first frame, the first block) is not idle.
    read_for(3, nullptr);
    int64_t screen_start = cpu_ns(screen.pid), line_start = cpu_ns(line.pid), floor_start = cpu_ns(floor.pid);
    read_for(options.idle_seconds, &figures.screen_bytes_per_second);
    figures.screen_cpu = cpu_ns(screen.pid) - screen_start;
    figures.line_cpu = cpu_ns(line.pid) - line_start;
    figures.floor_cpu = cpu_ns(floor.pid) - floor_start;
    figures.ok = screen_start >= 0 && line_start >= 0 && floor_start >= 0 && figures.screen_cpu >= 0 &&
                 figures.line_cpu >= 0 && figures.floor_cpu >= 0;
    for (spawned *child : children)
        stop(*child);
    return figures;
}

double per_minute_ms(int64_t cpu, int seconds)
{
    return cpu / 1e6 * 60.0 / seconds;
}

// A forced repaint of 80x24 rewrites the whole window, far more than a quiet second.
constexpr long repaint_bytes = 512;

std::vector<table_row> idle_figure_rows(const bench_options &options, const std::vector<std::string> &entries)
{
    // Each window gives its own ratio (the three programs share its seconds); the median
    // window is reported, so one disturbed window cannot move the figure.
    std::vector<double> screen_ms, line_ms, floor_ms, ratios;
    long quiet_bytes = 0, quiet_seconds = 0, repaints = 0;
    for (int window = 0; window < options.rounds; ++window) {
        idle_figures figures = idle_run(options, entries);
        if (!figures.ok)
            return {{"idle figures", "failed", "failed", "—", ""}};
        for (long bytes : figures.screen_bytes_per_second) {
            if (bytes > repaint_bytes) {
                ++repaints;
                continue;
            }
            quiet_bytes += bytes;
            ++quiet_seconds;
        }
        screen_ms.push_back(per_minute_ms(figures.screen_cpu, options.idle_seconds));
        line_ms.push_back(per_minute_ms(figures.line_cpu, options.idle_seconds));
        floor_ms.push_back(per_minute_ms(figures.floor_cpu, options.idle_seconds));
        ratios.push_back(floor_ms.back() > 0 ? line_ms.back() / floor_ms.back() : 0);
    }
    int seconds = options.idle_seconds * options.rounds;
    std::string windows = options.rounds > 1 ? printed(", median of %d windows of %d s", options.rounds,
                                                       options.idle_seconds)
                                             : "";
    return {
        {"idle full screen, 80x24, nothing changing", printed("%.1f ms CPU/min", median(screen_ms)), "—", "—",
         "≤ 20 ms/min"},
        {"idle line mode, output to a pipe", printed("%.1f ms CPU/min", median(line_ms)),
         printed("%.1f ms/min (static C: each input file once a second, stat, non-blocking open, fstat, read; "
                 "one uname; the block every 30th pass%s)",
                 median(floor_ms), windows.c_str()),
         printed("%.2f×", median(ratios)), "≤ 1.2×"},
        {"terminal bytes while nothing changes, outside the 30-s repaint",
         printed("%.1f B/s", quiet_seconds ? static_cast<double>(quiet_bytes) / quiet_seconds : 0.0),
         printed("0 (%ld repaints in %d s left out)", repaints, seconds), "—", "≤ 5 B/s"},
    };
}

// One load of the journal view, as the viewer makes it, on the journal in directory.
double viewer_load_ns(const std::string &directory)
{
    static journal_page page;
    static const int library_loaded = load_journal_library(nullptr, 0);
    if (!library_loaded)
        return -1;
    int64_t start = now_ns();
    sd_journal *opened = nullptr;
    if (sd_journal_open_directory(&opened, directory.c_str(), 0) < 0)
        return -1;
    {
        unique_journal journal(opened);
        clear_journal_page(&page);
        load_journal_page(journal.get(), nullptr, &page);
        clear_journal_page(&page);
    }
    return static_cast<double>(now_ns() - start);
}

// The floor program's median over iterations loads, in nanoseconds; newest walks back
// from the tail to the newest 128 matches instead of over the newest 2048 entries.
double floor_load_ns(const std::string &directory, int iterations, bool newest)
{
    std::vector<std::string> words = {JOURNAL_FLOOR, directory, std::to_string(iterations)};
    if (newest)
        words.insert(words.begin() + 1, "--newest");
    spawned child = spawn_on_pipe(words);
    if (child.pid <= 0)
        return -1;
    std::string output;
    char buffer[256];
    ssize_t count;
    while ((count = read(child.output, buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(count));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return strtod(output.c_str(), nullptr);
}

std::vector<table_row> journal_figure_rows(const bench_options &options, long entries)
{
    std::string size = entries >= 1000000 ? printed("%ldM", entries / 1000000) : printed("%ldk", entries / 1000);
    std::string figure = "journal view load, in-process, " + size + " entries";
    std::string directory = ensure_journal(entries);
    int rounds = options.quick ? 2 : 10 * options.rounds;
    constexpr int per_round = 20;
    std::vector<double> ours_ns, floor_ns, newest_ns;
    viewer_load_ns(directory);
    for (int round = 0; round < rounds; ++round) {
        floor_ns.push_back(floor_load_ns(directory, per_round, false));
        std::vector<double> loads;
        for (int i = 0; i < per_round; ++i)
            loads.push_back(viewer_load_ns(directory));
        ours_ns.push_back(median(loads));
        newest_ns.push_back(floor_load_ns(directory, per_round, true));
    }
    for (const std::vector<double> *figures : {&ours_ns, &floor_ns, &newest_ns}) {
        if (std::count(figures->begin(), figures->end(), -1.0))
            return {{figure, "failed", "failed", "—", "≤ 1.1×"}};
    }
    double ours = median(ours_ns) / 1e6, all_2048 = median(floor_ns) / 1e6, least = median(newest_ns) / 1e6;
    return {
        {figure, printed("%.2f ms", ours),
         printed("%.2f ms (sd-journal, the viewer's rules: back from the tail to the newest 128 entries of "
                 "the services among the newest 2048, told by the fields the journal adds; identifier, message "
                 "and time of each)",
                 least),
         ratio_of(ours, least), "≤ 1.1×"},
        {"… beside reading all 2048 (a different amount of work, not a speed-up)", printed("%.2f ms", ours),
         printed("%.2f ms (sd-journal: tail, back 2048, the same fields of each)", all_2048), ratio_of(ours, all_2048),
         "report"},
    };
}

// Milliseconds from exec until the first complete frame is on the terminal: the end of
// the first burst of output (the program then waits for its timer or a key), checked to
// hold the window's title. -1 when it did not come.
double first_frame_ms(const std::vector<std::string> &words, const char *must_hold)
{
    constexpr int quiet_ms = 300;
    int64_t start = now_ns();
    spawned child = spawn_on_terminal(words);
    if (child.pid <= 0)
        return -1;
    std::string output;
    int64_t last_byte = 0;
    int64_t give_up = start + 5000000000LL;
    while (now_ns() < give_up) {
        struct pollfd ready = {child.output, POLLIN, 0};
        int wait = last_byte ? quiet_ms : 100;
        int result = poll(&ready, 1, wait);
        if (result > 0) {
            char buffer[8192];
            ssize_t count = read(child.output, buffer, sizeof buffer);
            if (count <= 0)
                break;
            output.append(buffer, static_cast<size_t>(count));
            last_byte = now_ns();
        } else if (result == 0 && last_byte) {
            break;
        }
    }
    stop(child);
    if (!last_byte || output.find(must_hold) == std::string::npos)
        return -1;
    return (last_byte - start) / 1e6;
}

table_row frame_figure(const bench_options &options)
{
    std::vector<double> ours_ms, floor_ms;
    int runs = options.quick ? 2 : 20 * options.rounds;
    for (int run = 0; run < runs; ++run) {
        ours_ms.push_back(first_frame_ms({CONSOLE_BINARY}, "F12 Shell"));
        floor_ms.push_back(first_frame_ms({FRAME_FLOOR}, "Ondrela status"));
    }
    if (std::count(ours_ms.begin(), ours_ms.end(), -1.0) || std::count(floor_ms.begin(), floor_ms.end(), -1.0))
        return {"exec → first complete frame, pty 80x24", "failed", "failed", "—", "report"};
    double ours = median(ours_ms), least = median(floor_ms);
    return {"exec → first complete frame, pty 80x24", printed("%.1f ms", ours),
            printed("%.1f ms (screen library, one 72x17 window)", least), ratio_of(ours, least), "report"};
}

// ---------------------------------------------------------------------------------------

int last_allowed_cpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed))
            return cpu;
    }
    return -1;
}

bool pin_to(int cpu)
{
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    return sched_setaffinity(0, sizeof only, &only) == 0;
}

bench_options parse_options(int argc, char **argv)
{
    bench_options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (argument.starts_with("--seconds="))
            options.idle_seconds = std::max(1, atoi(argv[i] + 10));
        else if (argument.starts_with("--rounds="))
            options.rounds = std::max(1, atoi(argv[i] + 9));
        else if (argument.starts_with("--cpu="))
            options.cpu = atoi(argv[i] + 6);
        else if (argument == "--quick")
            options.quick = true;
        else if (argument.starts_with("--only="))
            options.only = argument.substr(7);
        else if (argument == "--verbose")
            options.verbose = true;
    }
    if (options.quick)
        options.idle_seconds = std::min(options.idle_seconds, 3);
    if (options.cpu < 0)
        options.cpu = last_allowed_cpu();
    return options;
}

// A private copy of the sample node, so that nothing another run writes can change it
// while the figures of a quiet node are taken.
std::string copy_sample_node()
{
    char pattern[] = "/tmp/ondrela-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return {};
    std::string world = std::string(pattern) + "/world";
    fs::copy(SAMPLE_NODE_DIR, world, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return pattern;
}

void print_table(const std::vector<table_row> &rows)
{
    printf("| Figure | ours | floor | ratio | goal |\n|---|---|---|---|---|\n");
    for (const table_row &row : rows)
        printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.ours.c_str(), row.floor.c_str(),
               row.ratio.c_str(), row.goal.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    bench_options options = parse_options(argc, argv);
    if (options.cpu < 0 || !pin_to(options.cpu)) {
        fprintf(stderr, "console_bench: cannot run on processor %d\n", options.cpu);
        return 1;
    }
    setenv("TZ", "UTC", 1);
    setenv("TERM", "xterm", 1);
    std::string scratch = copy_sample_node();
    if (scratch.empty())
        return 1;
    relocate_inputs(scratch + "/world");
    std::vector<std::string> entries = record_pass_entries();
    fprintf(stderr, "console_bench: on processor %d; one pass reads %zu paths; idle window %d s\n", options.cpu,
            entries.size(), options.idle_seconds);
    if (options.verbose) {
        for (const std::string &entry : entries)
            fprintf(stderr, "  %s\n", entry.c_str());
    }

    std::vector<table_row> rows;
    if (options.wants("once")) {
        for (table_row &row : once_figure_rows(options, entries))
            rows.push_back(row);
    }
    if (options.wants("idle")) {
        for (table_row &row : idle_figure_rows(options, entries))
            rows.push_back(row);
    }
    for (long entries_in_journal : {10000L, 1000000L}) {
        if (options.wants("journal") && (!options.quick || entries_in_journal == 10000)) {
            for (table_row &row : journal_figure_rows(options, entries_in_journal))
                rows.push_back(row);
        }
    }
    if (options.wants("frame"))
        rows.push_back(frame_figure(options));
    print_table(rows);
    fs::remove_all(scratch);
    bool all_measured = std::none_of(rows.begin(), rows.end(), [](const table_row &row) { return row.ours == "failed"; });
    return all_measured ? 0 : 1;
}

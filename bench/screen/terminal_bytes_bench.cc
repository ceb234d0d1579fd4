// Bytes the status screen writes to its terminal, for TERM=vt220, linux and xterm: per
// minute on a quiet screen (only the time in stage moves), and per full update (a state
// change), with one forced full repaint of the same run as the baseline, and what the
// repaint costs a 9600-baud serial line. The real console runs on a pseudo-terminal of
// 80x24 over a copy of the sample node.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_world.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;


void write_file(const std::string &path, const std::string &text)
{
    std::string staging = path + ".staging";
    std::ofstream(staging) << text;
    fs::rename(staging, path);
}

void write_action_state(const std::string &world, const char *state)
{
    write_file(world + "/status/action.env", std::string("SCHEMA=1\nSTATE=") + state +
                                                 "\nSTARTED_SECONDS=53\nUPDATED_SECONDS=412\n"
                                                 "DETAIL=Writing image to /dev/sda\nACTION=install\n"
                                                 "TARGET=rocky-compute-9.4\nPROGRESS_PERCENT=62\n");
}

// Reads what the console writes for seconds, one count per second; the uptime advances
// every second as on a real node, so the time in stage changes on every pass.
std::vector<long> count_bytes(int terminal, const std::string &world, int seconds, long &uptime)
{
    std::vector<long> per_second;
    char buffer[8192];
    for (int second = 0; second < seconds; ++second) {
        write_file(world + "/uptime", std::to_string(++uptime) + ".00 1000.00\n");
        long bytes = 0;
        auto end = clock_type::now() + std::chrono::seconds(1);
        while (clock_type::now() < end) {
            int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count());
            struct pollfd ready = {terminal, POLLIN, 0};
            if (poll(&ready, 1, std::max(wait, 0)) <= 0)
                continue;
            ssize_t count = read(terminal, buffer, sizeof buffer);
            if (count > 0)
                bytes += count;
            else if (count < 0 && errno != EINTR)
                return per_second;
        }
        per_second.push_back(bytes);
    }
    return per_second;
}

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct byte_figures {
    long first_screen = 0;
    long quiet_total = 0;
    long quiet_pass = 0;
    long forced_repaint = 0;
    long full_update = 0;
};

// One console on an 80x24 pseudo-terminal of the given type.
bool measure(const char *term, int quiet_seconds, int updates, byte_figures &figures)
{
    char pattern[] = "/tmp/ondrela-bytes-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    std::string world = std::string(pattern) + "/world";
    fs::copy(SAMPLE_NODE_DIR, world, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    long uptime = 1000;

    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;
    int terminal = -1;
    pid_t console = forkpty(&terminal, nullptr, nullptr, &size);
    if (console < 0)
        return false;
    if (console == 0) {
        relocate_inputs(world);
        setenv("TERM", term, 1);
        execl(CONSOLE_BINARY, CONSOLE_BINARY, static_cast<char *>(nullptr));
        _exit(127);
    }

    std::vector<long> start = count_bytes(terminal, world, 3, uptime);
    std::vector<long> quiet = count_bytes(terminal, world, quiet_seconds, uptime);
    for (long bytes : quiet)
        figures.quiet_total += bytes;
    figures.quiet_pass = median(quiet);
    figures.forced_repaint =
        quiet.empty() || quiet_seconds < 30 ? 0 : *std::max_element(quiet.begin(), quiet.end()) - figures.quiet_pass;

    std::vector<long> update_bytes;
    for (int update = 0; update < updates; ++update) {
        write_action_state(world, update % 2 == 0 ? "DEGRADED" : "RUNNING");
        std::vector<long> window = count_bytes(terminal, world, 2, uptime);
        update_bytes.push_back(window[0] + window[1] - figures.quiet_pass);
    }
    figures.full_update = median(update_bytes);

    kill(console, SIGTERM);
    char drain[4096];
    while (read(terminal, drain, sizeof drain) > 0) {
    }
    waitpid(console, nullptr, 0);
    close(terminal);
    fs::remove_all(pattern);
    figures.first_screen = start.empty() ? 0 : start[0];
    return figures.first_screen > 0 && figures.quiet_total > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int quiet_seconds = 60;
    int updates = 10;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--seconds=", 10) == 0)
            quiet_seconds = atoi(argv[i] + 10);
        else if (strncmp(argv[i], "--updates=", 10) == 0)
            updates = atoi(argv[i] + 10);
    }
    // A serial line at 9600 baud with 8N1 framing carries 960 bytes a second.
    constexpr double serial_bytes_per_second = 960.0;
    bool all_measured = true;
    for (const char *term : {"vt220", "linux", "xterm"}) {
        byte_figures figures;
        if (!measure(term, quiet_seconds, updates, figures)) {
            printf("terminal bytes, 80x24, TERM=%s: no figures\n", term);
            all_measured = false;
            continue;
        }
        double per_minute = figures.quiet_total * 60.0 / std::max(quiet_seconds, 1);
        printf("terminal bytes, 80x24, TERM=%s\n", term);
        printf("  first screen:                  %8ld bytes\n", figures.first_screen);
        printf("  quiet screen:                  %8.0f bytes per minute (%d s measured, %ld per quiet pass)\n",
               per_minute, quiet_seconds, figures.quiet_pass);
        printf("  full update (state change):    %8ld bytes (median of %d)\n", figures.full_update, updates);
        printf("  baseline, forced full repaint: %8ld bytes\n", figures.forced_repaint);
        printf("  at 9600 baud: forced repaint %.2f s of the line, quiet screen %.1f%% of its capacity\n",
               figures.forced_repaint / serial_bytes_per_second, 100.0 * per_minute / (60.0 * serial_bytes_per_second));
    }
    return all_measured ? 0 : 1;
}

// The status console on a slow serial line, each figure beside its floor. The real console
// runs on an 80x24 pseudo-terminal over a copy of the sample node whose terminal speed is
// set before it starts (so the console can know its line), and the benchmark reads the
// terminal's other end as a line of that speed does: its bytes per second (a tenth of the
// baud rate, 8N1), in pieces of 4 ms, each piece timestamped. What the
// operator's terminal shows at any byte of the recording comes from a terminal emulator
// (screen_replay.py), so the floors are what the screens need, not what the console did:
//
// - bytes per change, on a fast line: a one-row change (PROGRESS_PERCENT 40 -> 41) and a
//   state change that rewrites several rows (RUNNING -> DEGRADED with another detail),
//   beside the least update between the two screens: the changed cells, a cursor move to
//   each run of them, an attribute change where a cell's colours differ;
// - at each line speed: exec to the complete first frame, F1 to the complete help page on
//   a quiet screen, F1 pressed 0.25 s after Ctrl-L, F1 pressed as the periodic repaint
//   (or a slice of it) comes and F1 pressed after the progress has changed every 2 s for
//   a while, each beside its own bytes (measured on the fast line) at the line's rate;
// - a quiet line (only the time in stage moves): bytes per minute and the share of the line;
// - line mode: bytes of the first summary and per idle minute.
// The in-stage time is held still outside the quiet minute, so nothing else moves on the
// screen while a change or a key is measured. It writes slow-line.tsv for the picture.
//
//   slow_line_bench [--seconds=90] [--busy=20] [--repaint-wait=90] [--rounds=2]
//                   [--speeds=9600,19200,115200] [--term=vt220] [--out=DIR] [--quick]
//
// --seconds is the quiet window at each speed and in line mode, --busy how long the
// progress moves before F1, --repaint-wait how long a quiet screen is watched for the
// periodic repaint, --rounds the rounds of changes on the fast line (each change's
// median is reported), --quick a smoke run (5 s windows, one round, 9600 baud only).
// The recordings (*.bytes, with *.pieces: when each piece arrived, and *.keys: when each
// key was pressed) and slow-line.tsv go to --out (the current directory).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "monotonic_ns.h"
#include "process_ending.h"
#include "status_inputs.h"
#include "test_world.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;


constexpr int64_t ms_ns = 1000000;
constexpr char key_f1[] = "\033OP";  // kf1 of vt220 and xterm alike
constexpr char key_ctrl_l[] = "\014";

struct run_settings {
    int quiet_seconds = 90;
    int busy_seconds = 20;
    int change_rounds = 2;
    int repaint_wait_seconds = 90;
    std::vector<int> speeds = {9600, 19200, 115200};
    std::string term = "vt220";
    std::string out_dir = ".";
};

// ---------------------------------------------------------------------------------------
// The world the console reads

// A world of its own per console, written atomically as the node's services write theirs.
// Not test_world: that one points this process's environment at its world, and here
// several consoles run at once, each told its world through its own environment.
struct node_world {
    std::string root;
    node_world()
    {
        std::string pattern = (fs::temp_directory_path() / "ondrela-slow-line-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root = pattern;
    }
    ~node_world()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }
    node_world(const node_world &) = delete;
    node_world &operator=(const node_world &) = delete;

    void write(const std::string &relative, const std::string &text) const
    {
        std::string target = root + "/" + relative;
        std::ofstream(target + ".writing") << text;
        fs::rename(target + ".writing", target);
    }
};

void write_action(const node_world &world, const char *state, int percent, const char *detail)
{
    world.write("status/action.env", std::string("SCHEMA=1\nSTATE=") + state +
                                         "\nSTARTED_SECONDS=53\nUPDATED_SECONDS=412\nDETAIL=" + detail +
                                         "\nACTION=install\nTARGET=rocky-compute-9.4\nPROGRESS_PERCENT=" +
                                         std::to_string(percent) + "\n");
}

constexpr char install_detail[] = "Writing image to /dev/sda";
constexpr char degraded_detail[] = "Image server slow, retrying chunk 17 of 40";

void write_uptime(const node_world &world, long seconds)
{
    world.write("uptime", std::to_string(seconds) + ".00 1000.00\n");
}

// ---------------------------------------------------------------------------------------
// One console on a line of a given speed

// The speeds a line is measured at, as the terminal's settings name them. 38400 is where
// the kernel starts every pseudo-terminal, which the console takes for a local terminal
// without a rate, so it is not offered.
struct line_speed {
    int baud;
    speed_t code;
};
constexpr line_speed line_speeds[] = {
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {57600, B57600}, {115200, B115200},
};

speed_t termios_speed(int baud)
{
    for (const line_speed &speed : line_speeds)
        if (speed.baud == baud)
            return speed.code;
    return B0;
}

struct piece {
    int64_t at_ns;
    size_t end;  // offset just after the piece
};

struct console_line {
    node_world world;
    long uptime = 1000;
    int bytes_per_second = 0;  // 0: read as fast as it comes
    pid_t pid = -1;
    int master = -1;
    int64_t started_ns = 0;
    std::string bytes;
    std::vector<piece> pieces;
    double credit = 0;
    int64_t credited_ns = 0;
    std::string key_log;  // seconds from the start, the line's offset, the key
};

// The environment of the console: ours, with every input in the world and the terminal type.
std::vector<std::string> console_environment(const std::string &root, const std::string &term)
{
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const status_input_entry &input : status_input_table)
        variables[input.variable] = root + "/" + std::string(world_path(input.input));
    variables["TERM"] = term;
    std::vector<std::string> environment;
    for (const auto &[name, value] : variables)
        environment.push_back(name + "=" + value);
    return environment;
}

bool start_console(console_line &line, int baud, bool paced, const run_settings &settings, bool plain = false)
{
    if (line.world.root.empty())
        return false;
    fs::copy(SAMPLE_NODE_DIR, line.world.root, fs::copy_options::recursive);
    write_uptime(line.world, line.uptime);
    write_action(line.world, "RUNNING", 40, install_detail);
    line.bytes_per_second = paced ? baud / 10 : 0;

    // Everything the child needs is made before the fork: other threads run meanwhile.
    std::vector<std::string> environment = console_environment(line.world.root, settings.term);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char *argv[] = {CONSOLE_BINARY, plain ? "--plain" : nullptr, nullptr};
    struct termios modes = {};
    cfmakeraw(&modes);
    modes.c_iflag = ICRNL | IXON;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD | CLOCAL;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VQUIT] = 28;
    modes.c_cc[VERASE] = 127;
    modes.c_cc[VKILL] = 21;
    modes.c_cc[VEOF] = 4;
    modes.c_cc[VSUSP] = 26;
    modes.c_cc[VMIN] = 1;
    cfsetospeed(&modes, termios_speed(baud));
    cfsetispeed(&modes, termios_speed(baud));
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;

    line.started_ns = now_ns();
    line.credited_ns = line.started_ns;
    line.pid = forkpty(&line.master, nullptr, &modes, &size);
    if (line.pid < 0)
        return false;
    if (line.pid == 0) {
        execve(CONSOLE_BINARY, const_cast<char **>(argv), envp.data());
        _exit(127);
    }
    return true;
}

void stop_console(console_line &line)
{
    if (line.pid > 0)
        end_session(line.pid);
    if (line.master >= 0)
        close(line.master);
    line.pid = -1;
    line.master = -1;
}

// A line that was idle may pass a whole piece at once, so a byte's time is early by up to
// one piece: 4 ms, a few per cent of the help page's time even at 115200.
constexpr int pieces_per_second = 250;

// Reads the line until deadline, or until nothing has come for quiet_ns (when not 0), or
// (first_bytes) as soon as anything came. At a line's rate, the credit of bytes it may
// carry never grows past one piece: an idle line saves nothing up.
void read_line(console_line &line, int64_t deadline_ns, int64_t quiet_ns = 0, bool first_bytes = false)
{
    size_t piece_bytes = line.bytes_per_second ? std::max(line.bytes_per_second / pieces_per_second, 1) : 65536;
    int64_t last_byte_ns = now_ns();
    char buffer[65536];
    for (;;) {
        int64_t now = now_ns();
        if (now >= deadline_ns || (quiet_ns && now - last_byte_ns >= quiet_ns))
            return;
        if (line.bytes_per_second) {
            line.credit = std::min<double>(piece_bytes, line.credit + (now - line.credited_ns) * 1e-9 *
                                                                         line.bytes_per_second);
            line.credited_ns = now;
            if (line.credit < piece_bytes) {
                int64_t wait = static_cast<int64_t>((piece_bytes - line.credit) * 1e9 / line.bytes_per_second);
                wait = std::min(wait, deadline_ns - now);
                struct timespec pause = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
                nanosleep(&pause, nullptr);
                continue;
            }
        }
        int64_t until = quiet_ns ? std::min(deadline_ns, last_byte_ns + quiet_ns) : deadline_ns;
        struct pollfd ready = {line.master, POLLIN, 0};
        int wait_ms = static_cast<int>(std::max<int64_t>((until - now) / ms_ns, 1));
        if (poll(&ready, 1, line.bytes_per_second ? std::min(wait_ms, 16) : wait_ms) <= 0)
            continue;
        size_t room = line.bytes_per_second ? static_cast<size_t>(line.credit) : sizeof buffer;
        ssize_t count = read(line.master, buffer, std::min(room, sizeof buffer));
        if (count <= 0) {
            if (count < 0 && errno == EINTR)
                continue;
            return;  // the console has gone
        }
        line.credit -= static_cast<double>(count);
        line.bytes.append(buffer, static_cast<size_t>(count));
        last_byte_ns = now_ns();
        line.pieces.push_back({last_byte_ns, line.bytes.size()});
        if (first_bytes)
            return;
    }
}

void read_for(console_line &line, int ms)
{
    read_line(line, now_ns() + ms * ms_ns);
}

// Reads until the console has been silent for quiet_ms (or cap_ms passed); the offset then.
// A status pass comes every second, so a change is answered within a quiet of 1.5 s.
size_t read_until_quiet(console_line &line, int quiet_ms = 1500, int cap_ms = 60000)
{
    read_line(line, now_ns() + cap_ms * ms_ns, quiet_ms * ms_ns);
    return line.bytes.size();
}

// The keys are typed now; the offset of the line then, and the time.
struct key_press {
    size_t offset = 0;
    int64_t at_ns = 0;
};

key_press press(console_line &line, std::string_view keys)
{
    key_press pressed = {line.bytes.size(), now_ns()};
    if (write(line.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        pressed.at_ns = 0;
    line.key_log += std::to_string((pressed.at_ns - line.started_ns) * 1e-9) + "\t" + std::to_string(pressed.offset) +
                    "\t" + (keys == key_f1 ? "F1" : keys == key_ctrl_l ? "Ctrl-L" : "?") + "\n";
    return pressed;
}

// When the byte at offset reached the far end of the line.
int64_t arrival_ns(const console_line &line, long offset)
{
    for (const piece &read : line.pieces)
        if (read.end >= static_cast<size_t>(offset))
            return read.at_ns;
    return 0;
}

// What a quiet line carries: only the time in stage moves, the uptime advancing every
// second as on a real node. Its bursts (bytes with less than 100 ms between pieces) tell
// the time's updates (the usual burst) from a repaint or a slice of one (the largest).
struct quiet_figures {
    long bytes = 0;
    int seconds = 0;
    long bursts = 0;
    long usual_burst = 0;
    long largest_burst = 0;
    long repaint_bytes = 0;  // in bursts over twice the usual one
};

quiet_figures read_quiet_line(console_line &line, int seconds)
{
    quiet_figures figures;
    size_t start = line.bytes.size();
    size_t first_piece = line.pieces.size();
    for (int second = 0; second < seconds; ++second) {
        write_uptime(line.world, ++line.uptime);
        read_for(line, 1000);
    }
    figures.bytes = static_cast<long>(line.bytes.size() - start);
    figures.seconds = seconds;
    std::vector<long> bursts;
    size_t burst_start = start;
    for (size_t i = first_piece; i < line.pieces.size(); ++i) {
        bool last = i + 1 == line.pieces.size();
        if (last || line.pieces[i + 1].at_ns - line.pieces[i].at_ns > 100 * ms_ns) {
            bursts.push_back(static_cast<long>(line.pieces[i].end - burst_start));
            burst_start = line.pieces[i].end;
        }
    }
    figures.bursts = static_cast<long>(bursts.size());
    std::vector<long> sorted = bursts;
    std::sort(sorted.begin(), sorted.end());
    figures.usual_burst = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    figures.largest_burst = sorted.empty() ? 0 : sorted.back();
    for (long burst : bursts)
        if (burst > 2 * figures.usual_burst)
            figures.repaint_bytes += burst;
    return figures;
}

// ---------------------------------------------------------------------------------------
// What a terminal shows: the emulator's answers about the recording

std::vector<std::string> replay(const console_line &line, const std::string &name,
                                const std::vector<std::string> &queries, const run_settings &settings)
{
    std::string stream = settings.out_dir + "/" + name + ".bytes";
    std::ofstream(stream, std::ios::binary) << line.bytes;
    // When each piece arrived, for a look at a line's timing: seconds from the start, the
    // offset after the piece.
    std::ofstream times(settings.out_dir + "/" + name + ".pieces");
    for (const piece &read : line.pieces)
        times << (read.at_ns - line.started_ns) * 1e-9 << "\t" << read.end << "\n";
    std::ofstream(settings.out_dir + "/" + name + ".keys") << line.key_log;
    std::string command = std::string(PYTHON) + " " + SCREEN_REPLAY + " " + stream;
    for (const std::string &query : queries)
        command += " " + query;
    std::vector<std::string> answers;
    FILE *output = popen(command.c_str(), "r");
    if (!output)
        return answers;
    char text[256];
    while (fgets(text, sizeof text, output))
        answers.emplace_back(text);
    pclose(output);
    return answers;
}

std::string complete_query(size_t from, size_t until)
{
    return "complete:" + std::to_string(from) + ":" + std::to_string(until);
}

std::string changes_query(size_t before, size_t after)
{
    return "changes:" + std::to_string(before) + ":" + std::to_string(after);
}

// ---------------------------------------------------------------------------------------
// Bytes per change, on a fast line

struct change_figures {
    long bytes = 0;      // what the console wrote
    long floor = 0;      // the least update between the screens
    long cells = 0;
    long moves = 0;
};

struct fast_figures {
    change_figures one_row;
    change_figures state;
    change_figures time;  // the in-stage time's second, all a quiet screen needs to send
    long first_frame_total = 0;  // what the console wrote until it fell silent
    long first_frame = 0;        // the bytes up to the first complete frame
    long help = 0;               // F1 to the complete help page
    long ctrl_l = 0;             // what Ctrl-L makes the console write
    bool measured = false;
};

// The lower median: a window that a slice of the healing repaint fell into only ever adds
// bytes, so of an even count the smaller middle one stands.
change_figures median_change(const std::vector<change_figures> &changes)
{
    std::vector<change_figures> sorted = changes;
    std::sort(sorted.begin(), sorted.end(),
              [](const change_figures &a, const change_figures &b) { return a.bytes < b.bytes; });
    return sorted.empty() ? change_figures{} : sorted[(sorted.size() - 1) / 2];
}

struct change_window {
    size_t before;
    size_t after;
};

// Each change is written once the screen is quiet and read until it is quiet again: for
// 1.5 s after a change of the world (a status pass comes every second), for less after a
// key, which is answered at once, so that a healing slice seldom falls into its window.
template <typename Change>
change_window measure_change(console_line &line, Change change, int quiet_ms = 1500)
{
    size_t before = read_until_quiet(line, 700);
    change();
    return {before, read_until_quiet(line, quiet_ms)};
}

fast_figures measure_fast_line(const run_settings &settings)
{
    fast_figures figures;
    console_line line;
    if (!start_console(line, 115200, false, settings))
        return figures;
    size_t first = read_until_quiet(line, 1500);
    std::vector<change_window> one_row;
    std::vector<change_window> state;
    std::vector<change_window> time;
    for (int round = 0; round < settings.change_rounds; ++round) {
        one_row.push_back(measure_change(line, [&] { write_action(line.world, "RUNNING", 41, install_detail); }));
        state.push_back(measure_change(line, [&] { write_action(line.world, "DEGRADED", 41, degraded_detail); }));
        state.push_back(measure_change(line, [&] { write_action(line.world, "RUNNING", 41, install_detail); }));
        one_row.push_back(measure_change(line, [&] { write_action(line.world, "RUNNING", 40, install_detail); }));
        time.push_back(measure_change(line, [&] { write_uptime(line.world, ++line.uptime); }));
    }
    change_window ctrl_l = measure_change(line, [&] { press(line, key_ctrl_l); }, 500);
    size_t before_help = read_until_quiet(line, 700);
    key_press help = press(line, key_f1);
    size_t after_help = read_until_quiet(line, 1500);
    stop_console(line);

    std::vector<std::string> queries = {complete_query(0, first), complete_query(help.offset, after_help)};
    for (const auto &window : one_row)
        queries.push_back(changes_query(window.before, window.after));
    for (const auto &window : state)
        queries.push_back(changes_query(window.before, window.after));
    for (const auto &window : time)
        queries.push_back(changes_query(window.before, window.after));
    std::vector<std::string> answers = replay(line, "fast-line", queries, settings);
    if (answers.size() != queries.size() || help.at_ns == 0 || before_help != help.offset)
        return figures;
    figures.first_frame_total = static_cast<long>(first);
    figures.first_frame = atol(answers[0].c_str());
    figures.help = atol(answers[1].c_str()) - static_cast<long>(help.offset);
    figures.ctrl_l = static_cast<long>(ctrl_l.after - ctrl_l.before);
    auto changes = [&](const std::vector<change_window> &windows, size_t first_answer) {
        std::vector<change_figures> measured;
        for (size_t i = 0; i < windows.size(); ++i) {
            change_figures change;
            change.bytes = static_cast<long>(windows[i].after - windows[i].before);
            sscanf(answers[first_answer + i].c_str(), "%ld %ld %ld", &change.floor, &change.cells, &change.moves);
            measured.push_back(change);
        }
        return median_change(measured);
    };
    figures.one_row = changes(one_row, 2);
    figures.state = changes(state, 2 + one_row.size());
    figures.time = changes(time, 2 + one_row.size() + state.size());
    figures.measured = figures.first_frame > 0 && figures.help > 0;
    return figures;
}

// ---------------------------------------------------------------------------------------
// The line at each speed

struct key_figures {
    double seconds = -1;  // key to the complete page, or -1 when it never completed
    long bytes = 0;       // what the line carried from the key to the complete page
};

struct speed_figures {
    int baud = 0;
    double first_frame_seconds = -1;
    long first_frame_bytes = 0;
    key_figures f1_quiet;
    key_figures f1_after_ctrl_l;
    key_figures f1_in_repaint;
    key_figures f1_busy;
    bool repaint_seen = false;
    double repaint_wait_seconds = 0;
    quiet_figures quiet;
    bool measured = false;
};

struct pending_key {
    key_press key;
    size_t settled = 0;
    key_figures *result = nullptr;
};

// Presses F1 and reads until the help page has settled; then F1 again back to the status.
pending_key help_page(console_line &line, key_figures &result)
{
    pending_key pending = {press(line, key_f1), 0, &result};
    pending.settled = read_until_quiet(line, 1500, 90000);
    press(line, key_f1);
    read_until_quiet(line, 1500, 90000);
    return pending;
}

speed_figures measure_speed(int baud, const run_settings &settings)
{
    speed_figures figures;
    figures.baud = baud;
    console_line line;
    if (!start_console(line, baud, true, settings))
        return figures;
    size_t first = read_until_quiet(line, 1500, 90000);
    std::vector<pending_key> keys;
    keys.push_back(help_page(line, figures.f1_quiet));

    press(line, key_ctrl_l);
    read_for(line, 250);
    keys.push_back(help_page(line, figures.f1_after_ctrl_l));

    // The progress moves every 2 s, as a running install's does, then F1.
    int percent = 41;
    for (int64_t end = now_ns() + settings.busy_seconds * 1000 * ms_ns; now_ns() < end;) {
        write_action(line.world, "RUNNING", percent++, install_detail);
        read_for(line, 2000);
    }
    keys.push_back(help_page(line, figures.f1_busy));

    // On a quiet screen the next bytes are the periodic repaint (or a slice of it): F1 as
    // soon as they come.
    size_t quiet_from = read_until_quiet(line, 1500, 90000);
    int64_t waited_from = now_ns();
    read_line(line, now_ns() + settings.repaint_wait_seconds * 1000 * ms_ns, 0, true);
    figures.repaint_seen = line.bytes.size() > quiet_from;
    figures.repaint_wait_seconds = (now_ns() - waited_from) * 1e-9;
    if (figures.repaint_seen)
        keys.push_back(help_page(line, figures.f1_in_repaint));

    // Only the time in stage moves: the uptime advances every second.
    read_until_quiet(line, 1500, 90000);
    figures.quiet = read_quiet_line(line, settings.quiet_seconds);
    stop_console(line);

    std::vector<std::string> queries = {complete_query(0, first)};
    for (const pending_key &pending : keys)
        queries.push_back(complete_query(pending.key.offset, pending.settled));
    std::vector<std::string> answers = replay(line, "line-" + std::to_string(baud), queries, settings);
    if (answers.size() != queries.size())
        return figures;
    long frame = atol(answers[0].c_str());
    if (frame > 0) {
        figures.first_frame_bytes = frame;
        figures.first_frame_seconds = (arrival_ns(line, frame) - line.started_ns) * 1e-9;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        long complete = atol(answers[i + 1].c_str());
        if (complete < 0 || keys[i].key.at_ns == 0)
            continue;
        keys[i].result->bytes = complete - static_cast<long>(keys[i].key.offset);
        keys[i].result->seconds = std::max<int64_t>(arrival_ns(line, complete) - keys[i].key.at_ns, 0) * 1e-9;
    }
    figures.measured = frame > 0;
    return figures;
}

// ---------------------------------------------------------------------------------------
// Line mode

struct line_mode_figures {
    long first_summary = 0;
    long per_change = 0;
    quiet_figures quiet;
    bool measured = false;
};

line_mode_figures measure_line_mode(const run_settings &settings)
{
    line_mode_figures figures;
    console_line line;
    if (!start_console(line, 9600, true, settings, true))
        return figures;
    figures.first_summary = static_cast<long>(read_until_quiet(line, 1500, 30000));
    size_t before = line.bytes.size();
    write_action(line.world, "RUNNING", 41, install_detail);
    figures.per_change = static_cast<long>(read_until_quiet(line, 1500, 30000) - before);
    figures.quiet = read_quiet_line(line, settings.quiet_seconds);
    stop_console(line);
    figures.measured = figures.first_summary > 0;
    return figures;
}

// ---------------------------------------------------------------------------------------
// The report

double ratio(double value, double floor)
{
    return floor > 0 ? value / floor : 0;
}

void print_change(const char *what, const change_figures &change)
{
    printf("  %-42s %6ld B   floor %5ld B (%ld cells, %ld cursor moves)   %6.1fx   goal <= 1.5x\n", what,
           change.bytes, change.floor, change.cells, change.moves, ratio(change.bytes, change.floor));
}

// A key's time beside its floor, its own bytes at the line's rate; with a slice, the goal
// allows one slice of a repaint the key met on its way besides.
void print_key(const char *what, const key_figures &key, long floor_bytes, int bytes_per_second, long slice_bytes = 0)
{
    double floor = static_cast<double>(floor_bytes) / bytes_per_second;
    if (key.seconds < 0) {
        printf("    %-40s never complete\n", what);
        return;
    }
    printf("    %-40s %6.2f s  floor %5.2f s (%ld B)  %5.2fx", what, key.seconds, floor, floor_bytes,
           ratio(key.seconds, floor));
    double slice = static_cast<double>(slice_bytes) / bytes_per_second;
    if (slice_bytes)
        printf("  goal <= %.2f s (1.2x + one slice of %ld B)", 1.2 * floor + slice, slice_bytes);
    else
        printf("  goal <= 1.2x");
    printf("  (%ld B carried)\n", key.bytes);
}

double per_minute(long bytes, int seconds)
{
    return seconds > 0 ? bytes * 60.0 / seconds : 0;
}

void print_quiet(const char *what, const quiet_figures &quiet, int bytes_per_second)
{
    double bytes = per_minute(quiet.bytes, quiet.seconds);
    printf("    %-40s %6.0f B/min  %4.1f%% of the line  (%d s: %ld bursts, usually %ld B, largest %ld B; "
           "%.0f B/min in bursts over twice the usual)\n",
           what, bytes, 100.0 * bytes / (60.0 * bytes_per_second), quiet.seconds, quiet.bursts, quiet.usual_burst,
           quiet.largest_burst, per_minute(quiet.repaint_bytes, quiet.seconds));
}

void print_speed(const speed_figures &speed, const fast_figures &fast)
{
    int rate = speed.baud / 10;
    printf("  %d baud (%d B/s):\n", speed.baud, rate);
    if (!speed.measured) {
        printf("    no figures\n");
        return;
    }
    double frame_floor = static_cast<double>(fast.first_frame) / rate;
    printf("    %-40s %6.2f s  floor %5.2f s (%ld B)  %5.2fx  goal <= 1.2x  (%ld B to it)\n",
           "exec to the complete first frame", speed.first_frame_seconds, frame_floor, fast.first_frame,
           ratio(speed.first_frame_seconds, frame_floor), speed.first_frame_bytes);
    // The largest burst of the quiet line stands for a slice of the repaint (the whole
    // repaint when it is not sliced).
    long slice = std::max(speed.quiet.largest_burst, 1L);
    print_key("F1 on a quiet screen", speed.f1_quiet, fast.help, rate);
    print_key("F1 0.25 s after Ctrl-L", speed.f1_after_ctrl_l, fast.help, rate, slice);
    if (speed.repaint_seen)
        print_key("F1 as the periodic repaint comes", speed.f1_in_repaint, fast.help, rate, slice);
    else
        printf("    %-40s no repaint within %.0f s of quiet\n", "F1 as the periodic repaint comes",
               speed.repaint_wait_seconds);
    print_key("F1 after the progress moved every 2 s", speed.f1_busy, fast.help, rate);
    print_quiet("quiet line (only the time in stage moves)", speed.quiet, rate);
}

void write_table(const run_settings &settings, const std::vector<speed_figures> &speeds, const fast_figures &fast)
{
    std::ofstream table(settings.out_dir + "/slow-line.tsv");
    table << "baud\tf1_quiet_s\tf1_after_ctrl_l_s\tf1_in_repaint_s\tf1_busy_s\tf1_floor_s\tquiet_bytes_per_min\t"
             "line_bytes_per_min\tterm\n";
    auto seconds = [](const key_figures &key) {
        return key.seconds < 0 ? std::string("-") : std::to_string(key.seconds);
    };
    for (const speed_figures &speed : speeds) {
        if (!speed.measured)
            continue;
        int rate = speed.baud / 10;
        table << speed.baud << "\t" << seconds(speed.f1_quiet) << "\t" << seconds(speed.f1_after_ctrl_l) << "\t"
              << (speed.repaint_seen ? seconds(speed.f1_in_repaint) : "-") << "\t" << seconds(speed.f1_busy) << "\t"
              << static_cast<double>(fast.help) / rate << "\t" << per_minute(speed.quiet.bytes, speed.quiet.seconds)
              << "\t" << rate * 60 << "\t" << settings.term << "\n";
    }
}

bool parse_settings(int argc, char **argv, run_settings &settings)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        auto value = [&](std::string_view name) {
            return argument.substr(0, name.size()) == name ? argv[i] + name.size() : nullptr;
        };
        if (const char *seconds = value("--seconds=")) {
            settings.quiet_seconds = atoi(seconds);
        } else if (const char *rounds = value("--rounds=")) {
            settings.change_rounds = std::max(atoi(rounds), 1);
        } else if (const char *busy = value("--busy=")) {
            settings.busy_seconds = atoi(busy);
        } else if (const char *wait = value("--repaint-wait=")) {
            settings.repaint_wait_seconds = atoi(wait);
        } else if (const char *term = value("--term=")) {
            settings.term = term;
        } else if (const char *out = value("--out=")) {
            settings.out_dir = out;
        } else if (const char *speeds = value("--speeds=")) {
            settings.speeds.clear();
            for (const char *speed = speeds; *speed; speed += strcspn(speed, ","), speed += *speed == ',') {
                if (termios_speed(atoi(speed)) == B0) {
                    fprintf(stderr, "%s: no line speed %d (1200, 2400, 4800, 9600, 19200, 57600 or 115200)\n", argv[0],
                            atoi(speed));
                    return false;
                }
                settings.speeds.push_back(atoi(speed));
            }
        } else if (argument == "--quick") {
            settings.quiet_seconds = 5;
            settings.busy_seconds = 4;
            settings.repaint_wait_seconds = 5;
            settings.change_rounds = 1;
            settings.speeds = {9600};
        } else {
            fprintf(stderr, "usage: %s [--seconds=90] [--busy=20] [--repaint-wait=90] [--rounds=2] "
                            "[--speeds=9600,19200,115200] "
                            "[--term=vt220] [--out=DIR] [--quick]\n", argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    run_settings settings;
    if (!parse_settings(argc, argv, settings))
        return 2;
    fs::create_directories(settings.out_dir);
    signal(SIGPIPE, SIG_IGN);

    // The lines run at once, each on its own console and world: a full run takes about
    // as long as the slowest of them.
    fast_figures fast;
    line_mode_figures plain;
    std::vector<speed_figures> speeds(settings.speeds.size());
    std::vector<std::thread> runs;
    runs.reserve(settings.speeds.size() + 2);
    runs.emplace_back([&] { fast = measure_fast_line(settings); });
    runs.emplace_back([&] { plain = measure_line_mode(settings); });
    for (size_t i = 0; i < settings.speeds.size(); ++i)
        runs.emplace_back([&, i] { speeds[i] = measure_speed(settings.speeds[i], settings); });
    for (std::thread &run : runs)
        run.join();

    printf("the console on a slow line, 80x24, TERM=%s\n", settings.term.c_str());
    if (!fast.measured) {
        printf("  fast line: no figures\n");
        return 1;
    }
    printf("  bytes per change (fast line; floor: the least update between the two screens):\n");
    print_change("one row, progress 40 % -> 41 %", fast.one_row);
    print_change("several rows, RUNNING -> DEGRADED + detail", fast.state);
    print_change("the time in stage, one second later", fast.time);
    printf("  first frame: %ld B to complete, %ld B written before the console fell silent\n", fast.first_frame,
           fast.first_frame_total);
    printf("  help page (F1): %ld B to complete; Ctrl-L: %ld B\n", fast.help, fast.ctrl_l);
    bool all = true;
    for (const speed_figures &speed : speeds) {
        print_speed(speed, fast);
        all = all && speed.measured;
    }
    printf("  line mode (--plain) at 9600 baud:\n");
    if (plain.measured) {
        printf("    %-40s %6ld B\n    %-40s %6ld B\n", "first summary", plain.first_summary,
               "summary after a change (progress 40 % -> 41 %)", plain.per_change);
        print_quiet("quiet line (only the time in stage moves)", plain.quiet, 960);
    } else {
        printf("    no figures\n");
    }
    write_table(settings, speeds, fast);
    printf("  table for the picture: %s/slow-line.tsv\n", settings.out_dir.c_str());
    return all && plain.measured ? 0 : 1;
}

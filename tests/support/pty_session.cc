#include "pty_session.h"

#include <algorithm>

#include "file_text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sstream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

// The clamp matters because the result goes to poll, which takes a negative timeout as no limit at
// all.
int remaining_ms(steady::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Counts matches that do not overlap: "aa" is found twice in "aaaa". needle must not be empty,
// since the search moves on by its length.
size_t count_of(std::string_view text, std::string_view needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

bool hold_terminal_output(const std::string &device, bool held)
{
    // O_NOCTTY keeps the device from becoming the test's own controlling terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = tcflow(fd, held ? TCOOFF : TCOON) == 0;
    close(fd);
    return done;
}

pty_session::pty_session(const std::vector<std::string> &argv, bool controlling_terminal)
{
    process_.start(argv, {}, {}, &master_, controlling_terminal);
}

pty_session::~pty_session()
{
    process_.end();
    if (master_ >= 0)
        close(master_);
}

bool pty_session::read_some(int timeout_ms)
{
    if (closed_)
        return false;
    struct pollfd terminal = {master_, POLLIN, 0};
    // A timeout and an interrupted poll both return false with closed_ unchanged, so callers look
    // at closed_ to tell silence from the end.
    if (poll(&terminal, 1, timeout_ms) <= 0)
        return false;
    char buffer[4096];
    ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) {
        // Every process on the terminal has closed it (EIO): nothing more will come.
        closed_ = true;
        return false;
    }
    output_.append(buffer, static_cast<size_t>(count));
    return true;
}

bool pty_session::wait_for(std::string_view needle, int timeout_ms, size_t count)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    // Counts over the whole output each time, so a needle split between two reads is found, and
    // matches from before this call count too.
    while (count_of(output_, needle) < count) {
        if (closed_ || remaining_ms(deadline) == 0)
            return false;
        read_some(remaining_ms(deadline));
    }
    return true;
}

void pty_session::drain(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && remaining_ms(deadline) > 0)
        read_some(remaining_ms(deadline));
}

void pty_session::read_slowly(int bytes_per_second, int timeout_ms)
{
    constexpr int piece_ms = 50;
    size_t piece = static_cast<size_t>(std::max(1, bytes_per_second * piece_ms / 1000));
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && remaining_ms(deadline) > 0) {
        struct pollfd terminal = {master_, POLLIN, 0};
        if (poll(&terminal, 1, std::min(piece_ms, remaining_ms(deadline))) > 0) {
            char buffer[64];
            ssize_t count = read(master_, buffer, std::min(piece, sizeof buffer));
            if (count <= 0) {
                closed_ = true;
                return;
            }
            output_.append(buffer, static_cast<size_t>(count));
        }
        usleep(piece_ms * 1000);
    }
}

void pty_session::type(std::string_view text)
{
    // A write may take only part of the text; the rest is sent in the next turn.
    while (!text.empty()) {
        ssize_t written = write(master_, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

std::string pty_session::terminal_name() const
{
    char name[128] = "";
    return master_ >= 0 && ptsname_r(master_, name, sizeof name) == 0 ? name : "";
}

void pty_session::hang_up()
{
    if (master_ >= 0)
        close(master_);
    // Reset so that the destructor does not close the same number again, which might by then
    // belong to another file.
    master_ = -1;
    closed_ = true;
}

long pty_session::cpu_ticks() const
{
    std::string stat = read_file("/proc/" + std::to_string(process_.pid()) + "/stat");
    // The fields after the command name, which ends with the last ')': the state is
    // field 3, user and system time are fields 14 and 15.
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(at + 1));
    std::string state;
    long value = 0, user = -1, system = -1;
    fields >> state;
    // Starts at 4 because the state, field 3, is already read. User 12 and system 3 give 15; a
    // line that breaks off early leaves a -1 in place and the result is -1.
    for (int field = 4; field <= 15 && fields >> value; ++field) {
        if (field == 14)
            user = value;
        if (field == 15)
            system = value;
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

long pty_session::cpu_ticks_over(int timeout_ms)
{
    long before = cpu_ticks();
    drain(timeout_ms);
    return cpu_ticks() - before;
}

bool pty_session::wait_for_echo_off(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        termios settings{};
        // On Linux the master end reports the settings of the program's side, so its change of
        // echo shows up here.
        if (tcgetattr(master_, &settings) == 0 && !(settings.c_lflag & ECHO))
            return true;
        if (remaining_ms(deadline) == 0)
            return false;
        drain(10);
    }
}

int pty_session::wait_exit(int timeout_ms)
{
    // The false leaves a program that is still running at the deadline alive, so the test can go
    // on with it; the destructor ends it.
    int status = process_.wait_exit(timeout_ms, false, [this](int ms) {
        if (!read_some(ms))
            usleep(10000);  // the terminal is closed but the process not yet reaped
    });
    if (process_.ended()) {
        // Collects what was written just before the end. The 50 ms limit stops the loop when
        // another process still holds the terminal open and is silent.
        while (read_some(50)) {
        }
    }
    return status;
}

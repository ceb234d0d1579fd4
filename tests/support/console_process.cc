#include "console_process.h"

#include "file_text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

long status_field_kib(const std::string &status, const std::string &field)
{
    size_t at = status.find(field + ":");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + field.size() + 1, nullptr, 10);
}

}  // namespace

console_process::console_process(const std::vector<std::string> &argv,
                                 const std::map<std::string, std::string> &extra_env)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        // Only the three standard descriptors reach the console, so that its count is its own.
        close_range(3, ~0u, 0);
        for (const auto &[name, value] : extra_env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(126);
    }
    close(ends[1]);
    output_fd_ = ends[0];
    drain_ = std::thread([this] {
        char buffer[65536];
        ssize_t count;
        while ((count = read(output_fd_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0)
                output_.append(buffer, static_cast<size_t>(count));
        }
    });
}

console_process::~console_process()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable())
        drain_.join();
    if (output_fd_ >= 0)
        close(output_fd_);
}

bool console_process::wait_stopped(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (done == pid_) {
            if (WIFSTOPPED(status))
                return true;
            reaped_ = true;
            return false;
        }
        usleep(200);
    }
    return false;
}

void console_process::resume()
{
    kill(pid_, SIGCONT);
}

int console_process::wait_exit(int timeout_ms)
{
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        if (steady::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            drain_.join();
            return -1;
        }
        usleep(1000);
    }
    reaped_ = true;
    drain_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

process_sample console_process::sample() const
{
    std::string proc = "/proc/" + std::to_string(pid_);
    process_sample sample = {0, -1, -1, -1};
    if (DIR *fds = opendir((proc + "/fd").c_str())) {
        while (struct dirent *entry = readdir(fds)) {
            if (entry->d_name[0] != '.')
                ++sample.descriptors;
        }
        closedir(fds);
    }
    std::string status = read_file(proc + "/status");
    sample.rss_kib = status_field_kib(status, "VmRSS");
    sample.peak_rss_kib = status_field_kib(status, "VmHWM");
    std::string io = read_file(proc + "/io");
    size_t at = io.find("rchar:");
    if (at != std::string::npos)
        sample.bytes_read = std::strtoll(io.c_str() + at + 6, nullptr, 10);
    return sample;
}

std::map<std::string, std::string> fast_clock(unsigned long passes, unsigned long stop_every)
{
    return {{"LD_PRELOAD", ONDRELA_FAST_CLOCK_PATH},
            {"ONDRELA_FAST_CLOCK_PASSES", std::to_string(passes)},
            {"ONDRELA_FAST_CLOCK_STOP_EVERY", std::to_string(stop_every)}};
}

std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
}

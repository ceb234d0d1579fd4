// Exec-to-exit time of one discovery packet send: ondrela-udp-send beside socat doing
// the same send (same file, same loopback destination, source port 301), measured in
// one run inside a private network namespace. Prints both figures and their ratio.
//
// Usage (as root): udp_send_bench [repetitions [packet-bytes]]

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "private_network.h"

namespace {

constexpr unsigned receiver_port = 4012;
constexpr int warm_up_runs = 20;
constexpr int arrival_wait_ms = 1000;

struct sender_command {
    const char *label;
    std::vector<std::string> argv;
    std::vector<double> microseconds;
};

int open_receiver()
{
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(receiver_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Takes the one datagram a send must have produced; 1 when it came whole from port 301.
int receive_one(int sock, std::size_t length)
{
    pollfd wait{sock, POLLIN, 0};
    if (poll(&wait, 1, arrival_wait_ms) != 1) {
        return 0;
    }
    static char buffer[65536];
    sockaddr_in source{};
    socklen_t source_length = sizeof source;
    ssize_t count = recvfrom(sock, buffer, sizeof buffer, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&source), &source_length);
    return count == static_cast<ssize_t>(length) && ntohs(source.sin_port) == 301;
}

double now_microseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// fork, exec and wait for one send; returns its duration, or a negative value when the
// command failed.
double time_one_send(const sender_command &command)
{
    std::vector<char *> argv;
    for (const std::string &argument : command.argv) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    double start = now_microseconds();
    pid_t child = fork();
    if (child == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) {
            dup2(null_input, STDIN_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    double elapsed = now_microseconds() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double value : values) {
        sum += value;
    }
    return sum / values.size();
}

int write_packet(const std::string &path, std::size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 131);
    }
    int written = std::fwrite(bytes.data(), 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// One timed, checked send; returns 1 when it ran and delivered.
int measure(sender_command &command, int receiver, std::size_t size, int keep)
{
    double elapsed = time_one_send(command);
    if (elapsed < 0 || !receive_one(receiver, size)) {
        std::fprintf(stderr, "%s: a send failed or delivered nothing\n", command.label);
        return 0;
    }
    if (keep) {
        command.microseconds.push_back(elapsed);
    }
    return 1;
}

void report(const sender_command &command)
{
    const std::vector<double> &times = command.microseconds;
    std::printf("%-18s median %8.1f us  mean %8.1f us  min %8.1f us  (%zu runs)\n", command.label,
                median(times), mean(times), *std::min_element(times.begin(), times.end()),
                times.size());
}

} // namespace

int main(int argc, char **argv)
{
    int repetitions = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    if (repetitions < 1 || size < 1 || size > 65507) {
        std::fprintf(stderr, "usage: %s [repetitions [packet-bytes]]\n", argv[0]);
        return 2;
    }
    // A namespace of our own: the sends stay on its loopback and port 301 is free.
    private_network network;
    std::string error;
    if (!enter_private_network(network, "127.0.0.1 localhost\n", error)) {
        std::fprintf(stderr, "cannot set up a private network namespace (root needed): %s\n", error.c_str());
        return 1;
    }
    int receiver = open_receiver();
    if (receiver < 0) {
        std::perror("receiver");
        return 1;
    }
    char dir[] = "/tmp/udp-send-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string packet = std::string(dir) + "/packet";
    if (!write_packet(packet, size)) {
        std::perror("packet file");
        return 1;
    }
    const char *socat = std::getenv("SOCAT") ? std::getenv("SOCAT") : "socat";
    std::string port = std::to_string(receiver_port);
    sender_command ours{"ondrela-udp-send", {ONDRELA_UDP_SEND_PATH, packet, "127.0.0.1", port}, {}};
    sender_command baseline{
        "socat",
        {socat, "-u", "OPEN:" + packet, "UDP-SENDTO:127.0.0.1:" + port + ",sourceport=301"},
        {}};
    if (size > 8192) {
        // socat writes one datagram per 8192-byte block unless told a larger block.
        baseline.argv.insert(baseline.argv.begin() + 1, "-b" + std::to_string(size));
    }

    int ok = 1;
    // Alternate the two so drift in machine load falls on both alike.
    for (int run = 0; ok && run < warm_up_runs + repetitions; ++run) {
        int keep = run >= warm_up_runs;
        ok = measure(ours, receiver, size, keep) && measure(baseline, receiver, size, keep);
    }
    unlink(packet.c_str());
    rmdir(dir);
    close(receiver);
    if (!ok) {
        return 1;
    }
    std::printf("one send of %zu bytes to 127.0.0.1:%s, fork+exec+wait:\n", size, port.c_str());
    report(ours);
    report(baseline);
    std::printf("ratio ondrela-udp-send / socat: median %.3f  mean %.3f  (target at most 0.5)\n",
                median(ours.microseconds) / median(baseline.microseconds),
                mean(ours.microseconds) / mean(baseline.microseconds));
    return 0;
}

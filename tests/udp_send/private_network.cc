/*
 * Moves the calling process into network and mount namespaces of its own and later back again. The
 * way in writes the name-service files, saves descriptors of the current namespaces, unshares,
 * binds the files over /etc and brings loopback up. What has to be undone is recorded in the
 * caller's structure as it happens, so the way back also cleans up after an entry that failed
 * halfway.
 */
#include "private_network.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string errno_text(const char *step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

int write_file(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return 0;
    }
    int written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered text may reach the kernel only at fclose, so a sysctl that refuses the value shows
    // up in its result. The close stands first in the test so that it also happens after a short
    // write.
    return std::fclose(file) == 0 && written;
}

int bring_loopback_up()
{
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        return 0;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that writing them back adds IFF_UP and keeps the
    // others.
    int done = ioctl(sock, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    done = done && ioctl(sock, SIOCSIFFLAGS, &request) == 0;
    close(sock);
    return done;
}

int bind_over(const std::string &source, const char *target)
{
    return mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

} // namespace

int enter_private_network(private_network &network, const std::string &hosts_text,
                          std::string &error)
{
    char scratch[] = "/tmp/udp-send-net.XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        error = errno_text("mkdtemp");
        return 0;
    }
    network.scratch_dir = scratch;
    std::string hosts = network.scratch_dir + "/hosts";
    std::string nsswitch = network.scratch_dir + "/nsswitch.conf";
    // Files only: an unknown name must fail at once, not wait for a name server.
    if (!write_file(hosts, hosts_text) || !write_file(nsswitch, "hosts: files\n")) {
        error = errno_text("write name-service files");
        return 0;
    }
    // These must be opened before unshare; afterwards /proc/self/ns names the new namespaces and
    // no longer the old ones.
    network.saved_network = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    network.saved_mounts = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (network.saved_network < 0 || network.saved_mounts < 0) {
        error = errno_text("open /proc/self/ns");
        return 0;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        error = errno_text("unshare");
        return 0;
    }
    // Keep the bind mounts below out of the namespace we came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = errno_text("make mounts private");
        return 0;
    }
    if (!bind_over(hosts, "/etc/hosts") || !bind_over(nsswitch, "/etc/nsswitch.conf")) {
        error = errno_text("bind name-service files");
        return 0;
    }
    if (!bring_loopback_up()) {
        error = errno_text("bring lo up");
        return 0;
    }
    return 1;
}

void leave_private_network(private_network &network)
{
    if (network.saved_mounts >= 0) {
        setns(network.saved_mounts, CLONE_NEWNS);
        close(network.saved_mounts);
        network.saved_mounts = -1;
    }
    if (network.saved_network >= 0) {
        setns(network.saved_network, CLONE_NEWNET);
        close(network.saved_network);
        network.saved_network = -1;
    }
    if (!network.scratch_dir.empty()) {
        unlink((network.scratch_dir + "/hosts").c_str());
        unlink((network.scratch_dir + "/nsswitch.conf").c_str());
        rmdir(network.scratch_dir.c_str());
        network.scratch_dir.clear();
    }
}

int write_sysctl(const char *path, const char *value)
{
    return write_file(path, value);
}

// A file that does not start with a number gives -1 as well, so a sysctl whose value is -1 cannot
// be told from a failure.
long read_sysctl(const char *path)
{
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        return -1;
    }
    long value = -1;
    if (std::fscanf(file, "%ld", &value) != 1) {
        value = -1;
    }
    std::fclose(file);
    return value;
}

/*
 * Opens one UDP socket for each address family on the loopback addresses and gathers the datagrams
 * that reach them. Collecting polls both sockets together and reads whichever is ready, until a
 * wait passes without an arrival. A socket belongs to the network namespace in which it was
 * created, so the receiver has to be opened after the caller has entered the namespace under test.
 */
#include "datagram_receiver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Larger than any UDP payload, so a datagram is never cut.
constexpr std::size_t receive_buffer_size = 65536;

int bind_loopback(int family, unsigned port)
{
    int sock = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return -1;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto *ipv4 = reinterpret_cast<sockaddr_in *>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *ipv4;
    } else {
        int only = 1;
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        ipv6->sin6_addr = in6addr_loopback;
        length = sizeof *ipv6;
    }
    if (bind(sock, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        // close may change errno, and open_receiver still needs the reason bind failed.
        int saved = errno;
        close(sock);
        errno = saved;
        return -1;
    }
    return sock;
}

// A failed read leaves family 0, which tells it apart from an empty datagram: that one has no
// bytes but does have a family.
received_datagram read_datagram(int sock)
{
    received_datagram datagram;
    std::string buffer(receive_buffer_size, '\0');
    sockaddr_storage source{};
    socklen_t source_length = sizeof source;
    // MSG_DONTWAIT returns at once even if the datagram that poll announced is gone, so the read
    // cannot block.
    ssize_t count = recvfrom(sock, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&source), &source_length);
    if (count < 0) {
        return datagram;
    }
    buffer.resize(static_cast<std::size_t>(count));
    datagram.bytes = std::move(buffer);
    datagram.family = source.ss_family;
    if (source.ss_family == AF_INET) {
        datagram.source_port = ntohs(reinterpret_cast<sockaddr_in *>(&source)->sin_port);
    } else if (source.ss_family == AF_INET6) {
        datagram.source_port = ntohs(reinterpret_cast<sockaddr_in6 *>(&source)->sin6_port);
    }
    return datagram;
}

} // namespace

int open_receiver(datagram_receiver &receiver, unsigned port, std::string &error)
{
    receiver.ipv4_socket = bind_loopback(AF_INET, port);
    if (receiver.ipv4_socket < 0) {
        error = std::string("bind 127.0.0.1: ") + std::strerror(errno);
        return 0;
    }
    receiver.ipv6_socket = bind_loopback(AF_INET6, port);
    // The IPv4 socket stays open in the receiver here; close_receiver copes with such a half-open
    // pair by skipping a descriptor of -1.
    if (receiver.ipv6_socket < 0) {
        error = std::string("bind ::1: ") + std::strerror(errno);
        return 0;
    }
    return 1;
}

void close_receiver(datagram_receiver &receiver)
{
    for (int *sock : {&receiver.ipv4_socket, &receiver.ipv6_socket}) {
        if (*sock >= 0) {
            close(*sock);
            *sock = -1;
        }
    }
}

std::vector<received_datagram> collect_datagrams(const datagram_receiver &receiver,
                                                 int first_wait_ms, int quiet_ms)
{
    std::vector<received_datagram> datagrams;
    int wait_ms = first_wait_ms;
    for (;;) {
        pollfd waits[2] = {{receiver.ipv4_socket, POLLIN, 0}, {receiver.ipv6_socket, POLLIN, 0}};
        int ready = poll(waits, 2, wait_ms);
        if (ready <= 0) {
            return datagrams;
        }
        // Each ready socket gives up one datagram a round; others still queued make the next poll
        // return at once.
        for (const pollfd &wait : waits) {
            if (wait.revents & POLLIN) {
                datagrams.push_back(read_datagram(wait.fd));
            }
        }
        // From the first arrival on the quiet time applies: with 2000 and 200, a single datagram
        // at 5 ms ends the collection at about 205 ms.
        wait_ms = quiet_ms;
    }
}

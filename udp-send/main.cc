// ondrela-udp-send: sends one prepared discovery packet, read whole from a file, as a
// single UDP datagram from source port 301 to the endpoint named on the command line.
//
// The program links against the C library alone (no C++ runtime): it is built without
// exceptions and RTTI and uses only header-only parts of the C++ library.
//
// It is started as root, and binding port 301 is the one thing it needs root for: from
// its first step it holds CAP_NET_BIND_SERVICE alone, and nothing after its last bind.

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "capabilities.h"
#include "sender_handles.h"

namespace {

// The discovery service expects datagrams from this privileged port.
constexpr unsigned short discovery_source_port = 301;
// The largest payload of one IPv4 UDP datagram; the buffer holds one byte more so that
// a longer file shows up in the byte count.
constexpr std::size_t max_packet_size = 65507;
constexpr std::size_t packet_buffer_size = max_packet_size + 1;

// Whether the port text is a whole decimal number from 1 to 65535. Leading blanks and
// a sign pass, as strtol takes them; the resolver later gets the text itself.
int is_acceptable_port(const char *text)
{
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    return errno == 0 && end != nullptr && *end == '\0' && value >= 1 && value <= 65535;
}

// Prints why the packet cannot be sent as it is; returns 0, the byte count of no packet.
std::size_t refuse_packet_size()
{
    std::fputs("invalid discovery packet size\n", stderr);
    return 0;
}

// Reads the packet file whole into `packet`; returns the byte count, or 0 after
// printing why there is nothing that may be sent. Only a regular file is read: a FIFO
// that no one writes, a terminal or a device would hold the sender (and the stage that
// waits for it) for ever, or hand it bytes that no one prepared. Opening without
// blocking lets the descriptor itself be asked what it is; nothing is read before.
std::size_t read_packet(const char *path, char (&packet)[packet_buffer_size])
{
    unique_fd file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (file.get() < 0 || fstat(file.get(), &status) != 0) {
        std::perror("unable to open discovery packet");
        return 0;
    }
    // A directory keeps the answer it always had: its read fails, and the size is wrong.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        std::fputs("unable to open discovery packet: not a regular file\n", stderr);
        return 0;
    }
    // One read takes a local file whole; the loop keeps fread's meaning (up to the
    // buffer's size or the end of the file) where a read returns less.
    std::size_t count = 0;
    while (count < sizeof packet) {
        ssize_t got = read(file.get(), packet + count, sizeof packet - count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return refuse_packet_size();
        }
        if (got == 0) {
            break;
        }
        count += static_cast<std::size_t>(got);
    }
    if (count < 1 || count > max_packet_size) {
        return refuse_packet_size();
    }
    return count;
}

// Resolves host and port for datagrams of any address family into `list`; returns 1,
// or 0 after printing the resolver's reason.
int resolve_endpoint(const char *host, const char *port, unique_addrinfo &list)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    int result = getaddrinfo(host, port, &hints, &found);
    if (result != 0) {
        std::fprintf(stderr, "unable to resolve discovery endpoint: %s\n", gai_strerror(result));
        return 0;
    }
    list.reset(found);
    return 1;
}

// Fills `source` with the wildcard address and the discovery source port of `family`;
// returns its length, or 0 for a family the packet is never sent over.
socklen_t fill_source_address(int family, sockaddr_storage &source)
{
    source = {};
    if (family == AF_INET) {
        auto *ipv4 = reinterpret_cast<sockaddr_in *>(&source);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(discovery_source_port);
        ipv4->sin_addr.s_addr = htonl(INADDR_ANY);
        return sizeof *ipv4;
    }
    if (family == AF_INET6) {
        auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&source);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(discovery_source_port);
        ipv6->sin6_addr = in6addr_any;
        return sizeof *ipv6;
    }
    return 0;
}

// Whether the packet is ever sent over this family.
int is_sending_family(int family)
{
    return family == AF_INET || family == AF_INET6;
}

// Whether an address after this one may still need a bind of port 301.
int later_address_binds(const addrinfo &address)
{
    for (const addrinfo *later = address.ai_next; later != nullptr; later = later->ai_next) {
        if (is_sending_family(later->ai_family)) {
            return 1;
        }
    }
    return 0;
}

// A socket of the address's kind bound to `source`; -1 with the failing step's errno in
// `error`.
int open_bound_socket(const addrinfo &address, const sockaddr_storage &source,
                      socklen_t source_length, int &error)
{
    unique_fd sock(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (sock.get() < 0) {
        error = errno;
        return -1;
    }
    if (bind(sock.get(), reinterpret_cast<const sockaddr *>(&source), source_length) != 0) {
        error = errno;
        return -1;
    }
    return sock.release();
}

// Sends the whole packet over a bound socket: returns 1 when it all left, else 0 with
// the reason in `error`.
int send_datagram(int sock, const addrinfo &address, const char *packet, std::size_t length,
                  int &error)
{
    ssize_t sent = sendto(sock, packet, length, 0, address.ai_addr, address.ai_addrlen);
    if (sent >= 0 && static_cast<std::size_t>(sent) == length) {
        return 1;
    }
    // A short count sets no errno; it is still no delivery, so give it a reason.
    error = sent < 0 ? errno : EMSGSIZE;
    return 0;
}

// Sends the packet to the first resolved address that takes it, in the resolver's
// order; returns the exit status. When every attempt failed, the last reason is shown.
int send_packet(const addrinfo *list, const char *packet, std::size_t length)
{
    int recorded_error = 0;
    for (const addrinfo *address = list; address != nullptr; address = address->ai_next) {
        sockaddr_storage source;
        socklen_t source_length = fill_source_address(address->ai_family, source);
        if (source_length == 0) {
            continue;
        }
        unique_fd sock(open_bound_socket(*address, source, source_length, recorded_error));
        int last_bind = !later_address_binds(*address);
        // After the last address's bind none is left: the one privilege goes before a
        // byte of the packet leaves.
        if (last_bind && !drop_every_capability()) {
            std::perror("unable to drop capabilities");
            return 1;
        }
        if (sock.get() < 0) {
            continue;
        }
        if (send_datagram(sock.get(), *address, packet, length, recorded_error)) {
            // Sent before a later address needed its bind: the privilege kept for that
            // one goes now. Only the exit follows, so the status stays the send's.
            if (!last_bind) {
                (void)drop_every_capability();
            }
            return 0;
        }
    }
    if (recorded_error != 0) {
        errno = recorded_error;
        std::perror("unable to send discovery packet");
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!keep_only_bind_capability()) {
        std::perror("unable to drop capabilities");
        return 1;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s packet host port\n", argc > 0 ? argv[0] : "ondrela-udp-send");
        return 1;
    }
    const char *packet_path = argv[1];
    const char *host = argv[2];
    const char *port = argv[3];

    if (!is_acceptable_port(port)) {
        std::fprintf(stderr, "invalid destination port: %s\n", port);
        return 1;
    }
    char packet[packet_buffer_size];
    std::size_t length = read_packet(packet_path, packet);
    if (length == 0) {
        return 1;
    }
    unique_addrinfo endpoint;
    if (!resolve_endpoint(host, port, endpoint)) {
        return 1;
    }
    return send_packet(endpoint.get(), packet, length);
}

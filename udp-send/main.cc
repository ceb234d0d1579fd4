// ondrela-udp-send: sends one prepared discovery packet, read whole from a file, as a
// single UDP datagram from source port 301 to the endpoint named on the command line.
//
// The program links against the C library alone (no C++ runtime): it is built without
// exceptions and RTTI and uses only header-only parts of the C++ library.

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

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

// Reads the packet file whole into `packet`; returns the byte count, or 0 after
// printing why there is nothing that may be sent.
std::size_t read_packet(const char *path, char (&packet)[packet_buffer_size])
{
    unique_file file(std::fopen(path, "rb"));
    if (!file) {
        std::perror("unable to open discovery packet");
        return 0;
    }
    std::size_t count = std::fread(packet, 1, sizeof packet, file.get());
    if (std::ferror(file.get()) || count < 1 || count > max_packet_size) {
        std::fputs("invalid discovery packet size\n", stderr);
        return 0;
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

// One attempt at one resolved address: returns 1 when the whole datagram left, else 0
// with the failing step's errno in `error`.
int send_to_address(const addrinfo &address, const sockaddr_storage &source,
                    socklen_t source_length, const char *packet, std::size_t length, int &error)
{
    unique_socket sock(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (sock.get() < 0) {
        error = errno;
        return 0;
    }
    if (bind(sock.get(), reinterpret_cast<const sockaddr *>(&source), source_length) != 0) {
        error = errno;
        return 0;
    }
    ssize_t sent = sendto(sock.get(), packet, length, 0, address.ai_addr, address.ai_addrlen);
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
        if (send_to_address(*address, source, source_length, packet, length, recorded_error)) {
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

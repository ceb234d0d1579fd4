// Receivers on the IPv4 and IPv6 loopback addresses of one port: they collect every
// datagram that arrives, with its family and source port, using bounded waits only.
#pragma once

#include <string>
#include <vector>

struct received_datagram {
    int family = 0;
    unsigned source_port = 0;
    std::string bytes;
};

struct datagram_receiver {
    int ipv4_socket = -1;
    int ipv6_socket = -1;
};

// Binds 127.0.0.1:port and [::1]:port; returns 1, or 0 with a reason in `error`.
int open_receiver(datagram_receiver &receiver, unsigned port, std::string &error);

void close_receiver(datagram_receiver &receiver);

// Collects what arrives: waits up to `first_wait_ms` for a first datagram, then keeps
// reading while more arrive within `quiet_ms` of each other.
std::vector<received_datagram> collect_datagrams(const datagram_receiver &receiver,
                                                 int first_wait_ms, int quiet_ms);

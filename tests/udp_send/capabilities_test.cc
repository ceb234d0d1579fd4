// What ondrela-udp-send holds while it works: the real binary runs under ptrace in a
// private network namespace, and at each openat, bind and sendto and at its exit the test
// reads the sender's capability sets from /proc/PID/status. The sender has no hook for
// this; it is watched from outside.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "datagram_receiver.h"
#include "private_network.h"
#include "sender_process.h"

namespace {

constexpr unsigned receiver_port = 4011;
constexpr int run_timeout_ms = 20000;
constexpr int arrival_wait_ms = 2000;
constexpr int quiet_wait_ms = 200;
constexpr const char *program_name = "ondrela-udp-send";
constexpr const char *hosts_text = "::1 sender-dual.test\n"
                                   "127.0.0.1 sender-dual.test\n";

constexpr unsigned long long no_capability = 0;
constexpr unsigned long long bind_only = 1ull << CAP_NET_BIND_SERVICE;

std::string hex(unsigned long long set)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", set);
    return text;
}

// What the sender may hold at one moment: its permitted and effective sets, and
// whether the bounding set must be empty too.
struct expected_hold {
    unsigned long long capabilities;
    bool bounding_empty;
};

void expect_holds(const traced_moment &moment, expected_hold expected)
{
    std::string where = moment.call;
    if (!moment.path.empty()) {
        where.append(" ").append(moment.path);
    }
    if (moment.family != 0) {
        where.append(" family ").append(std::to_string(moment.family));
    }
    EXPECT_EQ(hex(moment.held.permitted), hex(expected.capabilities)) << "permitted at " << where;
    EXPECT_EQ(hex(moment.held.effective), hex(expected.capabilities)) << "effective at " << where;
    EXPECT_EQ(hex(moment.held.inheritable), hex(no_capability)) << "inheritable at " << where;
    EXPECT_EQ(hex(moment.held.ambient), hex(no_capability)) << "ambient at " << where;
    if (expected.bounding_empty) {
        EXPECT_EQ(hex(moment.held.bounding), hex(no_capability)) << "bounding at " << where;
    }
    EXPECT_EQ(moment.held.no_new_privs, 1) << "no_new_privs at " << where;
}

class udp_send_capabilities : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for network namespaces, port 301 and ptrace";
        }
        std::string error;
        ASSERT_TRUE(enter_private_network(network_, hosts_text, error)) << error;
        ASSERT_TRUE(open_receiver(receiver_, receiver_port, error)) << error;
        char dir[] = "/tmp/udp-send-caps.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        packet_dir_ = dir;
        ASSERT_EQ(chmod(dir, 0755), 0);
        packet_path_ = packet_dir_ + "/packet";
        FILE *file = std::fopen(packet_path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(packet_.data(), 1, packet_.size(), file), packet_.size());
        std::fclose(file);
        ASSERT_EQ(chmod(packet_path_.c_str(), 0644), 0);
    }

    void TearDown() override
    {
        for (int sock : held_sockets_) {
            close(sock);
        }
        close_receiver(receiver_);
        leave_private_network(network_);
        if (!packet_path_.empty()) {
            unlink(packet_path_.c_str());
        }
        if (!packet_dir_.empty()) {
            rmdir(packet_dir_.c_str());
        }
    }

    // Another socket owns [::]:301 (IPv6 only), so the sender's IPv6 bind fails.
    void hold_ipv6_source_port()
    {
        int sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        held_sockets_.push_back(sock);
        int only = 1;
        ASSERT_EQ(setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only), 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(301);
        address.sin6_addr = in6addr_any;
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0)
            << std::strerror(errno);
    }

    // Runs the traced sender to `host`; returns the moments of the sender's own work:
    // the openat of the packet file, its binds and sends of IPv4 and IPv6, its exit.
    std::vector<traced_moment> run(const char *host, sender_rights rights, int expected_status,
                                   const std::string &expected_error)
    {
        std::vector<traced_moment> moments;
        sender_result result = run_traced_sender(ONDRELA_UDP_SEND_PATH, program_name,
                                                 {packet_path_, host, "4011"}, rights,
                                                 run_timeout_ms, moments);
        EXPECT_EQ(result.failure, "");
        EXPECT_EQ(result.exit_status, expected_status);
        EXPECT_EQ(result.standard_error, expected_error);
        EXPECT_EQ(result.standard_output, "");
        // Before main the loader opens the libraries with every capability the exec
        // gave; the sender's own work starts with the packet file.
        std::size_t first = 0;
        while (first < moments.size() && moments[first].path != packet_path_) {
            ++first;
        }
        EXPECT_LT(first, moments.size()) << "the packet file was never opened";
        std::vector<traced_moment> own;
        for (std::size_t i = first; i < moments.size(); ++i) {
            const traced_moment &moment = moments[i];
            // The resolver opens its files and asks the kernel's routing socket (netlink)
            // for the host's addresses; those calls are its own, not the datagram's.
            bool own_call = i == first || moment.call == "exit" ||
                            ((moment.call == "bind" || moment.call == "sendto") &&
                             (moment.family == AF_INET || moment.family == AF_INET6));
            if (own_call) {
                own.push_back(moment);
            }
        }
        return own;
    }

    // The calls seen, as "openat bind:10 sendto:10 exit", for a readable comparison.
    static std::string sequence(const std::vector<traced_moment> &moments)
    {
        std::string text;
        for (const traced_moment &moment : moments) {
            if (!text.empty()) {
                text.push_back(' ');
            }
            text.append(moment.call);
            if (moment.family != 0) {
                text.push_back(':');
                text.append(std::to_string(moment.family));
            }
        }
        return text;
    }

    void expect_one_datagram(int family)
    {
        std::vector<received_datagram> datagrams = collect_datagrams(receiver_, arrival_wait_ms, quiet_wait_ms);
        ASSERT_EQ(datagrams.size(), 1u);
        EXPECT_EQ(datagrams[0].family, family);
        EXPECT_EQ(datagrams[0].source_port, 301u);
        EXPECT_TRUE(datagrams[0].bytes == packet_);
    }

    private_network network_;
    datagram_receiver receiver_;
    std::vector<int> held_sockets_;
    std::string packet_dir_;
    std::string packet_path_;
    std::string packet_ = std::string(1500, 'p');
};

const std::string v4 = std::to_string(AF_INET);
const std::string v6 = std::to_string(AF_INET6);

// A send that succeeds: the calls the sender makes, and how many of them, from the first,
// still hold the bind privilege; every later one holds nothing. Only root with CAP_SETPCAP
// can empty its bounding set; without it no_new_privs still keeps an exec from gaining
// anything.
struct send_case {
    const char *name;
    const char *destination;
    sender_rights rights;
    bool ipv6_port_taken;  // the IPv6 bind fails, as when another socket holds port 301
    const char *calls;     // families as "v4" and "v6"
    size_t holding_bind;
    int datagram_family;
};

void PrintTo(const send_case &c, std::ostream *out)
{
    *out << c.name;
}

const send_case send_cases[] = {
    // One address: the one privilege is kept for its bind and gone before the packet leaves.
    {"one_address_drops_everything_after_its_bind", "127.0.0.1", sender_rights::root, false,
     "openat bind:v4 sendto:v4 exit", 2, AF_INET},
    // The IPv6 bind fails, so the IPv4 address needs the privilege for its own bind; after
    // that last bind nothing is held.
    {"fallback_keeps_the_privilege_until_the_last_bind", "sender-dual.test", sender_rights::root, true,
     "openat bind:v6 bind:v4 sendto:v4 exit", 3, AF_INET},
    // The first of two addresses takes the packet: its send may still fail and leave the
    // IPv4 bind to come, so the privilege stays over the send and goes right after it.
    {"first_of_two_addresses_drops_everything_once_sent", "sender-dual.test", sender_rights::root, false,
     "openat bind:v6 sendto:v6 exit", 3, AF_INET6},
    {"root_without_setpcap_still_keeps_only_the_bind_privilege", "127.0.0.1", sender_rights::root_without_setpcap,
     false, "openat bind:v4 sendto:v4 exit", 2, AF_INET},
};

// The calls with the families as this kernel numbers them.
std::string numbered_calls(std::string calls)
{
    for (const auto &[name, number] : {std::pair{std::string("v4"), v4}, std::pair{std::string("v6"), v6}})
        for (size_t at = calls.find(name); at != std::string::npos; at = calls.find(name, at))
            calls.replace(at, name.size(), number);
    return calls;
}

class udp_send_privileges : public udp_send_capabilities, public ::testing::WithParamInterface<send_case> {};

TEST_P(udp_send_privileges, hold_the_bind_privilege_only_as_long_as_a_bind_may_come)
{
    const send_case &c = GetParam();
    if (c.ipv6_port_taken)
        hold_ipv6_source_port();
    std::vector<traced_moment> moments = run(c.destination, c.rights, 0, "");
    ASSERT_EQ(sequence(moments), numbered_calls(c.calls));
    bool bounding_empty = c.rights == sender_rights::root;
    for (size_t i = 0; i < moments.size(); ++i)
        expect_holds(moments[i], {i < c.holding_bind ? bind_only : no_capability, bounding_empty});
    expect_one_datagram(c.datagram_family);
}

INSTANTIATE_TEST_SUITE_P(sends, udp_send_privileges, ::testing::ValuesIn(send_cases),
                         [](const ::testing::TestParamInfo<send_case> &info) { return std::string(info.param.name); });

// Started without privileges the sender holds nothing, and the failed bind's message is
// what the operator sees.
TEST_F(udp_send_capabilities, unprivileged_user_holds_nothing_and_every_bind_fails)
{
    std::string error = std::string("unable to send discovery packet: ") + std::strerror(EACCES) + "\n";
    std::vector<traced_moment> moments = run("sender-dual.test", sender_rights::nobody, 1, error);
    ASSERT_EQ(sequence(moments), "openat bind:" + v6 + " bind:" + v4 + " exit");
    for (const traced_moment &moment : moments) {
        expect_holds(moment, {no_capability, false});
    }
    EXPECT_EQ(collect_datagrams(receiver_, quiet_wait_ms, quiet_wait_ms).size(), 0u);
}

} // namespace

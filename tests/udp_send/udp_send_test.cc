// End-to-end tests of ondrela-udp-send: the real binary sends over real sockets in a
// private network namespace, and receivers on loopback check what arrives.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "datagram_receiver.h"
#include "private_network.h"
#include "sender_process.h"

namespace {

// The cases pass the same port as the text "4011", so a change here has to be made there too.
constexpr unsigned receiver_port = 4011;
constexpr int run_timeout_ms = 10000;
// The datagram is queued before the sender exits; these only bound the wait.
constexpr int arrival_wait_ms = 2000;
// Also the whole wait of a case that expects no datagram, so it adds 200 ms to each of those.
constexpr int quiet_wait_ms = 200;
// Passed to the sender as argv[0] and expected back in its usage text, whatever the path of the
// binary is.
constexpr const char *program_name = "ondrela-udp-send";

// localhost and the dual name resolve to both loopback addresses, ::1 listed first.
constexpr const char *hosts_text = "::1 localhost sender-v6.test sender-dual.test\n"
                                   "127.0.0.1 localhost sender-v4.test sender-dual.test\n";

enum class packet_kind {
    regular,
    missing,
    directory,
    unreadable,      // mode 0600, owned by root: unreadable for nobody
    foreign_private, // mode 0600, owned by nobody: root reads it only by overriding file modes
    fifo,            // a FIFO that no one writes
    fifo_with_data,  // a FIFO that the test keeps open for writing, with bytes waiting
    symlink,         // a symbolic link to a regular file
};

// What the namespace holds before the sender starts.
enum setup_flags : unsigned {
    plain = 0,
    ipv6_source_port_taken = 1, // another socket owns [::]:301 (IPv6 only)
    ipv4_source_port_taken = 2, // another socket owns 0.0.0.0:301
    ipv6_disabled = 4,          // net.ipv6.conf.all.disable_ipv6=1
};

// One row of the test tables. delivered and refused fill it by position, so the order of the
// fields must match their brace lists.
struct sender_case {
    const char *name;
    packet_kind packet;
    std::size_t packet_size;
    std::vector<std::string> arguments; // "PACKET" stands for the packet file's path
    unsigned setup;
    sender_rights rights;
    int expected_status;
    std::string expected_error; // exact standard error
    int expected_family;        // family of the one datagram; 0 for none at all
};

// Builds the text in the form perror prints: for ENOENT the prefix is followed by ": No such file
// or directory" and a newline. The sender runs with LC_ALL=C, so its wording matches.
std::string errno_message(const char *prefix, int error)
{
    return std::string(prefix) + ": " + std::strerror(error) + "\n";
}

// The port is repeated exactly as given, so "4011 " keeps its blank before the newline and an
// empty port leaves nothing after the colon and space.
std::string port_message(const char *port)
{
    return std::string("invalid destination port: ") + port + "\n";
}

const std::string size_message = "invalid discovery packet size\n";
const std::string not_regular_message = "unable to open discovery packet: not a regular file\n";
const std::string usage_message = std::string("usage: ") + program_name + " packet host port\n";

// Bytes of every value, zero included, so a text-only copy would show.
std::string packet_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // 131 is odd, so each full block of 256 bytes takes all 256 values, and i / 256 shifts
        // each block against the one before. Bytes 0, 1 and 2 are 0, 131 and 6, while byte 256 is
        // 1 and not 0.
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    }
    return bytes;
}

// Keeps test listings readable: a case shows as its name, not as raw bytes.
void PrintTo(const sender_case &test, std::ostream *out)
{
    *out << test.name;
}

// googletest appends this to the test's name, so the names must be unique within a suite instance
// and use only letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<sender_case> &info)
{
    return info.param.name;
}

class udp_send : public testing::TestWithParam<sender_case> {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for network namespaces and port 301";
        }
        std::string error;
        // The namespace comes first because the receivers must be bound inside it; prepare may
        // later switch IPv6 off, after which ::1 could no longer be bound.
        ASSERT_TRUE(enter_private_network(network_, hosts_text, error)) << error;
        ASSERT_TRUE(open_receiver(receiver_, receiver_port, error)) << error;
        char dir[] = "/tmp/udp-send-packet.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        packet_dir_ = dir;
        // The unprivileged runs must reach the packet file through this directory.
        ASSERT_EQ(chmod(dir, 0755), 0);
    }

    void TearDown() override
    {
        for (int descriptor : held_descriptors_) {
            close(descriptor);
        }
        close_receiver(receiver_);
        leave_private_network(network_);
        if (!packet_path_.empty()) {
            rmdir(packet_path_.c_str()); // a directory case
            unlink(packet_path_.c_str());
            unlink(link_target_path().c_str());
        }
        if (!packet_dir_.empty()) {
            rmdir(packet_dir_.c_str());
        }
    }

    std::string link_target_path() const { return packet_dir_ + "/packet-target"; }

    // Creates the packet file the case names; returns its bytes (empty when none).
    std::string make_packet(const sender_case &test)
    {
        packet_path_ = packet_dir_ + "/packet";
        std::string bytes;
        switch (test.packet) {
        case packet_kind::missing:
            return bytes;
        case packet_kind::directory:
            EXPECT_EQ(mkdir(packet_path_.c_str(), 0755), 0);
            return bytes;
        case packet_kind::fifo:
            EXPECT_EQ(mkfifo(packet_path_.c_str(), 0644), 0) << std::strerror(errno);
            return bytes;
        case packet_kind::fifo_with_data:
            make_fifo_with_data(test.packet_size);
            return bytes;
        default:
            break;
        }
        bytes = packet_bytes(test.packet_size);
        std::string file_path = test.packet == packet_kind::symlink ? link_target_path() : packet_path_;
        FILE *file = std::fopen(file_path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::fclose(file);
        }
        bool is_private = test.packet == packet_kind::unreadable || test.packet == packet_kind::foreign_private;
        EXPECT_EQ(chmod(file_path.c_str(), is_private ? 0600 : 0644), 0);
        if (test.packet == packet_kind::foreign_private) {
            EXPECT_EQ(chown(file_path.c_str(), 65534, 65534), 0) << std::strerror(errno);
        }
        if (test.packet == packet_kind::symlink) {
            EXPECT_EQ(::symlink("packet-target", packet_path_.c_str()), 0) << std::strerror(errno);
        }
        return bytes;
    }

    // A FIFO with a writer that stays and bytes waiting: reading it would even succeed,
    // but they are not a prepared packet file.
    void make_fifo_with_data(std::size_t size)
    {
        ASSERT_EQ(mkfifo(packet_path_.c_str(), 0644), 0) << std::strerror(errno);
        // Read and write: opening a FIFO so does not wait for the other end.
        int writer = open(packet_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
        held_descriptors_.push_back(writer);
        fifo_writer_ = writer;
        std::string bytes = packet_bytes(size);
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The sender read nothing from the FIFO: every byte written is still waiting.
    void expect_fifo_untouched(std::size_t size)
    {
        std::string waiting(size + 1, '\0');
        EXPECT_EQ(read(fifo_writer_, waiting.data(), waiting.size()), static_cast<ssize_t>(size));
    }

    // Takes source port 301 of one family, as a competing sender would.
    void hold_source_port(int family)
    {
        int sock = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        held_descriptors_.push_back(sock);
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto *ipv4 = reinterpret_cast<sockaddr_in *>(&address);
            ipv4->sin_family = AF_INET;
            ipv4->sin_port = htons(301);
            length = sizeof *ipv4;
        } else {
            int only = 1;
            ASSERT_EQ(setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only), 0);
            auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&address);
            ipv6->sin6_family = AF_INET6;
            ipv6->sin6_port = htons(301);
            ipv6->sin6_addr = in6addr_any;
            length = sizeof *ipv6;
        }
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), length), 0) << std::strerror(errno);
    }

    void prepare(unsigned setup)
    {
        if (setup & ipv6_source_port_taken) {
            hold_source_port(AF_INET6);
        }
        if (setup & ipv4_source_port_taken) {
            hold_source_port(AF_INET);
        }
        if (setup & ipv6_disabled) {
            ASSERT_TRUE(write_sysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1"));
        }
    }

    void run_case(const sender_case &test)
    {
        std::string bytes = make_packet(test);
        prepare(test.setup);
        if (test.rights != sender_rights::root) {
            // Below this port a bind needs the privilege this case takes away.
            ASSERT_GT(read_sysctl("/proc/sys/net/ipv4/ip_unprivileged_port_start"), 301);
        }
        std::vector<std::string> arguments = test.arguments;
        for (std::string &argument : arguments) {
            if (argument == "PACKET") {
                argument = packet_path_;
            }
        }

        sender_result result = run_sender(ONDRELA_UDP_SEND_PATH, program_name, arguments,
                                          test.rights, run_timeout_ms);
        ASSERT_EQ(result.failure, "");
        EXPECT_EQ(result.exit_status, test.expected_status);
        EXPECT_EQ(result.standard_error, test.expected_error);
        EXPECT_EQ(result.standard_output, "");
        if (test.packet == packet_kind::fifo_with_data) {
            expect_fifo_untouched(test.packet_size);
        }

        int first_wait = test.expected_family != 0 ? arrival_wait_ms : quiet_wait_ms;
        std::vector<received_datagram> datagrams = collect_datagrams(receiver_, first_wait, quiet_wait_ms);
        if (test.expected_family == 0) {
            EXPECT_EQ(datagrams.size(), 0u);
            return;
        }
        ASSERT_EQ(datagrams.size(), 1u);
        EXPECT_EQ(datagrams[0].family, test.expected_family);
        EXPECT_EQ(datagrams[0].source_port, 301u);
        EXPECT_EQ(datagrams[0].bytes.size(), bytes.size());
        EXPECT_TRUE(datagrams[0].bytes == bytes) << "datagram differs from the packet file";
    }

    private_network network_;
    datagram_receiver receiver_;
    std::vector<int> held_descriptors_; // sockets holding port 301, FIFO writers
    int fifo_writer_ = -1;
    std::string packet_dir_;
    std::string packet_path_;
};

TEST_P(udp_send, behaves_as_operators_expect)
{
    run_case(GetParam());
}

// A successful run: status 0, nothing on standard error, and one datagram of the given family. The
// largest size used, 65507, is 65535 less 20 bytes of IPv4 header and 8 of UDP header.
sender_case delivered(const char *name, std::size_t size, const char *host, const char *port,
                      int family, unsigned setup = plain)
{
    return {name, packet_kind::regular, size, {"PACKET", host, port}, setup, sender_rights::root, 0, "", family};
}

// One datagram arrives, whole, from port 301, at the family's receiver.
INSTANTIATE_TEST_SUITE_P(
    deliveries, udp_send,
    testing::Values(
        delivered("ipv4_address", 1500, "127.0.0.1", "4011", AF_INET),
        delivered("ipv6_address", 1500, "::1", "4011", AF_INET6),
        delivered("ipv4_only_name", 1500, "sender-v4.test", "4011", AF_INET),
        delivered("ipv6_only_name", 1500, "sender-v6.test", "4011", AF_INET6),
        // Both addresses resolve; only the first in the resolver's order (::1) gets it.
        delivered("localhost", 1500, "localhost", "4011", AF_INET6),
        delivered("one_byte", 1, "127.0.0.1", "4011", AF_INET),
        delivered("largest_packet_ipv4", 65507, "127.0.0.1", "4011", AF_INET),
        delivered("largest_packet_ipv6", 65507, "::1", "4011", AF_INET6),
        delivered("port_with_leading_blanks", 100, "127.0.0.1", "  4011", AF_INET),
        delivered("port_with_plus_sign", 100, "127.0.0.1", "+4011", AF_INET),
        // The IPv6 attempt fails at its bind; the IPv4 address still gets the packet.
        delivered("ipv6_attempt_fails_ipv4_delivers", 1500, "sender-dual.test", "4011", AF_INET,
                  ipv6_source_port_taken),
        delivered("ipv6_disabled_ipv4_delivers", 1500, "sender-dual.test", "4011", AF_INET,
                  ipv6_disabled),
        // A link is followed: what counts is the file it names.
        sender_case{"symlink_to_regular_file", packet_kind::symlink, 1500, {"PACKET", "127.0.0.1", "4011"},
                    plain, sender_rights::root, 0, "", AF_INET}),
    case_name);

// A failing run: status 1, the exact error text and no datagram for either family.
sender_case refused(const char *name, packet_kind packet, std::size_t size,
                    std::vector<std::string> arguments, std::string error,
                    unsigned setup = plain, sender_rights rights = sender_rights::root)
{
    return {name, packet, size, std::move(arguments), setup, rights, 1, std::move(error), 0};
}

sender_case bad_port(const char *name, const char *port)
{
    // The packet file is missing: the port message proves the port was checked first.
    return refused(name, packet_kind::missing, 0, {"PACKET", "127.0.0.1", port}, port_message(port));
}

// The reverse of bad_port: the complaint about the missing file shows that the port was accepted,
// and nothing is sent, so ports such as 1 need no receiver.
sender_case good_port_missing_file(const char *name, const char *port)
{
    return refused(name, packet_kind::missing, 0, {"PACKET", "127.0.0.1", port},
                   errno_message("unable to open discovery packet", ENOENT));
}

// Covers both edges of the range, 0 and 1 as well as 65535 and 65536. Leading blanks and a plus
// sign are accepted, while the 20-digit value is larger than a 64-bit long can hold.
INSTANTIATE_TEST_SUITE_P(
    ports, udp_send,
    testing::Values(bad_port("port_zero", "0"), bad_port("port_65536", "65536"),
                    bad_port("port_negative", "-1"), bad_port("port_empty", ""),
                    bad_port("port_trailing_letter", "4011x"),
                    bad_port("port_trailing_blank", "4011 "),
                    bad_port("port_hexadecimal", "0x10"),
                    bad_port("port_out_of_long_range", "99999999999999999999"),
                    good_port_missing_file("port_one_accepted", "1"),
                    good_port_missing_file("port_65535_accepted", "65535"),
                    good_port_missing_file("port_leading_blank_accepted", " 4011"),
                    good_port_missing_file("port_plus_accepted", "+4011")),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    failures, udp_send,
    testing::Values(
        refused("two_arguments", packet_kind::regular, 10, {"PACKET", "127.0.0.1"}, usage_message),
        refused("four_arguments", packet_kind::regular, 10, {"PACKET", "127.0.0.1", "4011", "extra"},
                usage_message),
        refused("no_arguments", packet_kind::regular, 10, {}, usage_message),
        refused("empty_packet", packet_kind::regular, 0, {"PACKET", "127.0.0.1", "4011"}, size_message),
        refused("packet_one_byte_too_long", packet_kind::regular, 65508,
                {"PACKET", "127.0.0.1", "4011"}, size_message),
        refused("packet_far_too_long", packet_kind::regular, 200000, {"PACKET", "127.0.0.1", "4011"},
                size_message),
        refused("packet_is_directory", packet_kind::directory, 0, {"PACKET", "127.0.0.1", "4011"},
                size_message),
        // A FIFO is refused at once and unread, whether a writer is there or never comes.
        refused("packet_is_fifo_without_writer", packet_kind::fifo, 0, {"PACKET", "127.0.0.1", "4011"},
                not_regular_message),
        refused("packet_is_fifo_with_bytes_waiting", packet_kind::fifo_with_data, 100,
                {"PACKET", "127.0.0.1", "4011"}, not_regular_message),
        // Devices give bytes no one prepared (or none, or wait for a person at a terminal).
        refused("packet_is_dev_zero", packet_kind::missing, 0, {"/dev/zero", "127.0.0.1", "4011"},
                not_regular_message),
        refused("packet_is_dev_null", packet_kind::missing, 0, {"/dev/null", "127.0.0.1", "4011"},
                not_regular_message),
        refused("packet_missing", packet_kind::missing, 0, {"PACKET", "127.0.0.1", "4011"},
                errno_message("unable to open discovery packet", ENOENT)),
        refused("packet_unreadable", packet_kind::unreadable, 10, {"PACKET", "127.0.0.1", "4011"},
                errno_message("unable to open discovery packet", EACCES), plain, sender_rights::nobody),
        // Root reads the packet after it has given up overriding file modes, so another
        // user's private file stays closed to it.
        refused("packet_private_to_another_user", packet_kind::foreign_private, 10,
                {"PACKET", "127.0.0.1", "4011"}, errno_message("unable to open discovery packet", EACCES)),
        refused("unknown_host", packet_kind::regular, 10, {"PACKET", "sender-missing.test", "4011"},
                std::string("unable to resolve discovery endpoint: ") + gai_strerror(EAI_NONAME) + "\n"),
        // Every bind to port 301 is refused; the reason is printed once, for the last try.
        refused("unprivileged_user", packet_kind::regular, 10, {"PACKET", "sender-dual.test", "4011"},
                errno_message("unable to send discovery packet", EACCES), plain, sender_rights::nobody),
        refused("root_without_bind_capability", packet_kind::regular, 10,
                {"PACKET", "127.0.0.1", "4011"}, errno_message("unable to send discovery packet", EACCES),
                plain, sender_rights::root_without_bind_cap),
        refused("source_port_taken_in_both_families", packet_kind::regular, 10,
                {"PACKET", "sender-dual.test", "4011"},
                errno_message("unable to send discovery packet", EADDRINUSE),
                ipv6_source_port_taken | ipv4_source_port_taken)),
    case_name);

} // namespace

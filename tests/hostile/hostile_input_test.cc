// The real console in line mode against hostile inputs: terminal escapes in every field,
// files of the wrong kind, 1 GiB single-line files, files rewritten under it and a huge
// extension directory. Each must end without a crash or a hang, with the placeholders
// the console gives for missing facts, and with no outside byte reaching the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console_process.h"
#include "pty_session.h"
#include "test_world.h"

namespace fs = std::filesystem;

namespace {

const std::string console = ONDRELA_CONSOLE_PATH;
// Seeing this line tells a test that the console has started and drawn its output. It ends in CR
// LF because a terminal turns each LF written into that pair.
constexpr const char *hint = "Type shell and press Enter for maintenance.\r\n";

// True when every byte is printable ASCII, LF, or CR directly before LF.
::testing::AssertionResult only_printable_lines(const std::string &out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(out[i]);
        // The terminal adds a CR before each LF, so only that pairing is accepted. A CR followed
        // by anything else, or as the last byte, fails, and so do TAB, ESC and every byte from
        // 0x7f up.
        bool fine = (byte >= 0x20 && byte <= 0x7e) || byte == '\n' ||
                    (byte == '\r' && i + 1 < out.size() && out[i + 1] == '\n');
        if (!fine)
            return ::testing::AssertionFailure() << "byte 0x" << std::hex << int(byte) << " at " << std::dec << i;
    }
    return ::testing::AssertionSuccess();
}

// The block of a node about which nothing at all can be read.
const std::string nothing_known =
    "\nVorn Ondrela | IDLE | in stage 00:00:00\n"
    "activity: No Vorn endpoint configured\n"
    "node: unassigned\n"
    "serial: not reported\n"
    "interface: waiting\n"
    "link: waiting\n"
    "method: DHCP\n"
    "address: waiting\n"
    "MAC: unknown\n"
    "vorn server: none\n"
    "vorn contact: Not configured\n"
    "action: waiting\n"
    "target: none\n"
    "progress: none\n";

// The state goes in unchecked, which lets a case pass the hostile text as STATE. Each entry in
// lines must bring its own newline, or it would run into the next one.
std::string stage(const std::string &state, const std::string &lines)
{
    return "SCHEMA=1\nSTATE=" + state + "\nUPDATED_SECONDS=1\n" + lines;
}

// ESC sequences, BEL, a C1 CSI, UTF-8, DEL, TAB and other C0 bytes around plain letters.
const std::string hostile = "A\x1b[1mB\x07\x9b" "C\xc3\xa9\x7f\tD\x01\x0b\x0c";
// What the printable rule leaves of it.
const std::string tamed = "A[1mBC D";

// Each case plants the hostile text through write and names the line that must come out.
// expected_line has to reach the end of its row, since the test appends CR LF before searching;
// only the start of the match is left open.
struct escape_case {
    const char *field;
    std::function<void(const test_world &)> write;
    std::string expected_line;
};

// In most rows the hostile text loses its control and non-ASCII bytes, and its TAB becomes a
// space, giving "A[1mBC D". The destiny word expects only "A[1mBC", because there the TAB ends the
// word, while the vornd word keeps the part after it. Cases whose input has no row of its own
// expect just the idle header and rely on the printable check.
const std::vector<escape_case> escape_cases = {
    {"DETAIL", [](auto &w) { w.write_stage("action", stage("RUNNING", "DETAIL=" + hostile + "\n")); },
     "activity: " + tamed},
    {"CODE and DETAIL",
     [](auto &w) { w.write_stage("action", stage("FAILED", "CODE=" + hostile + "\nDETAIL=" + hostile + "\n")); },
     "error: " + tamed + ": " + tamed},
    {"RECOVERY", [](auto &w) { w.write_stage("action", stage("FAILED", "DETAIL=x\nRECOVERY=" + hostile + "\n")); },
     "recovery: " + tamed},
    {"NODE_NAME", [](auto &w) { w.write_stage("registration", stage("RUNNING", "NODE_NAME=" + hostile + "\n")); },
     "node: " + tamed},
    {"ACTION", [](auto &w) { w.write_stage("action", stage("RUNNING", "ACTION=" + hostile + "\n")); },
     "action: " + tamed},
    {"TARGET", [](auto &w) { w.write_stage("action", stage("RUNNING", "ACTION=install\nTARGET=" + hostile + "\n")); },
     "target: " + tamed},
    {"registration DETAIL",
     [](auto &w) { w.write_stage("registration", stage("FAILED", "DETAIL=" + hostile + "\n")); },
     "vorn contact: Failed: " + tamed},
    {"STATE", [](auto &w) { w.write_stage("action", stage(hostile, "")); }, "Vorn Ondrela | IDLE | in stage 00:00:00"},
    {"VORN_NODE_NAME", [](auto &w) { w.write("run/vorn-response.env", "VORN_NODE_NAME=" + hostile + "\n"); },
     "node: " + tamed},
    {"product_serial", [](auto &w) { w.write("sys/class/dmi/id/product_serial", hostile + "\n"); },
     "serial: " + tamed},
    {"serial-number", [](auto &w) { w.write("sys/firmware/devicetree/base/serial-number", hostile + "\n"); },
     "serial: " + tamed},
    {"system-id", [](auto &w) { w.write("proc/device-tree/system-id", hostile + "\n"); }, "serial: " + tamed},
    {"VORN_INTERFACE", [](auto &w) { w.write("run/ondrela.env", "VORN_INTERFACE=" + hostile + "\n"); },
     "interface: " + tamed},
    {"VORN_LINK_STATE",
     [](auto &w) { w.write("run/ondrela.env", "VORN_INTERFACE=eth0\nVORN_LINK_STATE=" + hostile + "\n"); },
     "link: " + tamed},
    {"operstate",
     [](auto &w) {
         // The interface must be named first, because the link row comes from the operstate file
         // under that interface's own directory.
         w.write("run/ondrela.env", "VORN_INTERFACE=eth0\n");
         w.write("sys/class/net/eth0/operstate", hostile + "\n");
     },
     "link: " + tamed},
    {"address file",
     [](auto &w) {
         // As with operstate, the MAC row can only come from this file once eth0 is the named
         // interface.
         w.write("run/ondrela.env", "VORN_INTERFACE=eth0\n");
         w.write("sys/class/net/eth0/address", hostile + "\n");
     },
     "MAC: " + tamed},
    {"VORN_NETWORK_METHOD", [](auto &w) { w.write("run/ondrela.env", "VORN_NETWORK_METHOD=" + hostile + "\n"); },
     "method: " + tamed},
    {"VORN_SOURCE_PREFIXED_ADDRESS",
     [](auto &w) { w.write("run/ondrela.env", "VORN_SOURCE_PREFIXED_ADDRESS=" + hostile + "\n"); },
     "address: " + tamed},
    {"VORN_SOURCE_ADDRESS", [](auto &w) { w.write("run/ondrela.env", "VORN_SOURCE_ADDRESS=" + hostile + "\n"); },
     "address: " + tamed},
    {"VORN_MAC_ADDRESS",
     [](auto &w) { w.write("run/ondrela.env", "VORN_INTERFACE=eth0\nVORN_MAC_ADDRESS=" + hostile + "\n"); },
     "MAC: " + tamed},
    {"VORNDEST", [](auto &w) { w.write("run/ondrela.env", "VORNDEST=" + hostile + "\n"); },
     "vorn server: " + tamed},
    {"vornd word", [](auto &w) { w.write("cmdline", "quiet vornd=" + hostile + "\n"); }, "vorn server: " + tamed},
    {"destiny file", [](auto &w) { w.write("run/destiny", "install " + hostile + "\n"); }, "target: " + tamed},
    {"destiny word", [](auto &w) { w.write("cmdline", "destiny=" + hostile + "\n"); }, "action: A[1mBC"},
    {"file names",
     [](auto &w) {
         // These names carry an escape sequence, BEL with a C1 byte, and a newline, which could
         // forge a row of its own if a name were printed as it stands.
         for (const char *name : {"\x1b[2J.raw", "a\x07\x9b.raw", "new\nline.raw"})
             w.write(std::string("extensions/") + name, "");
         for (const char *name : {"\xc3\xa9.json", "\x1b]0;title\x07.json"})
             w.write(std::string("providers/") + name, "");
     },
     "Vorn Ondrela | IDLE | in stage 00:00:00"},
    {"release and uptime",
     [](auto &w) {
         // Neither the release fields, the gateway, the DNS servers nor the product UUID is
         // expected in a row here, so the case shows that reading them lets nothing unprintable
         // out. The uptime has no leading number, and the time in stage must stay at 00:00:00.
         w.write("os-release", "NAME=" + hostile + "\nVERSION_ID=" + hostile + "\n");
         w.write("uptime", "\x1b[2J" + hostile + "\n");
         w.write("run/ondrela.env", "VORN_GATEWAY=" + hostile + "\nVORN_DNS_SERVERS=" + hostile + "\n");
         w.write("sys/class/dmi/id/product_uuid", hostile + "\n");
     },
     "Vorn Ondrela | IDLE | in stage 00:00:00"},
};

// A new world and a new console for each case keep one field's text from showing up in another's
// output. The process is ended before its output is judged, so the checks also cover whatever it
// prints while stopping.
TEST(hostile_input, escapes_in_every_field_reach_the_terminal_printable_only)
{
    for (const escape_case &c : escape_cases) {
        test_world world;
        c.write(world);
        pty_session session({console, "--plain"});
        // A failed wait ends the whole test, so the cases after it do not run; the expectations
        // below only record a failure and go on.
        ASSERT_TRUE(session.wait_for(hint, 5000)) << c.field;
        kill(session.pid(), SIGTERM);
        EXPECT_EQ(session.wait_exit(5000), 0) << c.field;
        EXPECT_TRUE(only_printable_lines(session.output())) << c.field;
        EXPECT_NE(session.output().find(c.expected_line + "\r\n"), std::string::npos)
            << c.field << "\n" << session.output();
    }
}

// Ways an input can be something other than a readable regular file.
enum class wrong_kind { fifo, socket, dangling_link, looping_link, directory, unreadable };

// The name is used only to label failures through SCOPED_TRACE.
struct kind_case {
    const char *name;
    wrong_kind kind;
};

constexpr kind_case wrong_kinds[] = {
    {"FIFO", wrong_kind::fifo},
    {"socket", wrong_kind::socket},
    {"dangling symbolic link", wrong_kind::dangling_link},
    {"looping symbolic link", wrong_kind::looping_link},
    {"directory", wrong_kind::directory},
    {"unreadable to the console's user", wrong_kind::unreadable},
};

// Content that would show if the console read it.
std::string readable_content(const std::string &relative)
{
    // Each answer differs from the placeholders, so a leak is visible: a status file read by
    // mistake would turn the IDLE header and its activity row into a failure with code E1. Only
    // the unreadable kind uses this content.
    if (relative.starts_with("status/"))
        return stage("FAILED", "CODE=E1\nDETAIL=seen\n");
    if (relative == "cmdline")
        return "vornd=10.0.0.1 destiny=shell hostip=1\n";
    if (relative == "uptime")
        return "5000.0 1.0\n";
    if (relative == "run/ondrela.env")
        return "VORN_INTERFACE=eth9\nVORNDEST=10.0.0.2\n";
    if (relative == "run/destiny")
        return "install seen\n";
    if (relative == "run/vorn-response.env")
        return "VORN_NODE_NAME=seen\n";
    return "seen\n";
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this function only,
// and the caller carries on with its next input.
void put_wrong_kind(const test_world &world, const std::string &relative, wrong_kind kind, bool is_directory)
{
    std::string path = world.path(relative);
    // The parent has to exist and the path itself has to be free, since mkfifo, bind and the
    // creation of a link all fail on an existing name.
    fs::create_directories(fs::path(path).parent_path());
    fs::remove_all(path);
    switch (kind) {
    case wrong_kind::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
        break;
    case wrong_kind::socket: {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves room for the terminating NUL, which the zeroed address
        // already supplies, as copy() does not write one.
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        path.copy(address.sun_path, path.size());
        // Binding creates the socket node in the file system. It stays there after the descriptor
        // is closed, so the console meets a socket with nobody listening.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
        close(fd);
        break;
    }
    case wrong_kind::dangling_link:
        fs::create_symlink("no-such-target", path);
        break;
    case wrong_kind::looping_link:
        // The link's target is its own file name, so resolving it never reaches a file and opening
        // it fails with ELOOP.
        fs::create_symlink(fs::path(path).filename(), path);
        break;
    case wrong_kind::directory:
        fs::create_directory(path);
        break;
    case wrong_kind::unreadable:
        // This is the only kind for which is_directory matters: a directory gets entries that
        // would be noticed if it could be listed, a file gets telling content.
        if (is_directory) {
            world.write(relative + "/seen.raw", "");
            world.write(relative + "/seen.json", "");
        } else {
            world.write(relative, readable_content(relative));
        }
        // Permissions go last, once the content is in place. They do not stop root, which is why
        // run_once starts the console as nobody for this kind.
        fs::permissions(path, fs::perms::none);
        break;
    }
}

// Every file input, and every input that is a directory of its own.
const std::vector<std::string> file_inputs = {
    "cmdline", "os-release", "run/ondrela.env", "run/destiny", "run/vorn-response.env", "uptime",
    "status/network.env", "status/extensions.env", "status/registration.env", "status/action.env",
    "sys/class/dmi/id/product_serial", "sys/firmware/devicetree/base/serial-number",
    "proc/device-tree/system-id", "sys/class/dmi/id/product_uuid", "sys/class/net/eth0/operstate",
    "sys/class/net/eth0/address", "proc/sysinfo", "sys/firmware/efi",
};
const std::vector<std::string> directory_inputs = {"extensions", "providers"};
// Replacing one of these takes its whole tree away, so "sys" stands for all the sysfs files at
// once. There is no "run" here; its files are replaced one by one.
const std::vector<std::string> root_inputs = {"status", "sys", "proc", "extensions", "providers"};

// Lets user nobody reach the world and run a copy of the console from it.
std::string open_world_to_nobody(const test_world &world)
{
    // Must run after the inputs are in place, because it opens the directories that exist at that
    // moment. Directories with no permissions at all are passed over, since opening them would
    // undo the very case under test; files keep their modes.
    for (auto it = fs::recursive_directory_iterator(world.path("")); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && !it->is_symlink() && fs::status(it->path()).permissions() != fs::perms::none)
            fs::permissions(it->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(world.path(""), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Created after the walk, so its mode is set by hand. The name collides with none of the
    // console's inputs.
    fs::create_directories(world.path("bin"));
    fs::permissions(world.path("bin"), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(console, world.path("bin/console"));
    fs::permissions(world.path("bin/console"),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    return world.path("bin/console");
}

// The exit status comes back through the reference, the text as the result. The wait is bounded
// because opening a FIFO for reading can block until a writer appears, and such a hang must show
// as a failure.
std::string run_once(const test_world &world, wrong_kind kind, int &status)
{
    std::vector<std::string> argv = {console, "--once"};
    if (kind == wrong_kind::unreadable)
        argv = as_nobody({open_world_to_nobody(world), "--once"});
    console_process process(argv, {});
    status = process.wait_exit(20000);
    return process.output();
}

// Runs two worlds for every kind: one where nothing can be known, and one where a readable
// interface name leads the console on to the files below it.
TEST(hostile_input, wrong_kind_of_file_in_place_of_every_input)
{
    for (const kind_case &k : wrong_kinds) {
        SCOPED_TRACE(k.name);
        {
            // Every input and every root of inputs replaced: nothing can be known.
            test_world world;
            // These inputs lie outside the replaced roots, so they need replacing one at a time.
            for (const char *input : {"cmdline", "os-release", "run/ondrela.env", "run/destiny",
                                             "run/vorn-response.env", "uptime"})
                put_wrong_kind(world, input, k.kind, false);
            for (const std::string &input : root_inputs)
                put_wrong_kind(world, input, k.kind, true);
            int status = -1;
            std::string out = run_once(world, k.kind, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, nothing_known);
        }
        {
            // The network state names eth0, so that its sysfs files are read too; every
            // other file replaced.
            test_world world;
            world.write("run/ondrela.env", "VORN_INTERFACE=eth0\n");
            for (const std::string &input : file_inputs) {
                if (input != "run/ondrela.env")
                    put_wrong_kind(world, input, k.kind, false);
            }
            for (const std::string &input : directory_inputs)
                put_wrong_kind(world, input, k.kind, true);
            int status = -1;
            std::string out = run_once(world, k.kind, status);
            EXPECT_EQ(status, 0);
            std::string expected = nothing_known;
            // The 32 characters are exactly the two rows searched for: 18 for "interface:
            // waiting", one newline and 13 for "link: waiting". With a named interface the link
            // placeholder changes from waiting to unknown, while the MAC row is already unknown
            // and stays so.
            expected.replace(expected.find("interface: waiting\nlink: waiting"), 32,
                             "interface: eth0\nlink: unknown");
            EXPECT_EQ(out, expected);
        }
    }
}

// Samples taken while the console is stopped between passes by the fast clock.
struct pass_figures {
    // Wall time averaged over the measured passes, with the time spent sampling taken out.
    double milliseconds_per_pass;
    long long bytes_read_per_pass;
    // The peak as of the last sample, so it includes startup and the first pass, unlike the two
    // averages.
    long peak_rss_kib;
    std::string output;
    // Stays at -1 when a pass never ends, so a caller that expects 0 fails too.
    int status;
};

// Runs `passes` fast passes, stopping after each, and measures passes 2 to `passes`.
pass_figures measure_passes(int passes)
{
    using clock = std::chrono::steady_clock;
    // With a stop at every wait, the last wait raises SIGSTOP first and SIGTERM only once the
    // process is resumed. For 6 passes that means one stop after the first pass, five more in the
    // loop, and a final resume that lets the process end.
    console_process process({console}, fast_clock(passes, 1));
    pass_figures figures = {0, 0, 0, "", -1};
    EXPECT_TRUE(process.wait_stopped(120000)) << "first pass";
    // Counting from here leaves program start and first-pass setup out of the averages.
    process_sample first = process.sample();
    clock::time_point started = clock::now();
    clock::duration stopped_time{};
    process_sample last = first;
    for (int pass = 2; pass <= passes; ++pass) {
        process.resume();
        if (!process.wait_stopped(120000)) {
            ADD_FAILURE() << "pass " << pass << " did not end";
            return figures;
        }
        clock::time_point sampled = clock::now();
        last = process.sample();
        // The console is stopped while it is sampled, so this time is not its own and is
        // subtracted below.
        stopped_time += clock::now() - sampled;
    }
    double elapsed = std::chrono::duration<double, std::milli>(clock::now() - started - stopped_time).count();
    // The first pass is not measured, so 6 passes are divided by 5. Callers must ask for at least
    // 2, or the divisor would be zero.
    figures.milliseconds_per_pass = elapsed / (passes - 1);
    figures.bytes_read_per_pass = (last.bytes_read - first.bytes_read) / (passes - 1);
    figures.peak_rss_kib = last.peak_rss_kib;
    // Output is collected only after this resume and the exit, so it covers the whole run.
    process.resume();
    figures.status = process.wait_exit(120000);
    figures.output = process.output();
    return figures;
}

// Prints the figures for a reader and also stores time and bytes as test properties, so it has to
// be called while a test is running.
void report(const std::string &what, const pass_figures &figures)
{
    std::cout << what << ": " << figures.milliseconds_per_pass << " ms per pass, " << figures.bytes_read_per_pass
              << " bytes read per pass, peak RSS " << figures.peak_rss_kib << " KiB\n";
    ::testing::Test::RecordProperty(what + " ms per pass", std::to_string(figures.milliseconds_per_pass));
    ::testing::Test::RecordProperty(what + " bytes read per pass", std::to_string(figures.bytes_read_per_pass));
}

// A file of one line, 1 GiB long: NUL bytes (sparse) or the letter x (written out).
std::string make_one_gib_line(bool written_out)
{
    fs::create_directories(ONDRELA_SCRATCH_DIR);
    std::string path = std::string(ONDRELA_SCRATCH_DIR) + (written_out ? "/one-gib-of-x" : "/one-gib-sparse");
    constexpr off_t one_gib = off_t(1) << 30;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    if (written_out) {
        std::string chunk(1 << 20, 'x');
        // Writes 1024 chunks of 1 MiB, with no newline anywhere, so the entire file is a single
        // line.
        for (off_t written = 0; written < one_gib; written += static_cast<off_t>(chunk.size()))
            EXPECT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    } else {
        // Extending an empty file this way leaves a hole that reads as NUL bytes, so the gigabyte
        // takes almost no disk space.
        EXPECT_EQ(ftruncate(fd, one_gib), 0);
    }
    close(fd);
    return path;
}

// The eth0 files are left out: with the network state itself replaced by the big line, no
// interface is named and they would not be looked up.
const std::vector<std::string> big_file_inputs = {
    "cmdline", "os-release", "run/ondrela.env", "run/destiny", "run/vorn-response.env", "uptime",
    "status/network.env", "status/extensions.env", "status/registration.env", "status/action.env",
    "sys/class/dmi/id/product_serial", "sys/firmware/devicetree/base/serial-number",
    "proc/device-tree/system-id", "sys/class/dmi/id/product_uuid",
};

TEST(hostile_input, one_gib_single_line_in_every_input)
{
    pass_figures baseline;
    {
        test_world world;
        world.write("run/ondrela.env", "VORN_INTERFACE=eth0\n");
        // Gives the memory of an ordinary run, against which the growth with big files is judged.
        baseline = measure_passes(6);
        report("small inputs", baseline);
    }
    for (bool written_out : {false, true}) {
        SCOPED_TRACE(written_out ? "1 GiB of x" : "1 GiB of NUL bytes");
        std::string big = make_one_gib_line(written_out);
        test_world world;
        for (const std::string &input : big_file_inputs) {
            fs::create_directories(fs::path(world.path(input)).parent_path());
            // All 14 inputs link to the same file, so the disk holds one gigabyte, while a console
            // reading everything would go through 14 on each pass.
            fs::create_symlink(big, world.path(input));
        }
        pass_figures figures = measure_passes(6);
        // The process has ended by now, and removing the file before the checks frees the disk
        // whatever they find.
        fs::remove(big);
        report(written_out ? "1 GiB of x in every input" : "1 GiB of NUL bytes in every input", figures);
        EXPECT_EQ(figures.status, 0);
        EXPECT_TRUE(only_printable_lines(figures.output));
        // Bounded work and memory: the first line of a file and the head of a KEY=VALUE
        // file are examined, never the whole gigabyte.
        EXPECT_LT(figures.bytes_read_per_pass, 64ll << 20);
        // Both figures are in KiB, so the limit is 32768 KiB, or 32 MiB above the baseline. The
        // read limit above it is 64 MiB per pass, a sixteenth of just one big file.
        EXPECT_LT(figures.peak_rss_kib - baseline.peak_rss_kib, 32l << 10);
        size_t second_block = figures.output.find("\n\nVorn Ondrela |");
        // Cuts out the first block. The extra character keeps the newline that ends its last row,
        // which the searches below rely on. With a single block npos is passed on as it is,
        // because adding 1 would wrap to 0 and give an empty text.
        std::string block = figures.output.substr(0, second_block == std::string::npos ? second_block : second_block + 1);
        if (written_out) {
            // The newline after the letters fixes the exact length: the serial is cut at 160
            // characters and the action at 63.
            EXPECT_NE(block.find("\nserial: " + std::string(160, 'x') + "\n"), std::string::npos) << block;
            EXPECT_NE(block.find("\naction: " + std::string(63, 'x') + "\n"), std::string::npos) << block;
        } else {
            // A line that starts with NUL yields no text, so the placeholders must appear as if
            // the file were missing.
            EXPECT_NE(block.find("\nserial: not reported\n"), std::string::npos) << block;
            EXPECT_NE(block.find("\naction: waiting\n"), std::string::npos) << block;
        }
        EXPECT_NE(block.find("Vorn Ondrela | IDLE | in stage 00:00:00\n"), std::string::npos) << block;
        EXPECT_NE(block.find("\ninterface: waiting\n"), std::string::npos) << block;
    }
}

// The eleven rows whose labels never change; the last two rows of a block have alternatives and
// are checked apart.
constexpr const char *row_labels[] = {"activity: ", "node: ", "serial: ", "interface: ", "link: ", "method: ",
                                      "address: ", "MAC: ", "vorn server: ", "vorn contact: ", "action: "};

// Each printed block is whole: the header, then the thirteen rows in their order.
::testing::AssertionResult blocks_are_whole(const std::string &out, const std::vector<std::string> &states,
                                            size_t &blocks)
{
    blocks = 0;
    size_t at = 0;
    while ((at = out.find("\nVorn Ondrela | ", at)) != std::string::npos) {
        ++blocks;
        size_t line_start = at + 1;
        size_t state_end = out.find(" | in stage ", line_start);
        // The 15 skips "Vorn Ondrela | ", so "Vorn Ondrela | READY | in stage" gives READY. If the
        // separator is missing, the rest of the output is taken instead, which matches no allowed
        // state and fails.
        std::string state = out.substr(line_start + 15, state_end - line_start - 15);
        if (std::find(states.begin(), states.end(), state) == states.end())
            return ::testing::AssertionFailure() << "state " << state;
        size_t line = out.find('\n', line_start) + 1;
        for (const char *label : row_labels) {
            if (out.compare(line, strlen(label), label) != 0)
                return ::testing::AssertionFailure() << "expected " << label << " at " << line;
            line = out.find('\n', line) + 1;
        }
        // The twelfth and thirteenth rows have two forms: a failure shows error and recovery where
        // the other states show target and progress.
        for (auto pair : {std::pair{"target: ", "error: "}, std::pair{"progress: ", "recovery: "}}) {
            if (out.compare(line, strlen(pair.first), pair.first) != 0 &&
                out.compare(line, strlen(pair.second), pair.second) != 0)
                return ::testing::AssertionFailure() << "expected " << pair.first << " at " << line;
            line = out.find('\n', line) + 1;
        }
        // Steps back onto the newline that ends the last row, because the search pattern itself
        // begins with a newline.
        at = line - 1;
    }
    return ::testing::AssertionSuccess();
}

// Rewrites a file the way a careless service would: truncate, then write in place.
void rewrite_in_place(const std::string &path, const std::string &content)
{
    // Between the truncation and the end of the write, a reader can find the file empty or cut
    // short, which is the condition this test is after.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A writer thread keeps changing the files until the console has finished all its passes, so the
// output is produced under constant change; it is then checked for whole blocks and known states.
TEST(hostile_input, status_files_rewritten_hundreds_of_times_a_second)
{
    test_world world;
    world.write("uptime", "100.0 1.0\n");
    const std::vector<std::string> states = {"READY", "RUNNING", "DEGRADED", "FAILED"};
    std::atomic<bool> done = false;
    std::atomic<long> writes = 0;
    std::thread writer([&] {
        const char *stages[] = {"network", "registration", "action"};
        for (long round = 0; !done; ++round) {
            // Four states against three stages pair up in all 12 ways every 12 rounds. Round 5,
            // for example, writes RUNNING to the action stage with code E5 and progress 5. The
            // remainder by 101 keeps progress within 0 to 100.
            const std::string &state = states[round % states.size()];
            std::string content = stage(state, "DETAIL=round " + std::to_string(round) +
                                                    "\nCODE=E" + std::to_string(round % 7) +
                                                    "\nATTEMPT=1\nATTEMPT_LIMIT=3\nPROGRESS_PERCENT=" +
                                                    std::to_string(round % 101) + "\n");
            std::string relative = std::string("status/") + stages[round % 3] + ".env";
            // Odd rounds go through the world's own write and even ones through the truncating
            // rewrite, so the console meets both ways of replacing a file.
            if (round % 2)
                world.write(relative, content);
            else
                rewrite_in_place(world.path(relative), content);
            rewrite_in_place(world.path("run/ondrela.env"),
                             "VORN_INTERFACE=eth" + std::to_string(round % 4) + "\nVORNDEST=10.0.0." +
                                 std::to_string(round % 250) + "\n");
            writes += 2;
            // The pause of 2000 microseconds caps the loop at 500 rounds, or 1000 rewrites, a
            // second.
            usleep(2000);
        }
    });
    auto started = std::chrono::steady_clock::now();
    // No stops are asked for here: the console runs freely to its 3000th wait and then gets
    // SIGTERM, which must still end it with status 0.
    console_process process({console}, fast_clock(3000));
    int status = process.wait_exit(120000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Has to be set before the join, since the writer loops until it sees it. The count of writes
    // is final only after the join.
    done = true;
    writer.join();
    std::cout << writes << " rewrites in " << seconds << " s (" << writes / seconds << " per second)\n";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(only_printable_lines(process.output()));
    size_t blocks = 0;
    std::vector<std::string> allowed = states;
    // The writer never writes these two, yet they are allowed. IDLE, for one, is what the console
    // shows when it knows no stage, as when it reads a file just truncated.
    allowed.insert(allowed.end(), {"STARTING", "IDLE"});
    EXPECT_TRUE(blocks_are_whole(process.output(), allowed, blocks));
    // blocks_are_whole also succeeds on output without any block, so this count keeps the check
    // above from passing on nothing.
    EXPECT_GT(blocks, 10u) << "the changing files are shown";
}

TEST(hostile_input, extension_directory_with_100000_entries)
{
    test_world world;
    world.make_directory("extensions");
    // The images are empty files; it is their number that loads the console, not their content.
    for (int i = 0; i < 100000; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%s/image-%06d.raw", world.path("extensions").c_str(), i);
        int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // Four passes give three measured ones, each with the full directory in place.
    pass_figures figures = measure_passes(4);
    report("100000 extension images", figures);
    EXPECT_EQ(figures.status, 0);
    // Only the first block is compared. It must equal the one for an empty world, as images alone
    // change none of its rows.
    EXPECT_EQ(figures.output.substr(0, nothing_known.size()), nothing_known);
}

}  // namespace

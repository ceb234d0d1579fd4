#include "status_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "shown_text.h"
#include "test_world.h"

namespace {

// Against the fixture's uptime of 130, the default times mean 40 seconds in the stage and 30 since
// the update. extra is appended as it stands, so it must consist of whole KEY=value lines.
std::string stage(const std::string &state, const std::string &extra = "", int updated = 100, int started = 90)
{
    return "SCHEMA=1\nSTATE=" + state + "\nUPDATED_SECONDS=" + std::to_string(updated) +
           "\nSTARTED_SECONDS=" + std::to_string(started) + "\n" + extra;
}

class collect_status_test : public ::testing::Test {
protected:
    test_world world;
    // Not initialised here: collect_status clears it at the start of a pass, and nothing may be
    // read from it before the first collect.
    status_snapshot snapshot;

    // The fraction is dropped, so a pass works with 130 seconds, which is shown as 00:02:10.
    void SetUp() override { world.write("uptime", "130.5 10.0\n"); }
    void collect() { collect_status(&snapshot); }
    // A field as the console shows it.
    const char *shown(snapshot_field field) const { return shown_text(snapshot, field); }
};

struct control_case {
    const char *name;
    const char *cmdline;
    // The contents of the four stage files; an empty string means that the stage has no file.
    std::string network, extensions, registration, action;
    const char *state;
    const char *activity;
    const char *in_stage;
    const char *contact;
};

TEST_F(collect_status_test, chooses_the_controlling_stage_and_contact_text)
{
    const control_case cases[] = {
        {"nothing at all", "", "", "", "", "", "IDLE", "No Vorn endpoint configured", "00:02:10", "Not configured"},
        {"empty vornd word", "vornd=", "", "", "", "", "STARTING", "Waiting for Ondrela services", "00:02:10",
         "Waiting"},
        {"network ready with endpoint", "vornd=x", stage("READY", "DETAIL=up\n", 120), "", "", "", "STARTING",
         "Starting Vorn registration", "00:00:10", "Network ready"},
        {"network ready without endpoint", "", stage("READY", "DETAIL=up\n"), "", "", "", "READY", "up",
         "00:00:40", "Network ready"},
        {"network configuring", "vornd=x", stage("CONFIGURING_NETWORK"), "", "", "", "CONFIGURING_NETWORK",
         "No detail", "00:00:40", "Waiting"},
        {"extensions failed outranks the rest", "", stage("READY"), stage("FAILED", "DETAIL=bad image\n"),
         stage("ACTION_RECEIVED"), stage("RUNNING"), "FAILED", "bad image", "00:00:40", "Action received"},
        {"extensions degraded alone does not control", "", "", stage("DEGRADED"), "", "", "IDLE",
         "No Vorn endpoint configured", "00:02:10", "Not configured"},
        {"action controls over registration", "", stage("READY"), "", stage("CONTACTING_VORN"),
         stage("RUNNING", "DETAIL=copying\n"), "RUNNING", "copying", "00:00:40", "Contacting"},
        {"registration failed outranks action", "", "", "", stage("FAILED", "DETAIL=timeout\n"),
         stage("FAILED", "DETAIL=other\n"), "FAILED", "timeout", "00:00:40", "Failed"},
        {"a network that lost its lease outranks the later stages", "", stage("DEGRADED", "DETAIL=lease lost\n"), "",
         stage("ACTION_RECEIVED"), stage("READY", "DETAIL=installed\n"), "DEGRADED", "lease lost", "00:00:40",
         "Action received"},
        {"a failed action outranks a network without its lease", "", stage("DEGRADED", "DETAIL=lease lost\n"), "",
         stage("ACTION_RECEIVED"), stage("FAILED", "DETAIL=disk\n"), "FAILED", "disk", "00:00:40",
         "Action received"},
        {"registration controls without action", "", "", "", stage("RUNNING", "DETAIL=asking\n"), "", "RUNNING",
         "asking", "00:00:40", "Not configured"},
        {"registration running, network ready", "", stage("READY"), "", stage("RUNNING"), "", "RUNNING",
         "No detail", "00:00:40", "Network ready"},
        {"start later than uptime", "", stage("READY", "", 500, 400), "", "", "", "READY", "No detail",
         "00:00:00", "Network ready"},
        {"invalid record does not count", "vornd=x", "SCHEMA=2\nSTATE=READY\nUPDATED_SECONDS=1\n", "", "", "",
         "STARTING", "Waiting for Ondrela services", "00:02:10", "Waiting"},
    };
    for (const control_case &c : cases) {
        world.write("cmdline", std::string(c.cmdline) + "\n");
        const std::pair<const char *, const std::string *> stages[] = {
            {"network", &c.network}, {"extensions", &c.extensions}, {"registration", &c.registration},
            {"action", &c.action}};
        for (const auto &[name, content] : stages) {
            if (content->empty())
                world.remove(std::string("status/") + name + ".env");
            else
                world.write_stage(name, *content);
        }
        collect();
        EXPECT_STREQ(shown(snapshot_field::state), c.state) << c.name;
        EXPECT_STREQ(shown(snapshot_field::activity), c.activity) << c.name;
        EXPECT_STREQ(snapshot.in_stage, c.in_stage) << c.name;
        EXPECT_STREQ(shown(snapshot_field::contact), c.contact) << c.name;
    }
}

TEST_F(collect_status_test, failed_record_composes_error_and_recovery)
{
    // The last row leaves out both CODE and DETAIL and expects an empty text, which shows that the
    // separator is not printed on its own.
    const std::tuple<const char *, std::string, const char *> cases[] = {
        {"code and detail", "CODE=E7\nDETAIL=disk gone\nRECOVERY=Replace disk\n", "E7: disk gone"},
        {"detail only", "DETAIL=disk gone\n", "disk gone"},
        {"neither", "", ""},
    };
    for (const auto &[name, extra, error] : cases) {
        world.write_stage("action", stage("FAILED", extra));
        collect();
        EXPECT_EQ(snapshot.state, stage_state::failed) << name;
        EXPECT_STREQ(snapshot.error.text, error) << name;
    }
    // The first case set a RECOVERY and the last one has none, so this also shows that a pass does
    // not keep the older text.
    EXPECT_STREQ(snapshot.recovery.text, "");

    // Has the same keys as a failure, so only the state can be the reason that no error is
    // composed.
    world.write_stage("action", stage("DEGRADED", "CODE=E1\nDETAIL=retrying\nRECOVERY=Check cable\n"));
    collect();
    EXPECT_STREQ(snapshot.error.text, "") << "only FAILED records carry an error";
    EXPECT_STREQ(snapshot.recovery.text, "Check cable");
}

// The rows meet the edges of format_progress. A percentage of 0 still wins, because the flag
// decides and not the value. A retry of 30 seconds with 30 gone is due and loses its countdown. An
// update at 500 lies after uptime 130, so no time counts as passed and the full 30 seconds are
// shown.
TEST_F(collect_status_test, progress_rules)
{
    // Uptime 130, updated at 100: 30 seconds have passed since the record was written.
    const std::tuple<const char *, std::string, int, const char *> cases[] = {
        {"percent", "PROGRESS_PERCENT=40\n", 100, "40%"},
        {"percent wins over attempts", "PROGRESS_PERCENT=0\nATTEMPT=1\nATTEMPT_LIMIT=3\n", 100, "0%"},
        {"attempt without limit", "ATTEMPT=1\n", 100, ""},
        {"attempts", "ATTEMPT=2\nATTEMPT_LIMIT=5\n", 100, "Attempt 2 of 5"},
        {"retry countdown", "ATTEMPT=2\nATTEMPT_LIMIT=5\nNEXT_RETRY_SECONDS=45\n", 100,
         "Attempt 2 of 5; retry in 15s"},
        {"retry due", "ATTEMPT=2\nATTEMPT_LIMIT=5\nNEXT_RETRY_SECONDS=30\n", 100, "Attempt 2 of 5"},
        {"retry zero", "ATTEMPT=2\nATTEMPT_LIMIT=5\nNEXT_RETRY_SECONDS=0\n", 100, "Attempt 2 of 5"},
        {"update in the future", "ATTEMPT=1\nATTEMPT_LIMIT=2\nNEXT_RETRY_SECONDS=30\n", 500,
         "Attempt 1 of 2; retry in 30s"},
    };
    for (const auto &[name, extra, updated, progress] : cases) {
        // No other stage has a file in this test, so the action record controls in any state.
        world.write_stage("action", stage("DEGRADED", extra, updated, 90));
        collect();
        EXPECT_STREQ(snapshot.progress.text, progress) << name;
    }
}

TEST_F(collect_status_test, endpoint_from_vornd_word_and_state_file)
{
    world.write("cmdline", "vornd=10.0.0.1:3001\n");
    collect();
    EXPECT_STREQ(snapshot.server.text, "10.0.0.1:3001");

    // The vornd word is still on the command line, so this shows which of the two sources wins.
    // The 200 letters are cut to 127, the size of the server field less its terminator.
    world.write("run/ondrela.env", "VORNDEST=" + std::string(200, 's') + "\n");
    collect();
    EXPECT_EQ(std::string(snapshot.server.text), std::string(127, 's')) << "VORNDEST wins, cut to the field";

    // Takes the vornd word away, so that the contact "Waiting" can only come from the empty
    // VORNDEST.
    world.write("cmdline", "\n");
    world.write("run/ondrela.env", "VORNDEST=\n");
    collect();
    EXPECT_STREQ(snapshot.server.text, "");
    EXPECT_STREQ(shown(snapshot_field::contact), "Waiting") << "an empty VORNDEST still configures the endpoint";
}

TEST_F(collect_status_test, every_text_is_printable_and_within_its_field)
{
    // Control bytes that a terminal would act on, followed by 400 letters, which is more than any
    // of the fields measured below can hold.
    std::string hostile = "\x1b]0;owned\x07\x1b[2J" + std::string(400, 'x');
    world.write("cmdline", "vornd=" + hostile + "\n");
    world.write_stage("action", stage("FAILED", "CODE=" + hostile + "\nDETAIL=" + hostile + "\nRECOVERY=" + hostile +
                                                    "\nTARGET=" + hostile + "\nACTION=" + hostile + "\n"));
    world.write("run/ondrela.env", "VORN_INTERFACE=" + hostile + "\nVORN_GATEWAY=" + hostile + "\n");
    collect();
    // Goes through the fields by number up to snapshot_field_count, so the check needs no list of
    // its own to keep up to date.
    for (int field = 0; field < snapshot_field_count; ++field) {
        for (const char *text = shown(static_cast<snapshot_field>(field)); *text; ++text) {
            unsigned char byte = static_cast<unsigned char>(*text);
            ASSERT_TRUE(byte >= 0x20 && byte <= 0x7e) << "field " << field;
        }
    }
    // Each length is the array size less the terminator: 161, 192 and 32. A shorter text would
    // mean that it was cut too early.
    EXPECT_EQ(strlen(snapshot.error.text), 160u);
    EXPECT_EQ(strlen(snapshot.target.text), 191u);
    EXPECT_EQ(strlen(snapshot.interface.text), 31u);
}

// What one version of the action record and of the network state file shows.
struct shown_version {
    std::string action_file;
    std::string state_file;
    // In the order shown_action returns them: state, activity, error, recovery, target, action
    // name, progress. All are strings, so a swapped pair would compile and fail only when the test
    // runs.
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string> action;
    // In the order shown_network returns them: interface, address, gateway, method, link state,
    // MAC address, server.
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string> network;
};

// Error, recovery and progress are taken as stored, so an unknown one compares as an empty string;
// the rest are the words the console shows. The strings are copies, so the result stays as it is
// when the next pass overwrites the snapshot.
auto shown_action(const status_snapshot &s)
{
    auto text = [&](snapshot_field field) { return std::string(shown_text(s, field)); };
    return std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string>(
        text(snapshot_field::state), text(snapshot_field::activity), s.error.text, s.recovery.text,
        text(snapshot_field::target), text(snapshot_field::action_name), s.progress.text);
}

auto shown_network(const status_snapshot &s)
{
    auto text = [&](snapshot_field field) { return std::string(shown_text(s, field)); };
    return std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string>(
        text(snapshot_field::interface), text(snapshot_field::address), text(snapshot_field::gateway),
        text(snapshot_field::method), text(snapshot_field::link_state), text(snapshot_field::mac_address),
        s.server.text);
}

// Services replace their files atomically (a temporary file renamed over the old one) so
// that a reader sees one version or the other; a pass must never show a record that
// mixes the two, whichever moment the rename falls on.
TEST_F(collect_status_test, a_file_replaced_during_passes_never_mixes_two_versions)
{
    // The two versions differ in all seven shown texts of each file, and also in which keys they
    // have: only the first has a percentage and a gateway, only the second a CODE and a MAC
    // address. Any mixture therefore equals neither tuple.
    const shown_version versions[] = {
        {stage("RUNNING", "DETAIL=Writing image\nACTION=install\nTARGET=image-a\nPROGRESS_PERCENT=40\n"),
         "VORN_INTERFACE=eth0\nVORN_SOURCE_PREFIXED_ADDRESS=10.0.0.5/24\nVORN_GATEWAY=10.0.0.1\n"
         "VORNDEST=10.0.0.1:3001\n",
         {"RUNNING", "Writing image", "", "", "image-a", "install", "40%"},
         {"eth0", "10.0.0.5/24", "10.0.0.1", "DHCP", "unknown", "unknown", "10.0.0.1:3001"}},
        {stage("FAILED",
               "DETAIL=Disk vanished\nCODE=E_DISK\nRECOVERY=Replace the disk\nACTION=osimage\nTARGET=image-b\n"
               "ATTEMPT=2\nATTEMPT_LIMIT=3\n",
               120, 95),
         "VORN_INTERFACE=eth1\nVORN_SOURCE_ADDRESS=fd00::9\nVORN_NETWORK_METHOD=static\nVORN_LINK_STATE=up\n"
         "VORN_MAC_ADDRESS=52:54:00:00:00:09\nVORNDEST=10.9.9.9:3001\n",
         {"FAILED", "Disk vanished", "E_DISK: Disk vanished", "Replace the disk", "image-b", "osimage",
          "Attempt 2 of 3"},
         {"eth1", "fd00::9", "not reported", "Static", "up", "52:54:00:00:00:09", "10.9.9.9:3001"}},
    };
    // Each version is first read with nothing else running, so that a wrong expectation stops the
    // test here and is not counted as a mixture later.
    for (const shown_version &version : versions) {
        world.write_stage("action", version.action_file);
        world.write("run/ondrela.env", version.state_file);
        collect();
        ASSERT_EQ(shown_action(snapshot), version.action) << "the fixture itself";
        ASSERT_EQ(shown_network(snapshot), version.network) << "the fixture itself";
    }

    // Shared by the two threads without a lock, so it has to be atomic.
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (size_t turn = 0; !stop; ++turn) {
            // The versions alternate from turn to turn, so each write replaces a file with the
            // other version.
            const shown_version &version = versions[turn % 2];
            world.write_stage("action", version.action_file);
            world.write("run/ondrela.env", version.state_file);
        }
    });
    constexpr int passes = 5000;
    // The first index is the file, 0 for the action record and 1 for the network state; the second
    // is the version that was recognised.
    int seen[2][2] = {};
    int mixed_action = 0;
    int mixed_network = 0;
    // The loop only counts and asserts nothing: a failed ASSERT would return from the test while
    // the writer still runs, and destroying a thread that was not joined ends the whole program.
    for (int pass = 0; pass < passes; ++pass) {
        collect();
        auto action = shown_action(snapshot);
        auto network = shown_network(snapshot);
        // The writer replaces the two files one after the other, so one pass may rightly see the
        // new action and the old network. Each file is therefore judged on its own.
        bool action_known = false;
        bool network_known = false;
        for (int v = 0; v < 2; ++v) {
            if (action == versions[v].action) {
                ++seen[0][v];
                action_known = true;
            }
            if (network == versions[v].network) {
                ++seen[1][v];
                network_known = true;
            }
        }
        // Adds 1 when the texts matched neither version.
        mixed_action += !action_known;
        mixed_network += !network_known;
    }
    // The flag must be set before the join, since the writer loops until it sees it. The join must
    // come before the test ends, because the thread uses the world and these locals by reference.
    stop = true;
    writer.join();
    EXPECT_EQ(mixed_action, 0) << "action records that no file version held, of " << passes;
    EXPECT_EQ(mixed_network, 0) << "network facts that no file version held, of " << passes;
    // Finding no mixture would prove nothing if the files had never changed under the passes, so
    // both versions of both files must have been seen.
    for (int file = 0; file < 2; ++file) {
        EXPECT_GT(seen[file][0], 0) << "the passes never saw the first version";
        EXPECT_GT(seen[file][1], 0) << "the passes never saw the second version";
    }
}

// A process that has opened the other end of a FIFO: it stays blocked in its open until
// a reader opens the FIFO, and is then killed by SIGPIPE when the reader closes first.
class blocked_fifo_writer {
public:
    explicit blocked_fifo_writer(const std::string &path)
    {
        // The child never returns from this constructor. It leaves through _exit, which skips the
        // exit handlers and the flushing of output buffers it inherited from the test process.
        pid_ = fork();
        if (pid_ == 0) {
            // An ignored SIGPIPE would be inherited through fork, and the write would then return
            // an error where this child is meant to be killed.
            signal(SIGPIPE, SIG_DFL);
            // Opened without O_NONBLOCK, so the call waits until a reader opens the other end.
            // This wait is what the test watches.
            int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0)
                _exit(2);
            const char line[] = "install from-fifo\n";
            // The array ends in a null byte that is not part of the line, hence the one byte less.
            _exit(write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1) ? 0 : 3);
        }
    }
    ~blocked_fifo_writer()
    {
        // fork gives -1 when it fails, and kill with -1 would signal every process this one is
        // allowed to signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaps the child, so that no zombie is left behind for each FIFO tried.
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and reap the same child a second time.
    blocked_fifo_writer(const blocked_fifo_writer &) = delete;
    blocked_fifo_writer &operator=(const blocked_fifo_writer &) = delete;

    // Whether the writer is inside its open of the FIFO, waiting for a reader.
    bool waiting_in_open() const
    {
        // On Linux this file starts with the number of the system call a blocked process is in, or
        // with the word "running". In the second case the extraction fails and number matches
        // neither call.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        in >> number;
        return number == SYS_openat || number == SYS_open;
    }
    bool wait_until_waiting() const
    {
        // fork returns before the child has reached its open, so the state is polled, up to 2000
        // times with a millisecond between tries, which gives the child at least two seconds.
        for (int tries = 0; tries < 2000; ++tries) {
            if (waiting_in_open())
                return true;
            usleep(1000);
        }
        return false;
    }
    // With WNOHANG, waitpid gives 0 while the child lives. Once the child has ended, the call
    // reaps it and gives its pid, and later calls give -1, so the answer stays false.
    bool still_running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST_F(collect_status_test, a_fifo_in_place_of_an_input_neither_blocks_nor_releases_its_writer)
{
    for (const char *input : {"run/destiny", "status/action.env", "run/ondrela.env", "os-release", "cmdline",
                              "uptime", "sys/class/dmi/id/product_serial"}) {
        // mkfifo fails on a path that exists, and the uptime file at least is there from SetUp.
        world.remove(input);
        // mkfifo does not create missing directories, and some of these inputs lie several levels
        // down.
        world.make_directory(std::filesystem::path(input).parent_path().string());
        ASSERT_EQ(mkfifo(world.path(input).c_str(), 0600), 0) << input;
        blocked_fifo_writer writer(world.path(input));
        // Without this wait a pass could finish before the writer had reached its open, and the
        // checks below would say nothing about that pass.
        ASSERT_TRUE(writer.wait_until_waiting()) << input;
        for (int pass = 0; pass < 3; ++pass)
            collect();
        // The word shown when no action is known: the line offered by the writer was not taken as
        // one.
        EXPECT_STREQ(shown(snapshot_field::action_name), "waiting") << input;
        // Both checks are needed. A reader that opened the FIFO would let the writer go on to its
        // write and then end; the second check also catches a writer that has left its open but
        // has not ended yet.
        EXPECT_TRUE(writer.still_running()) << input << ": the pass opened the FIFO";
        EXPECT_TRUE(writer.waiting_in_open()) << input << ": the pass opened the FIFO";
        // Removes only the name; the writer goes on waiting until its destructor kills it at the
        // end of this turn.
        world.remove(input);
    }
    // The FIFO cases replaced and then removed the uptime file, so it is written again to show
    // that an ordinary pass works after them.
    world.write("uptime", "130.5 10.0\n");
    collect();
    EXPECT_STREQ(snapshot.in_stage, "00:02:10");
}

// A fact the pass could not find is unknown and holds no text (the summary and the report
// give it its words); a fact it found is known, with its value.
TEST_F(collect_status_test, facts_are_known_exactly_when_a_source_gave_them)
{
    struct fact_case {
        const char *name;
        // Points into the fixture's snapshot, as field does, so the one table can be checked after
        // both passes without being built again.
        const bool *known;
        const char *field;
        const char *sample_value;  // the value in the sample world below
    };
    const fact_case cases[] = {
        {"registration detail", &snapshot.registration_stage.detail.known, snapshot.registration_stage.detail.text,
         "assigned"},
        {"node name", &snapshot.node_name.known, snapshot.node_name.text, "node-7"},
        {"serial", &snapshot.serial.known, snapshot.serial.text, "SN-1"},
        {"uuid", &snapshot.uuid.known, snapshot.uuid.text, "uuid-1"},
        {"boot loader", &snapshot.boot_loader.known, snapshot.boot_loader.text, "PXE (unknown loader)"},
        {"interface", &snapshot.interface.known, snapshot.interface.text, "eth0"},
        {"address", &snapshot.address.known, snapshot.address.text, "10.0.0.7/24"},
        {"link", &snapshot.link_state.known, snapshot.link_state.text, "up"},
        {"mac", &snapshot.mac_address.known, snapshot.mac_address.text, "52:54:00:00:00:07"},
        {"gateway", &snapshot.gateway.known, snapshot.gateway.text, "10.0.0.1"},
        {"dns", &snapshot.dns_servers.known, snapshot.dns_servers.text, "10.0.0.53"},
        {"server", &snapshot.server.known, snapshot.server.text, "10.0.0.1:3001"},
        {"action", &snapshot.action_name.known, snapshot.action_name.text, "install"},
        {"action label", &snapshot.action_label.known, snapshot.action_label.text, "Install assigned image"},
        {"target", &snapshot.target.known, snapshot.target.text, "image-7"},
        {"extensions", &snapshot.extension_names.known, snapshot.extension_names.text, "tools.raw"},
        {"providers", &snapshot.provider_names.known, snapshot.provider_names.text, "ipmi.json"},
        {"progress", &snapshot.progress.known, snapshot.progress.text, "40%"},
        {"error", &snapshot.error.known, snapshot.error.text, ""},
        {"recovery", &snapshot.recovery.known, snapshot.recovery.text, "Wait"},
    };
    // Only the uptime file exists at this point, so every fact in the table has to come out
    // unknown.
    collect();
    for (const fact_case &c : cases) {
        EXPECT_FALSE(*c.known) << c.name << " in the empty world";
        EXPECT_STREQ(c.field, "") << c.name << " in the empty world";
    }
    EXPECT_FALSE(snapshot.registration_stage.valid);
    // No interface has been published yet, so there was no link to ask about.
    EXPECT_FALSE(snapshot.link_looked_up);

    // The state file below has no VORNDEST, so the server row gets its value from vornd here.
    world.write("cmdline", "BOOTIF=01-52-54-00-00-00-07 vornd=10.0.0.1:3001\n");
    world.write_stage("registration", stage("ACTION_RECEIVED", "DETAIL=assigned\nNODE_NAME=node-7\n"));
    world.write_stage("action", stage("RUNNING", "ACTION=install\nTARGET=image-7\nPROGRESS_PERCENT=40\n"
                                                 "RECOVERY=Wait\n"));
    world.write("sys/class/dmi/id/product_serial", "SN-1\n");
    world.write("sys/class/dmi/id/product_uuid", "uuid-1\n");
    // The state file names eth0 but gives no VORN_LINK_STATE, so the link row gets its "up" from
    // this file.
    world.write("sys/class/net/eth0/operstate", "up\n");
    world.write("run/ondrela.env", "VORN_INTERFACE=eth0\nVORN_SOURCE_PREFIXED_ADDRESS=10.0.0.7/24\n"
                                   "VORN_GATEWAY=10.0.0.1\nVORN_DNS_SERVERS=10.0.0.53\n"
                                   "VORN_MAC_ADDRESS=52:54:00:00:00:07\n");
    world.write("extensions/tools.raw", "");
    world.write("providers/ipmi.json", "{}");
    collect();
    for (const fact_case &c : cases) {
        // An empty sample value means that the fact must stay unknown. Only the error row has one:
        // the controlling action record is RUNNING, and an error is composed for FAILED alone.
        EXPECT_EQ(*c.known, c.sample_value[0] != '\0') << c.name;
        EXPECT_STREQ(c.field, c.sample_value) << c.name;
    }
    EXPECT_TRUE(snapshot.registration_stage.valid);
    EXPECT_TRUE(snapshot.link_looked_up);

    // A name that reads exactly as Vorn's word for no name is taken for no name.
    world.write_stage("registration", stage("ACTION_RECEIVED", "NODE_NAME=unassigned\n"));
    collect();
    // The pass before this one knew the node as node-7, so the check also shows that the old name
    // is gone.
    EXPECT_FALSE(snapshot.node_name.known);
}

}  // namespace

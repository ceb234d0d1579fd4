#include "status_snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "test_world.h"

namespace {

std::string stage(const std::string &state, const std::string &extra = "", int updated = 100, int started = 90)
{
    return "SCHEMA=1\nSTATE=" + state + "\nUPDATED_SECONDS=" + std::to_string(updated) +
           "\nSTARTED_SECONDS=" + std::to_string(started) + "\n" + extra;
}

class collect_status_test : public ::testing::Test {
protected:
    test_world world;
    status_snapshot snapshot;

    void SetUp() override { world.write("uptime", "130.5 10.0\n"); }
    void collect() { collect_status(&snapshot); }
};

struct control_case {
    const char *name;
    const char *cmdline;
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
        EXPECT_STREQ(snapshot.state, c.state) << c.name;
        EXPECT_STREQ(snapshot.activity, c.activity) << c.name;
        EXPECT_STREQ(snapshot.in_stage, c.in_stage) << c.name;
        EXPECT_STREQ(snapshot.contact, c.contact) << c.name;
    }
}

TEST_F(collect_status_test, failed_record_composes_error_and_recovery)
{
    const std::tuple<const char *, std::string, const char *> cases[] = {
        {"code and detail", "CODE=E7\nDETAIL=disk gone\nRECOVERY=Replace disk\n", "E7: disk gone"},
        {"detail only", "DETAIL=disk gone\n", "disk gone"},
        {"neither", "", ""},
    };
    for (const auto &[name, extra, error] : cases) {
        world.write_stage("action", stage("FAILED", extra));
        collect();
        EXPECT_STREQ(snapshot.state, "FAILED") << name;
        EXPECT_STREQ(snapshot.error, error) << name;
    }
    EXPECT_STREQ(snapshot.recovery, "");

    world.write_stage("action", stage("DEGRADED", "CODE=E1\nDETAIL=retrying\nRECOVERY=Check cable\n"));
    collect();
    EXPECT_STREQ(snapshot.error, "") << "only FAILED records carry an error";
    EXPECT_STREQ(snapshot.recovery, "Check cable");
}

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
        world.write_stage("action", stage("DEGRADED", extra, updated, 90));
        collect();
        EXPECT_STREQ(snapshot.progress, progress) << name;
    }
}

TEST_F(collect_status_test, endpoint_from_vornd_word_and_state_file)
{
    world.write("cmdline", "vornd=10.0.0.1:3001\n");
    collect();
    EXPECT_STREQ(snapshot.server, "10.0.0.1:3001");

    world.write("run/ondrela.env", "VORNDEST=" + std::string(200, 's') + "\n");
    collect();
    EXPECT_EQ(std::string(snapshot.server), std::string(127, 's')) << "VORNDEST wins, cut to the field";

    world.write("cmdline", "\n");
    world.write("run/ondrela.env", "VORNDEST=\n");
    collect();
    EXPECT_STREQ(snapshot.server, "");
    EXPECT_STREQ(snapshot.contact, "Waiting") << "an empty VORNDEST still configures the endpoint";
}

TEST_F(collect_status_test, every_text_is_printable_and_within_its_field)
{
    std::string hostile = "\x1b]0;owned\x07\x1b[2J" + std::string(400, 'x');
    world.write("cmdline", "vornd=" + hostile + "\n");
    world.write_stage("action", stage("FAILED", "CODE=" + hostile + "\nDETAIL=" + hostile + "\nRECOVERY=" + hostile +
                                                    "\nTARGET=" + hostile + "\nACTION=" + hostile + "\n"));
    world.write("run/ondrela.env", "VORN_INTERFACE=" + hostile + "\nVORN_GATEWAY=" + hostile + "\n");
    collect();
    ASSERT_EQ(snapshot.extension_count + snapshot.provider_count, 0u) << "the scan below reads the counters too";
    const char *bytes = reinterpret_cast<const char *>(&snapshot);
    for (size_t i = 0; i < sizeof snapshot; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        ASSERT_TRUE(byte == 0 || (byte >= 0x20 && byte <= 0x7e)) << "offset " << i;
    }
    EXPECT_EQ(strlen(snapshot.error), 160u);
    EXPECT_EQ(strlen(snapshot.target), 191u);
    EXPECT_EQ(strlen(snapshot.interface), 31u);
}

}  // namespace

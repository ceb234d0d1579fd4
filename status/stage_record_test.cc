/*
 * Checks how the text of a stage file becomes a record: which files are refused outright, how
 * optional keys are read, bounded or dropped, and which state keywords are accepted. Each test
 * writes its files into a test_world and loads them back through the fixture, which points the
 * loader at that world's status directory. Tests that look at single fields assert valid first, so
 * a refused file stops them there and does not show up as a row of wrong fields.
 */
#include "stage_record.h"

#include <gtest/gtest.h>

#include <string>

#include "test_world.h"

namespace {

class stage_record_load : public ::testing::Test {
protected:
    test_world world;

    // Hides the free function of the same name, so the call inside needs its leading ::; without
    // it the name would find this one-argument member and not compile.
    stage_record load_stage_record(const char *stage) const
    {
        return ::load_stage_record(input_directory(world.path("status").c_str()), stage);
    }
};

// The three keys a file needs to be accepted, ending in a newline so that a test can append
// further keys as lines of their own.
const char *const valid_head = "SCHEMA=1\nSTATE=RUNNING\nUPDATED_SECONDS=100\n";

TEST_F(stage_record_load, rejects_files_without_schema_state_or_update_time)
{
    // Each row spoils one required key and leaves the other two good, so a refusal can be put down
    // to that key. The rows "01" and "1 " show that SCHEMA must match as text, not as a number.
    const std::pair<const char *, std::string> invalid[] = {
        {"no schema", "STATE=READY\nUPDATED_SECONDS=1\n"},
        {"schema 2", "SCHEMA=2\nSTATE=READY\nUPDATED_SECONDS=1\n"},
        {"schema with leading zero", "SCHEMA=01\nSTATE=READY\nUPDATED_SECONDS=1\n"},
        {"schema with trailing blank", "SCHEMA=1 \nSTATE=READY\nUPDATED_SECONDS=1\n"},
        {"lower-case state", "SCHEMA=1\nSTATE=ready\nUPDATED_SECONDS=1\n"},
        {"unknown state", "SCHEMA=1\nSTATE=DONE\nUPDATED_SECONDS=1\n"},
        {"no update time", "SCHEMA=1\nSTATE=READY\n"},
        {"update time with letters", "SCHEMA=1\nSTATE=READY\nUPDATED_SECONDS=12ab\n"},
    };
    for (const auto &[name, content] : invalid) {
        // The added DETAIL gives the refused file something to leak: without it the check for an
        // empty detail would pass even if the loader filled fields before refusing.
        world.write_stage("network", content + "DETAIL=should not show\n");
        stage_record record = load_stage_record("network");
        EXPECT_FALSE(record.valid) << name;
        EXPECT_STREQ(record.detail, "") << name;
    }
}

TEST_F(stage_record_load, refuses_unsafe_stage_names_and_non_files)
{
    world.write_stage("network", valid_head);
    // A good file one level above the status directory, which "../network" would reach if the name
    // were joined to the path unchecked.
    world.write("network.env", valid_head);
    for (const char *name : {"", "../network", "a b", "status/network"})
        EXPECT_FALSE(load_stage_record(name).valid) << name;
    // The name exists but is a directory, so the refusal has to come from the kind of file and not
    // from its absence.
    world.make_directory("status/action.env");
    EXPECT_FALSE(load_stage_record("action").valid);
}

TEST_F(stage_record_load, reads_every_field)
{
    // STATE stands here twice and the first one counts, so READY is expected and not FAILED.
    // Quotes around a value are dropped, and the tab in DETAIL comes back as a space.
    world.write_stage("action", "SCHEMA=\"1\"\nSTATE=\"READY\"\nSTATE=FAILED\nUPDATED_SECONDS=200\n"
                                "STARTED_SECONDS=150\nDETAIL=Writing\tdisk\nCODE=E42\nRECOVERY=Reboot\n"
                                "NODE_NAME=n1\nACTION=install\nTARGET=img\nATTEMPT=2\nATTEMPT_LIMIT=5\n"
                                "NEXT_RETRY_SECONDS=30\nPROGRESS_PERCENT=100\n");
    stage_record record = load_stage_record("action");
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.state, stage_state::ready);
    EXPECT_EQ(record.updated_seconds, 200u);
    EXPECT_EQ(record.started_seconds, 150u);
    EXPECT_STREQ(record.detail, "Writing disk");
    EXPECT_STREQ(record.code, "E42");
    EXPECT_STREQ(record.recovery, "Reboot");
    EXPECT_STREQ(record.node_name, "n1");
    EXPECT_STREQ(record.action, "install");
    EXPECT_STREQ(record.target, "img");
    EXPECT_TRUE(record.has_attempt && record.has_attempt_limit && record.has_next_retry && record.has_progress);
    EXPECT_EQ(record.attempt, 2u);
    EXPECT_EQ(record.attempt_limit, 5u);
    EXPECT_EQ(record.next_retry_seconds, 30u);
    EXPECT_EQ(record.progress_percent, 100u);
}

TEST_F(stage_record_load, optional_fields_default_and_bound)
{
    // The 300 letters are cut to 160, which leaves the last byte of detail[161] for the
    // terminator. 4294967295 is the largest uint32_t and is kept; 4294967296 is one too many and
    // is dropped, not wrapped to 0. A dropped number leaves its flag false, which tells it from a
    // real 0.
    world.write_stage("action", std::string(valid_head) + "DETAIL=" + std::string(300, 'd') +
                                    "\nATTEMPT=4294967295\nATTEMPT_LIMIT=4294967296\nNEXT_RETRY_SECONDS=x\n"
                                    "PROGRESS_PERCENT=101\n");
    stage_record record = load_stage_record("action");
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(record.started_seconds, 100u) << "missing STARTED_SECONDS takes UPDATED_SECONDS";
    EXPECT_EQ(strlen(record.detail), 160u);
    EXPECT_TRUE(record.has_attempt);
    EXPECT_EQ(record.attempt, 4294967295u);
    EXPECT_FALSE(record.has_attempt_limit);
    EXPECT_EQ(record.attempt_limit, 0u);
    EXPECT_FALSE(record.has_next_retry);
    EXPECT_FALSE(record.has_progress);
    EXPECT_EQ(record.progress_percent, 0u);
}

// Every keyword is read into its own state and shown as written.
TEST_F(stage_record_load, reads_each_state_keyword_into_its_state)
{
    // A state added to stage_state needs its own row here, since the loop checks only the rows
    // listed.
    const std::pair<const char *, stage_state> keywords[] = {
        {"STARTING", stage_state::starting},
        {"IDLE", stage_state::idle},
        {"WAITING_FOR_LINK", stage_state::waiting_for_link},
        {"CONFIGURING_NETWORK", stage_state::configuring_network},
        {"CONTACTING_VORN", stage_state::contacting_vorn},
        {"ACTION_RECEIVED", stage_state::action_received},
        {"RUNNING", stage_state::running},
        {"READY", stage_state::ready},
        {"DEGRADED", stage_state::degraded},
        {"FAILED", stage_state::failed},
    };
    for (const auto &[keyword, state] : keywords) {
        world.write_stage("network", std::string("SCHEMA=1\nSTATE=") + keyword + "\nUPDATED_SECONDS=1\n");
        stage_record record = load_stage_record("network");
        ASSERT_TRUE(record.valid) << keyword;
        EXPECT_EQ(record.state, state) << keyword;
        // A round trip through parse_stage_state and stage_state_keyword holds even if two entries
        // of their shared array are swapped; the comparison with the expected enumerator above is
        // what catches a swap.
        EXPECT_STREQ(stage_state_keyword(record.state), keyword);
    }
    // Near misses of FAILED that would be accepted if the comparison trimmed blanks, matched
    // prefixes or ignored case.
    for (const char *text : {"FAILED ", " FAILED", "FAILEDX", "FAIL", "Failed"}) {
        world.write_stage("network", std::string("SCHEMA=1\nSTATE=") + text + "\nUPDATED_SECONDS=1\n");
        EXPECT_FALSE(load_stage_record("network").valid) << text;
    }
}

}  // namespace

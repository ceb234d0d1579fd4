#include "stage_record.h"

#include <gtest/gtest.h>

#include <string>

#include "test_world.h"

namespace {

class stage_record_load : public ::testing::Test {
protected:
    test_world world;
};

const char *const valid_head = "SCHEMA=1\nSTATE=RUNNING\nUPDATED_SECONDS=100\n";

TEST_F(stage_record_load, rejects_files_without_schema_state_or_update_time)
{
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
        world.write_stage("network", content + "DETAIL=should not show\n");
        stage_record record = load_stage_record("network");
        EXPECT_FALSE(record.valid) << name;
        EXPECT_STREQ(record.state, "") << name;
        EXPECT_STREQ(record.detail, "") << name;
    }
}

TEST_F(stage_record_load, refuses_unsafe_stage_names_and_non_files)
{
    world.write_stage("network", valid_head);
    world.write("network.env", valid_head);
    for (const char *name : {"", "../network", "a b", "status/network"})
        EXPECT_FALSE(load_stage_record(name).valid) << name;
    world.make_directory("status/action.env");
    EXPECT_FALSE(load_stage_record("action").valid);
}

TEST_F(stage_record_load, reads_every_field)
{
    world.write_stage("action", "SCHEMA=\"1\"\nSTATE=\"READY\"\nSTATE=FAILED\nUPDATED_SECONDS=200\n"
                                "STARTED_SECONDS=150\nDETAIL=Writing\tdisk\nCODE=E42\nRECOVERY=Reboot\n"
                                "NODE_NAME=n1\nACTION=install\nTARGET=img\nATTEMPT=2\nATTEMPT_LIMIT=5\n"
                                "NEXT_RETRY_SECONDS=30\nPROGRESS_PERCENT=100\n");
    stage_record record = load_stage_record("action");
    ASSERT_TRUE(record.valid);
    EXPECT_STREQ(record.state, "READY");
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

TEST(describe_stage, names_missing_records_and_empty_details)
{
    char state[32];
    char detail[161];
    stage_record record{};
    describe_stage(record, state, detail);
    EXPECT_STREQ(state, "unavailable");
    EXPECT_STREQ(detail, "No status record");

    record.valid = true;
    strcpy(record.state, "IDLE");
    describe_stage(record, state, detail);
    EXPECT_STREQ(state, "IDLE");
    EXPECT_STREQ(detail, "No detail");
}

TEST(is_reported_value, rejects_placeholders_case_sensitively)
{
    const std::pair<const char *, bool> cases[] = {
        {"", false},          {"None", false},         {"Not Specified", false}, {"To be filled by O.E.M.", false},
        {"not reported", false}, {"unknown", false},   {"none", true},           {"Unknown", true},
        {"ABC123", true},
    };
    for (const auto &[text, reported] : cases)
        EXPECT_EQ(is_reported_value(text), reported) << text;
}

}  // namespace

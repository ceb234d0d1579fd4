/*
 * Pins the words that shown_text gives for missing and known facts. Each test starts from a
 * value-initialised snapshot, in which no fact is known and no stage is valid, then sets just the
 * members whose effect it checks. Between them the tests cover stage validity, the placeholder of
 * each optional fact, and known facts whose text is empty.
 */
#include "shown_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(shown_text, names_missing_records_and_empty_details)
{
    status_snapshot s{};
    EXPECT_STREQ(shown_text(s, snapshot_field::network_state), "unavailable");
    EXPECT_STREQ(shown_text(s, snapshot_field::network_detail), "No status record");

    // Making the stage valid moves both answers at once: the state now reads as its keyword, while
    // the detail, still not known, changes from the missing record's words to "No detail".
    s.network_stage.valid = true;
    s.network_stage.state = stage_state::idle;
    EXPECT_STREQ(shown_text(s, snapshot_field::network_state), "IDLE");
    EXPECT_STREQ(shown_text(s, snapshot_field::network_detail), "No detail");
}

// What a snapshot that knows nothing reads as, field by field: the words for a missing fact
// are chosen here and nowhere else.
TEST(shown_text, a_fact_that_is_not_known_reads_as_its_placeholder)
{
    // Fields without a known flag (state, in_stage, release, method, contact) are left out, and
    // the network stage is checked in the test above. A new optional field needs its own row, as
    // nothing here compares the table with snapshot_field_count.
    const std::pair<snapshot_field, const char *> missing[] = {
        {snapshot_field::activity, "No detail"},
        {snapshot_field::progress, "none"},
        {snapshot_field::error, ""},
        {snapshot_field::recovery, "See diagnostics"},
        {snapshot_field::extensions_state, "unavailable"},
        {snapshot_field::extensions_detail, "No status record"},
        {snapshot_field::registration_state, "unavailable"},
        {snapshot_field::registration_detail, "No status record"},
        {snapshot_field::action_state, "unavailable"},
        {snapshot_field::action_detail, "No status record"},
        {snapshot_field::node_name, "unassigned"},
        {snapshot_field::host_name, "unknown"},
        {snapshot_field::serial, "not reported"},
        {snapshot_field::uuid, "not reported"},
        {snapshot_field::architecture, "unknown"},
        {snapshot_field::kernel, "unknown"},
        {snapshot_field::firmware, "not reported"},
        {snapshot_field::boot_loader, "not reported"},
        {snapshot_field::interface, "waiting"},
        {snapshot_field::link_state, "waiting"},
        {snapshot_field::address, "waiting"},
        {snapshot_field::mac_address, "unknown"},
        {snapshot_field::gateway, "not reported"},
        {snapshot_field::dns_servers, "not reported"},
        {snapshot_field::server, "none"},
        {snapshot_field::action_name, "waiting"},
        {snapshot_field::action_label, "waiting"},
        {snapshot_field::target, "none"},
        {snapshot_field::extension_names, "none"},
        {snapshot_field::provider_names, "none"},
    };
    status_snapshot s{};
    for (const auto &[field, words] : missing)
        EXPECT_STREQ(shown_text(s, field), words) << static_cast<int>(field);

    // A link is waiting for an interface to be published, and unknown once asking it failed.
    s.link_looked_up = true;
    // The fact itself is still not known; the flag alone changes the word from "waiting".
    EXPECT_STREQ(shown_text(s, snapshot_field::link_state), "unknown");
}

TEST(shown_text, a_known_fact_reads_as_its_text_even_when_empty)
{
    status_snapshot s{};
    // Setting a fact to empty text still makes it known, so no placeholder may replace it.
    set_fact(s.link_state, "");
    EXPECT_STREQ(shown_text(s, snapshot_field::link_state), "");
    set_fact(s.serial, "SN-1");
    EXPECT_STREQ(shown_text(s, snapshot_field::serial), "SN-1");
}

}  // namespace

// The log window's load, on journal files written by the journal's own tools: field
// cleaning, the selection by the fields the journal adds (the
// sender's unit, process and user), hostile fields, the memory of passed-over entries, the
// 2048-entry window and the 128-entry ring.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "journal_fixture.h"
#include "journal_page.h"

namespace {

// A journal file in a private directory, opened directly.
class journal_file_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The journals here are opened by the test itself, so the library that reads
        // them is loaded first, as the log window loads it.
        char reason[256] = "";
        ASSERT_TRUE(load_journal_library(reason, sizeof reason)) << reason;
        char pattern[] = "/tmp/ondrela-journal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = directory + "/system.journal";
    }
    void TearDown() override
    {
        journal.reset();
        std::filesystem::remove_all(directory);
    }

    void open_with(const std::vector<journal_test_entry> &entries)
    {
        ASSERT_TRUE(append_journal(file, entries));
        const char *paths[] = {file.c_str(), nullptr};
        sd_journal *opened = nullptr;
        ASSERT_GE(sd_journal_open_files(&opened, paths, 0), 0);
        journal.reset(opened);
    }

    std::vector<std::string> page_texts(const char *anchor = nullptr, journal_decisions *decisions = nullptr)
    {
        clear_journal_page(&page);
        load_journal_page(journal.get(), anchor, &page, decisions);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < page.count; ++i)
            texts.emplace_back(page.entries[(page.start + i) % journal_page_slots].text);
        return texts;
    }

    std::string directory;
    std::string file;
    unique_journal journal;
    journal_page page{};
};

TEST_F(journal_file_test, reads_fields_by_the_printable_rule)
{
    struct field_case {
        const char *name;
        std::string value;
        size_t size;
        std::string expected;
    };
    const field_case cases[] = {
        {"MESSAGE", "plain text", 256, "plain text"},
        {"CONTROL", std::string("a\tb\nc\rd\0e\x7f" "f\x1b[31mg\x01h", 19), 256, "a b c def[31mgh"},
        {"UTF8", "caf\xc3\xa9 na\xc3\xafve \xe2\x9c\x93", 256, "caf nave "},
        {"LONG", std::string(300, 'L'), 128, std::string(127, 'L')},
        {"EMPTY", "", 128, ""},
        {"HIGH", "\x80\xff", 128, ""},
    };
    journal_test_entry entry;
    for (const field_case &c : cases)
        entry.fields.emplace_back(c.name, c.value);
    open_with({entry});
    ASSERT_GT(sd_journal_next(journal.get()), 0);
    for (const field_case &c : cases) {
        char destination[256];
        memset(destination, '#', sizeof destination);
        ASSERT_EQ(read_journal_field(journal.get(), c.name, destination, c.size), 1) << c.name;
        EXPECT_EQ(std::string(destination), c.expected) << c.name;
    }

    char untouched[16] = "keep";
    EXPECT_EQ(read_journal_field(journal.get(), "ABSENT", untouched, sizeof untouched), 0);
    EXPECT_STREQ(untouched, "keep");
    // A name that is a prefix of a present field's name is not that field.
    EXPECT_EQ(read_journal_field(journal.get(), "MESS", untouched, sizeof untouched), 0);
    EXPECT_STREQ(untouched, "keep");
}

// Who sent an entry, as the journal records it beside what the sender wrote.
struct sender {
    const char *unit;  // _SYSTEMD_UNIT, none when empty
    std::string pid;   // _PID
    const char *uid;   // _UID
};

const std::string service_pid = "812";
const std::string own_pid = std::to_string(getpid());

journal_test_entry entry_from(const sender &from, uint64_t second, const std::string &identifier,
                              const std::string &about_unit, const std::string &message)
{
    journal_test_entry entry = service_entry(second, from.unit, identifier, message);
    entry.fields.emplace_back("_PID", from.pid);
    entry.fields.emplace_back("_UID", from.uid);
    if (!about_unit.empty())
        entry.fields.emplace_back("UNIT", about_unit);
    return entry;
}

TEST_F(journal_file_test, selects_entries_by_the_fields_the_journal_adds)
{
    const sender systemd = {"init.scope", "1", "0"};
    const sender service_account = {"vornd.service", service_pid, "996"};
    struct source_case {
        sender from;
        const char *identifier;
        const char *about_unit;  // UNIT: the unit systemd writes a message about
        bool listed;
    };
    const source_case cases[] = {
        // Our services, by the unit they run in, whatever they call themselves.
        {{"vorn-ondrela-network.service", service_pid, "0"}, "", "", true},
        {{"vorn-ondrela-network.service", service_pid, "0"}, "dhclient", "", true},
        {{"vorn-ondrela-action.service", service_pid, "996"}, "vorn-ondrela-action", "", true},
        {{"vorn-ondrela-.service", service_pid, "0"}, "", "", true},  // the bare prefix is enough
        {{"vorn-ondrela-network.socket", service_pid, "0"}, "", "", false},
        {{"vorn-ondrela.service", service_pid, "0"}, "", "", false},  // 12 characters
        {{"Vorn-ondrela-x.service", service_pid, "0"}, "", "", false},
        {{"x-vorn-ondrela-y.service", service_pid, "0"}, "", "", false},
        {{"vorn-\x01ondrela-agent.service", service_pid, "0"}, "", "", false},
        {{"", service_pid, "0"}, "", "", false},
        // What any client sets is no one's word: the identifier, and UNIT from anyone but systemd.
        {service_account, "vorn-ondrela-action", "", false},
        {{"", service_pid, "0"}, "vorn-ondrela-agent", "", false},
        {service_account, "systemd", "vorn-ondrela-action.service", false},
        {{"sshd.service", service_pid, "0"}, "systemd", "vorn-ondrela-action.service", false},  // root, not systemd
        {{"init.scope", "1", "996"}, "systemd", "vorn-ondrela-action.service", false},
        // systemd's own lines about our units.
        {systemd, "systemd", "vorn-ondrela-action.service", true},
        {systemd, "", "vorn-ondrela-", true},
        {systemd, "systemd", "sshd.service", false},
        {systemd, "systemd", "Vorn-ondrela-action.service", false},
        {systemd, "systemd", "vorn-ondrela", false},
        {systemd, "systemd", "", false},
        // The console's unit also holds the maintenance shell and all it starts: only this
        // process's own lines are the console's.
        {{"vorn-ondrela-console@tty1.service", own_pid, "0"}, "vorn-ondrela-console", "", true},
        {{"vorn-ondrela-console.service", own_pid, "0"}, "vorn-ondrela-console", "", true},
        {{"vorn-ondrela-console@tty1.service", service_pid, "0"}, "sulogin", "", false},
        {{"vorn-ondrela-console@ttyS0.service", service_pid, "0"}, "vorn-ondrela-console", "", false},
    };
    std::vector<journal_test_entry> entries;
    std::vector<std::string> expected;
    uint64_t second = 1700000000;
    for (const source_case &c : cases) {
        std::string message = std::string("from ") + c.from.unit + "/" + c.identifier + "/" + c.about_unit;
        entries.push_back(entry_from(c.from, second, c.identifier, c.about_unit, message));
        if (c.listed) {
            char text[384];
            snprintf(text, sizeof text, "22:13:20 %-24.24s %s", c.identifier[0] ? c.identifier : c.from.unit,
                     message.c_str());
            expected.emplace_back(text);
        }
    }
    setenv("TZ", "UTC", 1);
    open_with(entries);
    EXPECT_EQ(page_texts(), expected);
}

// Fields of tens of kilobytes of control bytes, from our services and from others: ours
// are shown from the first bytes of each field, the others are passed over, on the first
// load and on every load after it that remembers them.
TEST_F(journal_file_test, hostile_fields_are_decided_from_their_first_bytes_and_once)
{
    const std::string junk(60000, '\x01');
    const sender action = {"vorn-ondrela-action.service", service_pid, "0"};
    const sender systemd = {"init.scope", "1", "0"};
    const sender service_account = {"vornd.service", service_pid, "996"};
    std::vector<journal_test_entry> entries = {
        entry_from(action, 1700000000, "vorn-ondrela-action" + junk, "", "image written" + junk),
        entry_from(service_account, 1700000001, junk + "vorn-ondrela-action", junk + "vorn-ondrela-x", "forged"),
        entry_from({("vorn-ondrela-" + junk + ".service").c_str(), service_pid, "0"}, 1700000002, "", "",
                   "no unit name is that long"),
        entry_from(systemd, 1700000003, "systemd" + junk, "vorn-ondrela-action.service" + junk, "Main process exited"),
        entry_from(systemd, 1700000004, "systemd", junk + "vorn-ondrela-action.service", "behind control bytes"),
        // A message that holds nothing printable within the bytes examined shows as empty.
        entry_from(action, 1700000005, "vorn-ondrela-action", "", std::string(2000, '\x02') + "too far in"),
    };
    setenv("TZ", "UTC", 1);
    open_with(entries);
    const std::vector<std::string> expected = {
        "22:13:20 vorn-ondrela-action      image written",
        "22:13:23 systemd                  Main process exited",
        "22:13:25 vorn-ondrela-action      ",
    };
    EXPECT_EQ(page_texts(), expected);

    auto decisions = std::make_unique<journal_decisions>();
    for (int load = 0; load < 3; ++load)
        EXPECT_EQ(page_texts(nullptr, decisions.get()), expected) << "load " << load;
}

// The memory of passed-over entries follows the journal: entries arriving later are
// decided when they arrive, and a key kept from one load is found by the next.
TEST_F(journal_file_test, remembered_decisions_follow_the_journal_as_it_grows)
{
    const sender service_account = {"vornd.service", service_pid, "996"};
    auto decisions = std::make_unique<journal_decisions>();
    open_with({ondrela_entry(1700000000, "vorn-ondrela-a", "one"),
               entry_from(service_account, 1700000001, "vorn-ondrela-a", "", "forged one")});
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(page_texts(nullptr, decisions.get()), std::vector<std::string>{"22:13:20 vorn-ondrela-a           one"});
    open_with({entry_from(service_account, 1700000002, "vorn-ondrela-a", "", "forged two"),
               ondrela_entry(1700000003, "vorn-ondrela-a", "two")});
    for (int load = 0; load < 3; ++load) {
        EXPECT_EQ(page_texts(nullptr, decisions.get()),
                  (std::vector<std::string>{"22:13:20 vorn-ondrela-a           one",
                                            "22:13:23 vorn-ondrela-a           two"}))
            << "load " << load;
    }
}

TEST_F(journal_file_test, keeps_the_newest_128_of_the_newest_2048_oldest_first)
{
    std::vector<journal_test_entry> entries;
    entries.push_back(ondrela_entry(1700000000, "vorn-ondrela-a", "too old"));
    for (int i = 0; i < 1900; ++i)
        entries.push_back(service_entry(1700000001, "", "other", "noise"));
    for (int i = 0; i < 147; ++i)
        entries.push_back(ondrela_entry(1700000002, "vorn-ondrela-a", "kept " + std::to_string(i)));
    setenv("TZ", "UTC", 1);
    open_with(entries);
    std::vector<std::string> texts = page_texts();
    ASSERT_EQ(texts.size(), 128u);
    EXPECT_EQ(texts.front(), "22:13:22 vorn-ondrela-a           kept 19");
    EXPECT_EQ(texts.back(), "22:13:22 vorn-ondrela-a           kept 146");
    for (uint32_t i = 0; i < page.count; ++i)
        EXPECT_NE(page.entries[i].cursor, nullptr);
}

TEST_F(journal_file_test, marks_the_entry_its_anchor_cursor_names)
{
    open_with({ondrela_entry(1700000000, "vorn-ondrela-a", "one"), ondrela_entry(1700000001, "vorn-ondrela-a", "two"),
               ondrela_entry(1700000002, "vorn-ondrela-a", "three")});
    page_texts();
    ASSERT_EQ(page.count, 3u);
    char *anchor = strdup(page.entries[1].cursor.get());
    page_texts(anchor);
    free(anchor);
    for (uint32_t i = 0; i < page.count; ++i)
        EXPECT_EQ(page.entries[i].cursor_matched, i == 1) << i;
}

TEST_F(journal_file_test, a_journal_without_matches_gives_the_empty_message)
{
    open_with({service_entry(1700000000, "", "other", "noise")});
    EXPECT_EQ(page_texts(), std::vector<std::string>{"No Ondrela journal entries are available."});
    EXPECT_EQ(page.entries[0].cursor, nullptr);
}

}  // namespace

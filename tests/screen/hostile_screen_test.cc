// The full screen against hostile input: terminal escapes and control bytes in every
// field the status window, the diagnostics page and the journal viewer show, including
// extension and provider file names and binary journal fields. Two views of the result:
// the screen as tmux drew it (the text shown with ESC dropped, no attribute, title or
// cursor change), and the raw bytes the console wrote to its terminal (piped out of the
// tmux pane), where nothing of the input outside printable ASCII may appear.
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "journal_fixture.h"

namespace {

using namespace std::chrono_literals;

// ESC [ (bold), BEL, a C1 CSI, UTF-8, DEL, TAB, other C0 bytes and an OSC title change.
const std::string hostile = "A\x1b[1mB\x07\x9b" "C\xc3\xa9\x7f\tD\x01\x0b\x0c\x1b]0;pwned\x07" "E";
// What the printable rule leaves of it.
const std::string tamed = "A[1mBC D]0;pwnedE";
// Enough of it to recognise in a field of 15 columns, whose last three a cut gives to "...".
const std::string tamed_head = tamed.substr(0, 12);

std::string stage(const std::string &state, const std::string &lines)
{
    return "SCHEMA=1\nSTATE=" + state + "\nSTARTED_SECONDS=10\nUPDATED_SECONDS=20\n" + lines;
}

struct hostile_world {
    const char *name;
    std::function<void(const std::function<void(const std::string &, const std::string &)> &write)> fill;
    // Status window rows (0..16) that show the tamed text.
    std::vector<int> tainted_rows;
};

const hostile_world worlds[] = {
    {"running",
     [](const auto &write) {
         write("status/action.env", stage("RUNNING", "DETAIL=" + hostile + "\nACTION=" + hostile +
                                                         "\nTARGET=" + hostile + "\nPROGRESS_PERCENT=10\n"));
         write("status/registration.env", stage("RUNNING", "NODE_NAME=" + hostile + "\n"));
         write("sys/class/dmi/id/product_serial", hostile + "\n");
         write("sys/class/dmi/id/product_uuid", hostile + "\n");
         write("run/ondrela.env", "VORN_INTERFACE=" + hostile + "\nVORN_LINK_STATE=" + hostile +
                                      "\nVORN_NETWORK_METHOD=" + hostile + "\nVORN_SOURCE_PREFIXED_ADDRESS=" +
                                      hostile + "\nVORN_MAC_ADDRESS=" + hostile + "\nVORNDEST=" + hostile +
                                      "\nVORN_GATEWAY=" + hostile + "\nVORN_DNS_SERVERS=" + hostile + "\n");
         write("os-release", "NAME=" + hostile + "\nVERSION_ID=" + hostile + "\n");
         for (const char *name : {"\x1b[2J.raw", "a\x07\x9b.raw", "new\nline.raw", "\x1b]0;pwned\x07.raw"})
             write(std::string("extensions/") + name, "");
         for (const char *name : {"\xc3\xa9.json", "\x1b]0;pwned\x07.json", "\x1b[1mB.json"})
             write(std::string("providers/") + name, "");
     },
     // Activity, Node, Serial, Interface, Method, Address, server, Action, Target (Link
     // and MAC are read for an interface of that name, which is not a safe name).
     {1, 3, 4, 6, 7, 8, 11, 14, 15}},
    {"failed",
     [](const auto &write) {
         write("status/registration.env", stage("FAILED", "CODE=" + hostile + "\nDETAIL=" + hostile +
                                                              "\nRECOVERY=" + hostile + "\n"));
         write("run/vorn-response.env", "VORN_NODE_NAME=" + hostile + "\n");
         write("sys/class/dmi/id/product_serial", "");
         write("cmdline", "quiet vornd=" + hostile + " destiny=" + hostile + "\n");
         write("run/ondrela.env", "VORN_INTERFACE=eth0\n");
         write("sys/class/net/eth0/address", hostile + "\n");
         write("sys/class/net/eth0/operstate", hostile + "\n");
         write("run/destiny", "install " + hostile + "\n");
     },
     // Node, Link, MAC, Vorn contact, Error, Recovery.
     {3, 6, 9, 12, 15, 16}},
};

void PrintTo(const hostile_world &world, std::ostream *out)
{
    *out << world.name;
}

// The status window (72x17) centred on 80x24.
constexpr int window_left = 4;
constexpr int window_top = 3;

std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%04X", value);
    return text;
}

bool is_box_drawing(uint32_t code_point)
{
    // Arrows, box drawing, blocks and shapes: what newt draws frames and scroll bars with.
    return code_point >= 0x2190 && code_point <= 0x25ff;
}

// Every byte outside printable ASCII is part of what newt itself writes: a CSI or a
// character-set escape, CR, LF, BS, SI/SO, or a UTF-8 frame character.
::testing::AssertionResult only_newt_bytes(const std::string &raw)
{
    auto at = [&](size_t i) { return static_cast<unsigned char>(raw[i]); };
    for (size_t i = 0; i < raw.size();) {
        unsigned char byte = at(i);
        if (byte >= 0x20 && byte <= 0x7e) {
            ++i;
        } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == 0x0e || byte == 0x0f) {
            ++i;
        } else if (byte == 0x1b && i + 1 < raw.size() && raw[i + 1] == '[') {
            size_t end = i + 2;
            while (end < raw.size() && at(end) >= 0x20 && at(end) <= 0x3f)
                ++end;
            if (end == raw.size() || at(end) < 0x40 || at(end) > 0x7e)
                return ::testing::AssertionFailure() << "unterminated CSI at " << i;
            i = end + 1;
        } else if (byte == 0x1b && i + 1 < raw.size() && std::string_view("()=>78M").find(raw[i + 1]) != std::string::npos) {
            i += raw[i + 1] == '(' || raw[i + 1] == ')' ? 3 : 2;
        } else if (byte >= 0xc0 && byte < 0xf0 && i + 2 < raw.size()) {
            uint32_t code_point = byte >= 0xe0 ? (byte & 0x0f) << 12 | (at(i + 1) & 0x3f) << 6 | (at(i + 2) & 0x3f)
                                               : (byte & 0x1f) << 6 | (at(i + 1) & 0x3f);
            if (!is_box_drawing(code_point))
                return ::testing::AssertionFailure() << "character U+" << hex(code_point) << " at " << i;
            i += byte >= 0xe0 ? 3 : 2;
        } else {
            return ::testing::AssertionFailure() << "byte 0x" << hex(byte) << " at " << i
                                                 << " after \"" << raw.substr(i < 40 ? 0 : i - 40, 40) << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

class hostile_screen_test : public console_test, public ::testing::WithParamInterface<hostile_world> {
protected:
    std::string tmux_value(const std::string &format)
    {
        std::string value;
        run_program({"tmux", "-S", directory + "/tmux.sock", "display-message", "-p", "-t", "0", format}, &value);
        return trim_right(value.substr(0, value.find('\n')));
    }

    // From now on every byte the console writes is appended to raw.log.
    void log_raw_output()
    {
        ASSERT_EQ(run_program({"tmux", "-S", directory + "/tmux.sock", "pipe-pane", "-o", "-t", "0",
                               "cat >> " + directory + "/raw.log"}),
                  0);
    }

    // Every drawn cell of the text has the colours of the row's label (values and labels
    // share newt's label colours): no injected sequence changed the pen.
    void expect_plain_cells(const std::vector<std::string> &escaped, int row)
    {
        std::vector<screen_cell> cells = parse_escaped_line(escaped[static_cast<size_t>(row)]);
        std::string text;
        for (const screen_cell &cell : cells)
            text += cell.text.size() == 1 ? cell.text : "?";
        size_t at = text.find(tamed_head);
        ASSERT_NE(at, std::string::npos) << "row " << row << ": " << text;
        const screen_cell &label = cells.at(window_left + 2);
        for (size_t i = at; i < at + tamed_head.size(); ++i) {
            EXPECT_EQ(cells[i].foreground, label.foreground) << "row " << row << " column " << i;
            EXPECT_EQ(cells[i].background, label.background) << "row " << row << " column " << i;
        }
        // tmux keeps bold and the other attributes in its SGR output; none may start in the text.
        EXPECT_EQ(escaped[static_cast<size_t>(row)].find("\x1b[1m"), std::string::npos) << "row " << row;
    }
};

TEST_P(hostile_screen_test, shows_the_input_with_escapes_dropped_and_writes_no_input_byte)
{
    GetParam().fill([&](const std::string &relative, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(world + "/" + relative).parent_path());
        write_world_file(relative, text);
    });
    std::string unit = "vorn-ondrela-" + hostile + ".service";
    std::string identifier = "vorn-ondrela-" + hostile;
    ASSERT_TRUE(append_journal(journal_dir + "/system.journal",
                               {service_entry(1700000000, unit, "", "unit " + hostile),
                                service_entry(1700000001, "vorn-ondrela-action.service", identifier,
                                              hostile + " " + hostile),
                                service_entry(1700000002, unit, identifier, "both " + hostile)}));

    console_launch launch;
    launch.private_journal = true;
    launch.environment = {"LC_ALL=C.UTF-8"};  // newt draws its frames in UTF-8 then
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Vorn contact")) << terminal->screen_text();
    std::string title = tmux_value("#{pane_title}");

    // A change repaints the whole screen, so every field passes through the logged output.
    log_raw_output();
    write_world_file("uptime", "500.00 1.00\n");
    write_world_file("status/extensions.env", stage("READY", "DETAIL=repaint\n"));
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Vorn contact");
    }));
    std::this_thread::sleep_for(1500ms);

    std::vector<std::string> screen = terminal->capture();
    std::vector<std::string> escaped = terminal->capture(true);
    for (int row : GetParam().tainted_rows) {
        std::string line = line_columns(screen[static_cast<size_t>(window_top + row)], window_left, 72);
        EXPECT_NE(line.find(tamed_head), std::string::npos) << "window row " << row << "\n" << terminal->screen_text();
        expect_plain_cells(escaped, window_top + row);
    }

    terminal->send_keys({"F2"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela diagnostics")) << terminal->screen_text();
    EXPECT_TRUE(terminal->wait_for_text(tamed_head)) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    terminal->send_keys({"F3"});
    ASSERT_TRUE(terminal->wait_for_text("Ondrela logs")) << terminal->screen_text();
    // The source column holds the first 24 characters of the cleaned identifier or unit.
    std::string source = ("vorn-ondrela-" + tamed).substr(0, 24);
    EXPECT_TRUE(terminal->wait_for_text("22:13:20 " + source + " unit " + tamed)) << terminal->screen_text();
    EXPECT_TRUE(screen_contains(terminal->last_screen, "22:13:21 " + source + " " + tamed + " A[1mBC"));
    EXPECT_TRUE(screen_contains(terminal->last_screen, "22:13:22 " + source + " both " + tamed));
    terminal->send_keys({"Escape"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &s) {
        return !screen_contains(s, "Ondrela logs") && screen_contains(s, "Vorn contact");
    })) << terminal->screen_text();

    // Nothing of the input changed the title or showed the cursor that newt hid.
    EXPECT_EQ(tmux_value("#{pane_title}"), title);
    EXPECT_EQ(tmux_value("#{cursor_flag}"), "0");
    ASSERT_EQ(kill(console_pid(), SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(5s), 0);
    std::this_thread::sleep_for(200ms);

    std::string raw = read_file(directory + "/raw.log");
    ASSERT_GT(raw.size(), 1000u);
    EXPECT_TRUE(only_newt_bytes(raw));
    EXPECT_NE(raw.find(tamed_head), std::string::npos) << "the input is drawn, with ESC dropped";
    for (const char *injected : {"\x1b[1mB", "\x1b]", "\x07", "\x9b", "\xc3\xa9", "\x7f", "\x01", "\x0b", "\x0c"})
        EXPECT_EQ(raw.find(injected), std::string::npos) << "injected bytes reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(worlds, hostile_screen_test, ::testing::ValuesIn(worlds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

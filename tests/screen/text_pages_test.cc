// The help (F1) and diagnostics (F2) pages on a real terminal.
#include <string>
#include <vector>

#include "console_fixture.h"
#include "text_pages.h"

namespace {

using namespace std::chrono_literals;

// A page window (72x19) on 80x24: its textbox fills screen rows 3..19, columns 5..72.
constexpr int text_top = 3;
// Besides cutting the page out of the screen, these sizes drive read_whole_page, which starts with
// this many lines, and wrapped_help_lines, which wraps at text_width. They must match the
// console's real textbox.
constexpr int text_rows = 17;
constexpr int text_left = 5;
constexpr int text_width = 68;

class text_page_test : public console_test {
protected:
    void start_screen()
    {
        ASSERT_TRUE(start_console({}));
        ASSERT_TRUE(terminal->wait_for_text("Ondrela status")) << terminal->screen_text();
    }

    // Returns exactly text_rows entries, so callers may use the first and last without a check.
    // Rows below the end of a short text come back empty. Trailing blanks go, but leading ones
    // stay, since indentation is part of what the tests compare.
    static std::vector<std::string> page_lines(const std::vector<std::string> &screen)
    {
        std::vector<std::string> lines;
        for (int row = text_top; row < text_top + text_rows; ++row)
            lines.push_back(trim_right(line_columns(screen[static_cast<size_t>(row)], text_left, text_width)));
        return lines;
    }

    // Opens a page and waits for its title and first line.
    void open_page(const std::string &key, const std::string &title, const std::string &first_line)
    {
        terminal->send_keys({key});
        // The title may be drawn before the text, so both are required. Asking for first_line in
        // the top row also proves that the page opened unscrolled.
        ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
            return screen_contains(screen, title) && page_lines(screen)[0] == first_line;
        })) << terminal->screen_text();
    }

    // Scrolls down one line at a time and returns every line the page showed.
    std::vector<std::string> read_whole_page()
    {
        // Expects the page at its top. The first capture supplies 17 lines, and each Down that
        // moves the text brings one new line into the bottom row, which is appended. A page of 45
        // lines would thus take 28 scrolls.
        std::vector<std::string> shown = page_lines(terminal->capture());
        while (true) {
            std::vector<std::string> before = page_lines(terminal->capture());
            terminal->send_keys({"Down"});
            // No change within 700 ms is taken as the end of the text, so reading a page costs at
            // least that long. A shorter limit could cut the result short on a slow machine.
            bool moved = terminal->wait_for(
                [&](const std::vector<std::string> &screen) { return page_lines(screen) != before; }, 700ms);
            if (!moved)
                return shown;
            shown.push_back(page_lines(terminal->last_screen).back());
        }
    }

    // Sends key, then Down; once the scroll shows, the key has been handled.
    void expect_key_keeps_page(const std::string &key, const std::string &title)
    {
        // Proving that a key does nothing would otherwise need a fixed delay. The Down sent behind
        // it gives a visible effect to wait for, so the page must have at least one more line
        // below.
        std::vector<std::string> before = page_lines(terminal->capture());
        terminal->send_keys({key, "Down"});
        ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
            // Also stops when the title disappears, so that a key that does close the page is
            // reported by the check below and not as a timeout.
            return !screen_contains(screen, title) || page_lines(screen) != before;
        })) << terminal->screen_text();
        EXPECT_TRUE(screen_contains(terminal->last_screen, title)) << key << " closed the page";
        // Scrolls back to where it began, which lets a test call this several times in a row.
        terminal->send_keys({"Up"});
        ASSERT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
            return page_lines(screen) == before;
        })) << terminal->screen_text();
    }

    void expect_page_closes(const std::string &key, const std::string &title)
    {
        terminal->send_keys({key});
        EXPECT_TRUE(terminal->wait_for([&](const std::vector<std::string> &screen) {
            // The title being gone is not enough: "Progress" is the label of the window's last
            // row, so its return shows that the status window has been drawn again down to the
            // bottom.
            return !screen_contains(screen, title) && screen_contains(screen, "Ondrela status") &&
                   screen_contains(screen, "Progress");
        })) << key << "\n"
            << terminal->screen_text();
    }
};

// The help text as a 68-column textbox shows it: each line wrapped at word boundaries,
// a line's leading blanks kept.
std::vector<std::string> wrapped_help_lines()
{
    std::vector<std::string> wrapped;
    std::string text = help_page_text;
    size_t start = 0;
    // The comparison includes size() so that a text ending in a newline yields one last empty
    // line. Without a final newline, start ends up at size() + 1 and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string current;
        // A line that is empty or all blanks gives npos. It is then kept as it is, the word loop
        // is skipped, and it still counts as one line of output.
        size_t indent = line.find_first_not_of(' ');
        current = line.substr(0, indent == std::string::npos ? line.size() : indent);
        bool first_word = true;
        size_t position = indent == std::string::npos ? line.size() : indent;
        while (position < line.size()) {
            size_t word_end = line.find(' ', position);
            if (word_end == std::string::npos)
                word_end = line.size();
            std::string word = line.substr(position, word_end - position);
            position = word_end + 1;
            // The first word follows the indentation directly, later ones get a separating blank.
            // Two blanks in a row produce an empty word, which keeps the extra blank.
            std::string candidate = first_word ? current + word : current + " " + word;
            // A line of exactly 68 characters still fits. The first help line does just that,
            // ending in "F12", and "opens" moves to the next. A first word is accepted at any
            // length, so an overlong one is not split.
            if (!first_word && candidate.size() > static_cast<size_t>(text_width)) {
                wrapped.push_back(current);
                // A continuation starts at column 0: the indentation belongs to the first piece
                // alone.
                current = word;
            } else {
                current = candidate;
            }
            first_word = false;
        }
        wrapped.push_back(current);
    }
    return wrapped;
}

TEST_F(text_page_test, help_page_shows_all_41_lines_wrapped_at_word_boundaries)
{
    start_screen();
    open_page("F1", "Ondrela help", "This console reports Ondrela status. Status pages are read-only. F12");
    EXPECT_NE(terminal->last_screen[1].find("Ondrela help"), std::string::npos);
    EXPECT_EQ(trim_right(terminal->last_screen[23]), " F1 Back   Esc Back   Up/Down Scroll");
    std::vector<std::string> shown = read_whole_page();
    std::vector<std::string> expected = wrapped_help_lines();
    // Drops the empty rows that the textbox shows below the text, but no more than the surplus, so
    // a line missing from the page still fails the comparison.
    while (shown.size() > expected.size() && shown.back().empty())
        shown.pop_back();
    EXPECT_EQ(shown, expected);
    ASSERT_GE(expected.size(), 41u);
    // Spot checks the reader can verify by eye: wrapped lines 1, 8, 9 and an indented one.
    EXPECT_EQ(shown[1], "opens a confirmed root maintenance shell.");
    EXPECT_EQ(shown[9], "discovery or registration.");
    EXPECT_EQ(shown.back(), "  Up and Down scroll this page.");
    EXPECT_TRUE(screen_contains(shown, "  Not configured - no endpoint was supplied."));
}

struct page_case {
    const char *open_key;
    const char *title;
    const char *first_line;
    // The key that opens the other page from the status screen; while this page is open it must
    // have no effect.
    const char *other_page_key;
};

class page_keys_test : public text_page_test, public ::testing::WithParamInterface<page_case> {};

// The page stays open through the first three keys, because each check puts the scroll position
// back. It then has to be opened again, since the first closing key ends it and Escape needs a
// page of its own.
TEST_P(page_keys_test, closes_on_its_own_key_or_escape_only)
{
    const page_case &page = GetParam();
    start_screen();
    open_page(page.open_key, page.title, page.first_line);
    expect_key_keeps_page(page.other_page_key, page.title);
    expect_key_keeps_page("F12", page.title);
    expect_key_keeps_page("F3", page.title);
    expect_page_closes(page.open_key, page.title);
    open_page(page.open_key, page.title, page.first_line);
    expect_page_closes("Escape", page.title);
}

INSTANTIATE_TEST_SUITE_P(pages, page_keys_test,
                         ::testing::Values(page_case{"F1", "Ondrela help",
                                                     "This console reports Ondrela status. Status pages are "
                                                     "read-only. F12",
                                                     "F2"},
                                           page_case{"F2", "Ondrela diagnostics", "Identity", "F1"}),
                         [](const auto &info) { return std::string(info.param.open_key); });

TEST_F(text_page_test, help_page_opens_at_the_top_again)
{
    start_screen();
    const std::string first = "This console reports Ondrela status. Status pages are read-only. F12";
    open_page("F1", "Ondrela help", first);
    // Four pages down have to bring the last help line into view. That makes sure the page really
    // was scrolled before it is closed, and open_page then insists on the first line at the top.
    terminal->send_keys({"PgDn", "PgDn", "PgDn", "PgDn"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "  Up and Down scroll this page.");
    })) << terminal->screen_text();
    expect_page_closes("F1", "Ondrela help");
    open_page("F1", "Ondrela help", first);
}

TEST_F(text_page_test, diagnostics_show_a_report_collected_at_each_press)
{
    start_screen();
    open_page("F2", "Ondrela diagnostics", "Identity");
    std::vector<std::string> report = page_lines(terminal->last_screen);
    EXPECT_EQ(report[2], "  Node: compute-017");
    EXPECT_EQ(trim_right(terminal->last_screen[23]), " F2 Back   Esc Back   Up/Down Scroll");
    std::vector<std::string> whole = read_whole_page();
    EXPECT_TRUE(screen_contains(whole, "  Detail: Writing image to /dev/sda")) << terminal->screen_text();
    expect_page_closes("F2", "Ondrela diagnostics");

    std::string action = read_file(world + "/status/action.env");
    // 25 is the length of the text being replaced. The new detail differs from it throughout, so
    // the old text must be gone from the second report, not merely joined by the new one.
    action.replace(action.find("Writing image to /dev/sda"), 25, "Verifying written image");
    write_world_file("status/action.env", action);
    open_page("F2", "Ondrela diagnostics", "Identity");
    whole = read_whole_page();
    EXPECT_TRUE(screen_contains(whole, "  Detail: Verifying written image")) << terminal->screen_text();
    EXPECT_FALSE(screen_contains(whole, "Writing image to /dev/sda"));
}

TEST_F(text_page_test, diagnostics_never_pass_control_bytes_of_file_names_to_the_terminal)
{
    // One name holds complete colour sequences, the other a two-byte UTF-8 letter. The escape byte
    // and both bytes of the letter are expected to be dropped while the printable rest stays:
    // "[31mred[0m.raw" and "caf.raw".
    write_file(world + "/extensions/\x1b[31mred\x1b[0m.raw", "x");
    write_file(world + "/extensions/caf\xc3\xa9.raw", "x");
    start_screen();
    open_page("F2", "Ondrela diagnostics", "Identity");
    std::vector<std::string> whole = read_whole_page();
    std::string names;
    for (const std::string &line : whole) {
        if (line.find("Extension names:") != std::string::npos)
            names = line;
    }
    EXPECT_NE(names.find("[31mred[0m.raw"), std::string::npos) << names;
    EXPECT_NE(names.find("caf.raw"), std::string::npos) << names;
    // The row is drawn in one colour from end to end: no byte of a name reached the
    // terminal as a control sequence.
    for (const std::string &line : terminal->capture(true)) {
        std::vector<screen_cell> cells = parse_escaped_line(line);
        std::string text;
        for (const screen_cell &cell : cells)
            text += cell.text;
        if (text.find("Extension names:") == std::string::npos)
            continue;
        // Compares every cell with the first one of the row. Had the terminal obeyed the sequence,
        // "red" would have foreground 31 and differ from its neighbours, which the plain text
        // alone would not reveal.
        for (int column = text_left; column < text_left + text_width; ++column) {
            EXPECT_EQ(cells.at(static_cast<size_t>(column)).foreground, cells.at(text_left).foreground) << column;
            EXPECT_EQ(cells.at(static_cast<size_t>(column)).background, cells.at(text_left).background) << column;
        }
    }
}

}  // namespace

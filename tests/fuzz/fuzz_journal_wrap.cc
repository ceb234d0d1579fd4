// The log window's line wrapper over a page of entry texts made from the input: every
// line fits 68 columns and ends in no blank, the lines are the text in order with only
// blanks left out between them, each break is at the last blank within reach (or a hard
// cut when there is none), and the page's keys run 1..N with every entry at least one line.
// fuzz-sources: screen/journal_lines.cc
#include <cstdio>
#include <string_view>
#include <vector>

#include "../../screen/journal_lines.h"
#include "fuzz_input.h"

namespace {

constexpr size_t width = journal_line_width;

// Where each line starts in text; aborts when the lines are not the text in order.
std::vector<size_t> line_starts(std::string_view text, const std::vector<std::string_view> &lines)
{
    std::vector<size_t> starts;
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        FUZZ_CHECK(line.size() <= width);
        FUZZ_CHECK(line.empty() || line.back() != ' ');
        // Only the first line can be empty (a text of blanks, or one that starts with them).
        FUZZ_CHECK(i == 0 || !line.empty());
        FUZZ_CHECK(text.substr(at, line.size()) == line);
        starts.push_back(at);
        at += line.size();
        while (at < text.size() && text[at] == ' ')
            ++at;
        // The line comes from the text itself, so it points into it.
        FUZZ_CHECK(line.empty() || line.data() == text.data() + starts.back());
    }
    FUZZ_CHECK(at == text.size());
    return starts;
}

// A line could not have been longer: the text after the break, up to the 69th character
// from the line's start, holds no blank (a longer line would have broken there).
void check_breaks(std::string_view text, const std::vector<std::string_view> &lines, const std::vector<size_t> &starts)
{
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        size_t start = starts[i];
        size_t next = starts[i + 1];
        FUZZ_CHECK(text.size() - start > width);  // only a text that does not fit is cut
        for (size_t at = next; at <= start + width; ++at)
            FUZZ_CHECK(text[at] != ' ');
        if (lines[i].size() == width && next == start + width) {
            // A hard cut: no blank among the characters 2 to 69 of the rest.
            for (size_t at = start + 1; at <= start + width; ++at)
                FUZZ_CHECK(text[at] != ' ');
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_input input(data, size);
    uint32_t last_key = 0;
    for (int entry = 0; entry < 8; ++entry) {
        // Entry texts hold at most 383 characters; the wrapper must stand any length.
        std::string text = input.text(entry == 0 ? 1000 : 383);
        if (text.empty() && entry > 0)
            break;
        std::vector<std::string_view> lines;
        uint32_t first_key = last_key + 1;
        for_each_wrapped_line(text, [&](std::string_view line) {
            lines.push_back(line);
            ++last_key;
        });
        FUZZ_CHECK(!lines.empty());
        if (text.find_first_not_of(' ') == std::string::npos) {
            FUZZ_CHECK(lines.size() == 1 && lines[0].empty());
            continue;
        }
        check_breaks(text, lines, line_starts(text, lines));
        uint32_t line_count = last_key - first_key + 1;
        FUZZ_CHECK(line_count == lines.size());
        FUZZ_CHECK(line_count <= text.size() / 2 + 1);

        std::string_view rest = text;
        std::string_view taken = take_wrapped_line(rest);
        FUZZ_CHECK(taken == lines[0]);
        FUZZ_CHECK(rest.empty() || rest.front() != ' ');
    }
    return 0;
}

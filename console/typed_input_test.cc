#include "typed_input.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// The reader over a pipe: bytes arrive as a terminal outside canonical mode delivers
// them, several lines or part of one per read.
TEST(read_typed_line, gives_one_line_per_line_feed_whatever_the_reads_bring)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    typed_input reader;
    start_typed_input(&reader, ends[0], 32);
    auto send = [&](const std::string &bytes) {
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };

    struct expected_line {
        line_result result;
        std::string line;
        bool cut;
    };
    send("ab\ncd\n" + std::string(40, 'x') + "\nshell" + std::string(40, ' ') + "\nshe");
    const expected_line lines[] = {
        {line_ready, "ab", false},
        {line_ready, "cd", false},
        {line_ready, std::string(31, 'x'), true},
        {line_ready, "shell" + std::string(26, ' '), false},  // only blanks were dropped
        {line_none, "she", false},                            // waits for the rest
    };
    for (const expected_line &expected : lines) {
        EXPECT_EQ(read_typed_line(&reader, 0), expected.result) << expected.line;
        EXPECT_EQ(std::string(reader.line, reader.length), expected.line);
        EXPECT_EQ(reader.cut, expected.cut) << expected.line;
    }
    send("ll\nleft over\n");
    EXPECT_EQ(read_typed_line(&reader, 0), line_ready);
    EXPECT_EQ(std::string(reader.line), "shell");

    // Before a question: nothing typed earlier survives, and the answer has its own size.
    discard_typed_input(&reader, 16);
    EXPECT_EQ(read_typed_line(&reader, 0), line_none);
    send(std::string(20, 'y') + "\n");
    EXPECT_EQ(read_typed_line(&reader, 0), line_ready);
    EXPECT_EQ(std::string(reader.line), std::string(15, 'y'));

    // The other end gone: the end, not a stream of empty lines.
    close(ends[1]);
    EXPECT_EQ(read_typed_line(&reader, 1000), line_hang_up);
    close(ends[0]);
}

}  // namespace

// The screen library and the journal library are loaded when the full screen and the log
// window start; a node without one of them still gets its console, and is told why.
#include <string>
#include <vector>

#include "console_fixture.h"

namespace {

using namespace std::chrono_literals;

class library_loading_test : public console_test {};

TEST_F(library_loading_test, without_the_screen_library_line_mode_follows_with_the_reason)
{
    console_launch launch;
    launch.hidden_libraries = {"libnewt.so.0.52"};
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Type shell and press Enter for maintenance.")) << terminal->screen_text();
    std::string text = terminal->screen_text();
    // The loader's own words, path and all: "... libnewt.so.0.52: file too short".
    EXPECT_NE(text.find("The full screen is unavailable ("), std::string::npos) << text;
    EXPECT_NE(text.find("libnewt.so.0.52: file too"), std::string::npos) << text;
    EXPECT_NE(text.find("line mode follows."), std::string::npos) << text;
    EXPECT_NE(text.find("Vorn Ondrela | RUNNING | in stage"), std::string::npos) << text;
    EXPECT_EQ(text.find("Ondrela status"), std::string::npos) << text;
}

// A FIFO in the library's place would hold the loader's open for ever, and the console
// with it; it is a failed load instead, told on standard error (the journal, under the
// unit), and line mode follows at once.
TEST_F(library_loading_test, a_fifo_over_the_screen_library_is_line_mode_within_a_second_with_the_reason)
{
    console_launch launch;
    launch.columns = 200;  // the reason on one line
    launch.fifo_libraries = {"libnewt.so.0.52"};
    ASSERT_TRUE(start_console(launch));
    ASSERT_GT(console_pid(), 0) << terminal->screen_text();
    // A second, with room for the terminal's capture.
    ASSERT_TRUE(terminal->wait_for_text("Type shell and press Enter for maintenance.", 2s)) << terminal->screen_text();
    std::string text = terminal->screen_text();
    EXPECT_NE(text.find("The full screen is unavailable ("), std::string::npos) << text;
    EXPECT_NE(text.find("/libnewt.so.0.52: is a FIFO, not a library); line mode follows."), std::string::npos) << text;
    EXPECT_NE(text.find("Vorn Ondrela | RUNNING | in stage"), std::string::npos) << text;
    EXPECT_EQ(wait_for_exit(100ms), -1) << "the console keeps running";
}

// A screen library that has every function by name, but newtLabelSetColors and
// newtSetColor only under its first version (as no real newt publishes them): the first
// of them in the table is missing, and the reason names the library, the function and
// the version it was asked for, not the console's path and the bare name.
TEST_F(library_loading_test, a_screen_library_without_a_function_at_its_version_is_line_mode_naming_it)
{
    console_launch launch;
    launch.columns = 200;  // the reason on one line
    launch.replaced_libraries = {{"libnewt.so.0.52", NEWT_OF_ANOTHER_INTERFACE}};
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Type shell and press Enter for maintenance.")) << terminal->screen_text();
    std::string text = terminal->screen_text();
    EXPECT_NE(text.find("The full screen is unavailable (libnewt.so.0.52: no function newtLabelSetColors of "
                        "version NEWT_0.52.13); line mode follows."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("undefined symbol"), std::string::npos) << text;
    EXPECT_NE(text.find("Vorn Ondrela | RUNNING | in stage"), std::string::npos) << text;
    EXPECT_EQ(wait_for_exit(100ms), -1) << "the console keeps running";
}

TEST_F(library_loading_test, without_the_journal_library_the_log_window_says_why_and_the_screen_goes_on)
{
    console_launch launch;
    launch.hidden_libraries = {"libsystemd.so.0"};
    ASSERT_TRUE(start_console(launch));
    ASSERT_TRUE(terminal->wait_for_text("Vorn contact")) << terminal->screen_text();
    terminal->send_keys({"F3"});
    // The one list item, wrapped: the message, then the loader's words.
    ASSERT_TRUE(terminal->wait_for_text("Ondrela journal is unavailable:")) << terminal->screen_text();
    EXPECT_TRUE(terminal->wait_for_text("libsystemd.so.0: file too short")) << terminal->screen_text();
    terminal->send_keys({"Escape"});
    ASSERT_TRUE(terminal->wait_for([](const std::vector<std::string> &screen) {
        return screen_contains(screen, "Ondrela status") && !screen_contains(screen, "Ondrela logs");
    })) << terminal->screen_text();
}

}  // namespace

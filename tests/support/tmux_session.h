// Drives a real terminal for end-to-end tests: a private tmux server with one detached
// session of a fixed size, keys sent as an operator types them, the screen read back.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs argv (no shell), returns its exit status (or -1); stdout goes to output when given.
// Quiet: its standard error goes to /dev/null.
int run_program(const std::vector<std::string> &argv, std::string *output = nullptr, bool quiet = false);

// One character cell of a captured line: its text and the SGR colours drawn with it.
struct screen_cell {
    std::string text;
    int foreground = -1;  // 30..37, 90..97, or -1 for the default
    int background = -1;  // 40..47, 100..107, or -1 for the default
};

// Splits a line captured with escapes (capture-pane -e) into cells.
std::vector<screen_cell> parse_escaped_line(const std::string &line);

class tmux_session {
public:
    // The server's socket lives in directory, so parallel tests never meet.
    tmux_session(const std::string &directory, int columns, int lines);
    tmux_session(const tmux_session &) = delete;
    tmux_session &operator=(const tmux_session &) = delete;
    ~tmux_session();

    // Starts the session running command (through /bin/sh); false when tmux failed. At
    // the end, every process of the pane's session is killed, then the server.
    bool start(const std::string &command);
    // Key names as tmux's send-keys knows them: "F1", "Escape", "Up", "Enter", "PgDn".
    void send_keys(const std::vector<std::string> &keys);
    void type_text(const std::string &text);
    // Resizes the window, as an operator drags a terminal's edge; the program in it gets
    // SIGWINCH.
    void resize(int columns, int lines);
    // The pane's terminal device (the program's side).
    std::string pane_tty() const;
    // The visible screen, one string per line; with escapes, SGR sequences stay in.
    std::vector<std::string> capture(bool escapes = false);
    // Polls the screen until ready(lines) holds or timeout passes; the last capture
    // stays in last_screen for failure messages.
    bool wait_for(const std::function<bool(const std::vector<std::string> &)> &ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10), bool escapes = false);
    bool wait_for_text(const std::string &text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // A capture with escapes that held still over a quarter of a second (or the last one
    // after ten seconds): the program has drawn its frame whole.
    std::vector<std::string> settled_capture();
    std::string screen_text() const;

    std::vector<std::string> last_screen;

private:
    std::vector<std::string> tmux_command(std::initializer_list<std::string> arguments) const;
    std::string socket_;
    pid_t server_pid_ = -1;
    pid_t pane_pid_ = -1;
    int columns_;
    int lines_;
    bool started_ = false;
};

// Whether any line of screen contains text.
bool screen_contains(const std::vector<std::string> &screen, const std::string &text);

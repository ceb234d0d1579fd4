/* The least work of the console's line mode, as a reference for its figures: the three
 * stop signals are caught, every input file of a pass is read the way the console must
 * read it (stat, non-blocking open, fstat, read, close), its directories are listed,
 * the paths it only looks for are looked for, the host is asked for its names, and a
 * block of the summary's size is printed. Built static, so nothing is loaded.
 *
 *   status_floor [--every-second] ENTRY...
 *
 * ENTRY is f:PATH (a file to read), d:PATH (a directory to list) or a:PATH (a path whose
 * existence is asked), in the order one pass of the console takes them. Without
 * --every-second the block is printed once and the program ends, as `--once` does; with
 * it the pass repeats once a second and the block is printed when it changed and every
 * 30 passes, until a stop signal. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

enum { row_count = 13, value_width = 54, block_size = 4096 };

static volatile sig_atomic_t stopped;

static void on_stop(int signal_number)
{
    (void)signal_number;
    stopped = 1;
}

static void catch_stop_signals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
}

/* The first line of a regular file, cut to the value width; empty when it is missing. */
static void read_file(const char *path, char *first_line, size_t size)
{
    first_line[0] = '\0';
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[4096];
        ssize_t total = 0;
        ssize_t count;
        /* A short read that reaches the size the file had is its end. */
        while ((count = read(fd, buffer, sizeof buffer)) > 0) {
            if (total == 0) {
                size_t length = strcspn(buffer, "\n");
                if (length > (size_t)count)
                    length = (size_t)count;
                if (length >= size)
                    length = size - 1;
                memcpy(first_line, buffer, length);
                first_line[length] = '\0';
            }
            total += count;
            if ((size_t)count < sizeof buffer && status.st_size > 0 && total >= status.st_size)
                break;
        }
    }
    close(fd);
}

static int list_directory(const char *path)
{
    DIR *directory = opendir(path);
    if (!directory)
        return 0;
    int count = 0;
    while (readdir(directory))
        ++count;
    closedir(directory);
    return count;
}

/* One pass: every entry, then the block. Returns the block's length. */
static int run_pass(int argc, char **argv, int first, char *block)
{
    char rows[row_count][value_width + 1];
    memset(rows, 0, sizeof rows);
    int row = 0;
    int listed = 0;
    for (int i = first; i < argc; ++i) {
        const char *entry = argv[i];
        if (strncmp(entry, "f:", 2) == 0) {
            char line[value_width + 1];
            read_file(entry + 2, line, sizeof line);
            memcpy(rows[row % row_count], line, sizeof line);
            ++row;
        } else if (strncmp(entry, "d:", 2) == 0) {
            listed += list_directory(entry + 2);
        } else if (strncmp(entry, "a:", 2) == 0) {
            listed += access(entry + 2, F_OK) == 0;
        }
    }
    struct utsname host;
    uname(&host);
    int length = snprintf(block, block_size, "\nVorn Ondrela | %s | in stage %s\n", rows[0], host.nodename);
    static const char *const labels[row_count] = {
        "activity", "node", "serial", "interface", "link", "method", "address",
        "MAC", "vorn server", "vorn contact", "action", "target", "progress",
    };
    for (int r = 0; r < row_count && length < block_size; ++r)
        length += snprintf(block + length, (size_t)(block_size - length), "%s: %s (%d)\n", labels[r], rows[r], listed);
    return length < block_size ? length : block_size - 1;
}

static void write_block(const char *block, int length)
{
    while (length > 0) {
        ssize_t count = write(STDOUT_FILENO, block, (size_t)length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        block += count;
        length -= (int)count;
    }
}

int main(int argc, char **argv)
{
    int every_second = argc > 1 && strcmp(argv[1], "--every-second") == 0;
    int first = every_second ? 2 : 1;
    catch_stop_signals();
    static char block[block_size];
    static char shown[block_size];
    int shown_length = -1;
    unsigned quiet_passes = 30;
    while (!stopped) {
        int length = run_pass(argc, argv, first, block);
        if (length != shown_length || memcmp(block, shown, (size_t)length) != 0 || quiet_passes >= 30) {
            write_block(block, length);
            memcpy(shown, block, (size_t)length);
            shown_length = length;
            quiet_passes = 0;
        }
        if (!every_second)
            break;
        struct timespec second = {1, 0};
        nanosleep(&second, NULL);
        ++quiet_passes;
    }
    return 0;
}

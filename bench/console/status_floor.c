/* The least work of the console's line mode, as a reference for its figures. What the
 * job needs and nothing of how the console does it: the three stop signals are caught;
 * every input file is read once a pass with the checks a reader of files that others
 * write must make (stat for a regular file, open without blocking, fstat of the open
 * file, read to its end, close); each directory is listed once, each path only looked
 * for is looked for once, and the kernel is asked for its identity once (the host name
 * comes with it). A pass keeps the first line of each file; the block is formatted and
 * written only when one of them changed and on every 30th pass.
 *
 *   status_floor [--every-second] ENTRY...
 *
 * ENTRY is f:PATH (a file to read), d:PATH (a directory to list) or a:PATH (a path whose
 * existence is asked). Without --every-second one pass is made, its block written, and
 * the program ends, as `--once` does; with it a pass follows every second until a stop
 * signal. The build links it as the console is linked (the C library, shared); a static
 * build of the same source shows what the loader alone costs. */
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

enum { most_entries = 64, value_width = 160, row_count = 13, block_size = 4096, reprint_after = 30 };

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

static unsigned list_directory(const char *path)
{
    DIR *directory = opendir(path);
    if (!directory)
        return 0;
    unsigned count = 0;
    while (readdir(directory))
        ++count;
    closedir(directory);
    return count;
}

/* What one pass found: the first line of each file, the entries listed and the paths
 * found, and the host's identity. */
struct pass {
    char lines[most_entries][value_width];
    unsigned found;
    struct utsname host;
};

static void run_pass(int count, char **entries, struct pass *pass)
{
    pass->found = 0;
    for (int i = 0; i < count; ++i) {
        const char *entry = entries[i];
        if (strncmp(entry, "f:", 2) == 0)
            read_file(entry + 2, pass->lines[i], sizeof pass->lines[i]);
        else if (strncmp(entry, "d:", 2) == 0)
            pass->found += list_directory(entry + 2);
        else if (strncmp(entry, "a:", 2) == 0)
            pass->found += access(entry + 2, F_OK) == 0;
    }
    if (uname(&pass->host) != 0)
        memset(&pass->host, 0, sizeof pass->host);
}

static int same_pass(const struct pass *a, const struct pass *b, int count)
{
    if (a->found != b->found || strcmp(a->host.nodename, b->host.nodename) != 0 ||
        strcmp(a->host.release, b->host.release) != 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (strcmp(a->lines[i], b->lines[i]) != 0)
            return 0;
    }
    return 1;
}

/* A block of the summary's shape: a header and thirteen labelled rows. */
static int format_block(const struct pass *pass, int count, char *block)
{
    static const char *const labels[row_count] = {
        "activity", "node", "serial", "interface", "link", "method", "address",
        "MAC", "vorn server", "vorn contact", "action", "target", "progress",
    };
    int length = snprintf(block, block_size, "\nVorn Ondrela | %s | in stage %s\n", pass->host.nodename,
                          pass->host.release);
    for (int r = 0; r < row_count && length < block_size; ++r)
        length += snprintf(block + length, (size_t)(block_size - length), "%s: %s (%u)\n", labels[r],
                           count ? pass->lines[r % count] : "", pass->found);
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
    int count = argc - first;
    if (count > most_entries)
        count = most_entries;
    catch_stop_signals();
    static struct pass passes[2];
    static char block[block_size];
    int current = 0;
    int shown = 0;
    unsigned quiet_passes = reprint_after;
    while (!stopped) {
        struct pass *now = &passes[current];
        run_pass(count, argv + first, now);
        if (!shown || quiet_passes >= reprint_after || !same_pass(now, &passes[!current], count)) {
            write_block(block, format_block(now, count, block));
            shown = 1;
            quiet_passes = 0;
        }
        if (!every_second)
            break;
        current = !current;
        struct timespec second = {1, 0};
        nanosleep(&second, NULL);
        ++quiet_passes;
    }
    return 0;
}

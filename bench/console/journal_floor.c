/* The least work of one journal-view load, as a reference for the viewer's own load:
 * open the journal files of a directory, seek to the tail, step back 2048 entries and
 * walk forward over them, reading each entry's unit and identifier (the test, and the
 * source of a shown entry) and, for an entry of an Ondrela service, its message and
 * time; then close. Nothing is copied, cleaned or kept.
 *
 * With --newest the walk goes back from the tail instead and ends once 128 entries of
 * the services are found (the newest 128 of the newest 2048 either way), the least
 * work of the job itself.
 *
 *   journal_floor [--newest] DIRECTORY ITERATIONS
 * prints the median time of one load in nanoseconds (and the matches of the last). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <systemd/sd-journal.h>
#include <time.h>

static const char prefix[] = "vorn-ondrela-";

static int has_prefix(const void *data, size_t length, size_t name_length)
{
    size_t wanted = name_length + 1 + (sizeof prefix - 1);
    return length >= wanted && memcmp((const char *)data + name_length + 1, prefix, sizeof prefix - 1) == 0;
}

static int field_has_prefix(sd_journal *journal, const char *field)
{
    const void *data = NULL;
    size_t length = 0;
    return sd_journal_get_data(journal, field, &data, &length) >= 0 && has_prefix(data, length, strlen(field));
}

static int is_ondrela_entry(sd_journal *journal)
{
    int unit = field_has_prefix(journal, "_SYSTEMD_UNIT");
    int identifier = field_has_prefix(journal, "SYSLOG_IDENTIFIER");
    return unit || identifier;
}

/* The message and time of an entry of the services; false for any other entry. */
static int read_entry(sd_journal *journal)
{
    if (!is_ondrela_entry(journal))
        return 0;
    const void *data = NULL;
    size_t length = 0;
    uint64_t microseconds = 0;
    if (sd_journal_get_data(journal, "MESSAGE", &data, &length) < 0)
        return 0;
    sd_journal_get_realtime_usec(journal, &microseconds);
    return 1;
}

static long load_once(const char *directory, int newest)
{
    sd_journal *journal = NULL;
    if (sd_journal_open_directory(&journal, directory, 0) < 0)
        return -1;
    long matches = 0;
    sd_journal_seek_tail(journal);
    if (newest) {
        for (int examined = 0; examined < 2048 && matches < 128 && sd_journal_previous(journal) > 0; ++examined)
            matches += read_entry(journal);
    } else if (sd_journal_previous_skip(journal, 2048) > 0) {
        do
            matches += read_entry(journal);
        while (sd_journal_next(journal) > 0);
    }
    sd_journal_close(journal);
    return matches;
}

static int64_t now_ns(void)
{
    struct timespec moment;
    clock_gettime(CLOCK_MONOTONIC, &moment);
    return (int64_t)moment.tv_sec * 1000000000 + moment.tv_nsec;
}

static int by_value(const void *a, const void *b)
{
    int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    int newest = argc > 1 && strcmp(argv[1], "--newest") == 0;
    if (argc != 3 + newest) {
        fprintf(stderr, "usage: %s [--newest] DIRECTORY ITERATIONS\n", argv[0]);
        return 2;
    }
    const char *directory = argv[1 + newest];
    long iterations = atol(argv[2 + newest]);
    if (iterations < 1)
        iterations = 1;
    int64_t *times = calloc((size_t)iterations, sizeof *times);
    if (!times)
        return 1;
    long matches = 0;
    for (long i = 0; i < iterations; ++i) {
        int64_t start = now_ns();
        matches = load_once(directory, newest);
        times[i] = now_ns() - start;
        if (matches < 0) {
            fprintf(stderr, "%s: cannot open the journal in %s\n", argv[0], directory);
            return 1;
        }
    }
    qsort(times, (size_t)iterations, sizeof *times, by_value);
    printf("%lld %ld\n", (long long)times[iterations / 2], matches);
    free(times);
    return 0;
}

/* The least work of one journal-view load, as a reference for the viewer's own load:
 * open the journal files of a directory, seek to the tail, step back 2048 entries and
 * walk forward over them, telling an entry of an Ondrela service by the fields the
 * journal adds (its unit, a vorn-ondrela-*.service; or systemd's own, _PID 1 and _UID 0,
 * about such a UNIT) and, for one, reading its identifier (the source shown), message
 * and time; then close. Nothing is copied, cleaned or kept.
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

static const char service_suffix[] = ".service";

/* The value of field in the current entry, or NULL. */
static const char *field_value(sd_journal *journal, const char *field, size_t *length)
{
    const void *data = NULL;
    size_t name_length = strlen(field);
    if (sd_journal_get_data(journal, field, &data, length) < 0 || *length <= name_length)
        return NULL;
    *length -= name_length + 1;
    return (const char *)data + name_length + 1;
}

static int value_is(sd_journal *journal, const char *field, const char *expected)
{
    size_t length = 0;
    const char *value = field_value(journal, field, &length);
    return value && length == strlen(expected) && memcmp(value, expected, length) == 0;
}

static int starts_with_prefix(const char *value, size_t length)
{
    return value && length >= sizeof prefix - 1 && memcmp(value, prefix, sizeof prefix - 1) == 0;
}

static int is_ondrela_entry(sd_journal *journal)
{
    size_t length = 0;
    const char *unit = field_value(journal, "_SYSTEMD_UNIT", &length);
    size_t suffix = sizeof service_suffix - 1;
    if (starts_with_prefix(unit, length) && length >= sizeof prefix - 1 + suffix &&
        memcmp(unit + length - suffix, service_suffix, suffix) == 0)
        return 1;
    if (!value_is(journal, "_PID", "1") || !value_is(journal, "_UID", "0"))
        return 0;
    const char *about = field_value(journal, "UNIT", &length);
    return starts_with_prefix(about, length);
}

/* The identifier, message and time of an entry of the services; false for any other. */
static int read_entry(sd_journal *journal)
{
    if (!is_ondrela_entry(journal))
        return 0;
    const void *data = NULL;
    size_t length = 0;
    uint64_t microseconds = 0;
    sd_journal_get_data(journal, "SYSLOG_IDENTIFIER", &data, &length);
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

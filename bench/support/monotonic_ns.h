// The monotonic clock in nanoseconds, the one clock every benchmark times its figures by.
#pragma once

#include <cstdint>
#include <ctime>

inline int64_t now_ns()
{
    struct timespec moment;
    clock_gettime(CLOCK_MONOTONIC, &moment);
    return static_cast<int64_t>(moment.tv_sec) * 1000000000 + moment.tv_nsec;
}

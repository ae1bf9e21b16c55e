// A determinant with the wall and the process CPU seconds its computation
// took (the CPU time sums all threads).
#pragma once

#include <chrono>
#include <ctime>

#include <gmpxx.h>

struct TimedDeterminant {
    mpz_class det;
    double wall_seconds = 0;
    double cpu_seconds = 0;
};

inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs compute() once and times it; the result is filled in by the caller.
template <class Compute>
TimedDeterminant timed(Compute&& compute) {
    TimedDeterminant t;
    const double cpu_start = process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    compute();
    t.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    t.cpu_seconds = process_cpu_seconds() - cpu_start;
    return t;
}

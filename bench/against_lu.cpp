// The whole program against one OpenBLAS LU (dgetrf) of the same order, run
// for run: the program as a process of its own on a prepared input, with
// DETERMINANTE_THREADS set, and dgetrf in this process on the same number of
// OpenBLAS threads, on a copy of the same seeded matrix. Prints the median
// of each and their ratio, in wall time and in CPU time (the program's
// processor seconds, user and system; dgetrf's, of this process): on a
// loaded machine, where the wall time counts the waits for a core too, the
// CPU time is the steadier figure. One thread is meant pinned to one core
// (bench/against_lu.sh does so): unpinned, the CPU time also counts the
// spinning of OpenBLAS's idle thread pool, which starts with one per core.
//
//   against_lu PROGRAM ORDER SEED THREADS RUNS INPUT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "large_matrix.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* pivots, int* info);
void openblas_set_num_threads(int threads);
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Seconds {
    double wall, cpu;
};

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The times of PROGRAM < INPUT > /dev/null; a negative wall time when it fails.
Seconds run_program(const char* program, const char* input, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input, O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        setenv("DETERMINANTE_THREADS", std::to_string(threads).c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = seconds_since(start);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1, cpu};
}

Seconds run_dgetrf(const std::vector<double>& matrix, int n) {
    std::vector<double> a = matrix;
    std::vector<int> pivots(static_cast<std::size_t>(n));
    int info = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
    return {seconds_since(start), process_cpu_seconds() - cpu_start};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: against_lu PROGRAM ORDER SEED THREADS RUNS INPUT\n");
        return 1;
    }
    const char* program = argv[1];
    const int n = std::atoi(argv[2]);
    const auto seed = std::strtoull(argv[3], nullptr, 10);
    const int threads = std::atoi(argv[4]);
    const int runs = std::atoi(argv[5]);
    const char* input = argv[6];
    const std::vector<std::int32_t> entries = seeded_matrix(n, "full", seed);
    const std::vector<double> matrix(entries.begin(), entries.end());
    openblas_set_num_threads(threads);
    std::vector<double> ours, lu, ours_cpu, lu_cpu;
    for (int run = 0; run < runs; ++run) {
        const Seconds program_times = run_program(program, input, threads);
        const Seconds lu_times = run_dgetrf(matrix, n);
        if (program_times.wall < 0) {
            std::fprintf(stderr, "against_lu: %s failed\n", program);
            return 1;
        }
        ours.push_back(program_times.wall), ours_cpu.push_back(program_times.cpu);
        lu.push_back(lu_times.wall), lu_cpu.push_back(lu_times.cpu);
    }
    std::printf("order %d, %d thread%s, %d runs: determinante %.3f s, dgetrf %.4f s, ratio %.1f; CPU %.3f s, "
                "%.4f s, ratio %.1f\n",
                n, threads, threads == 1 ? "" : "s", runs, median(ours), median(lu), median(ours) / median(lu),
                median(ours_cpu), median(lu_cpu), median(ours_cpu) / median(lu_cpu));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Times whole processes: each command in turn, run for run, on the same
// standard input, and prints each one's median wall time and its ratio to
// the first command's; and the same of the CPU time (user and system) the
// process took, which a machine busy with other work inflates less.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Took {
    double wall_us;
    double cpu_us;
};

double microseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); }

Took run_once(const char* program, const char* input) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input, O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "whole_process: %s failed on %s\n", program, input);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::micro>(elapsed).count(),
            microseconds(usage.ru_utime) + microseconds(usage.ru_stime)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: whole_process RUNS INPUT BASELINE PROGRAM...\n");
        return 1;
    }
    const int runs = std::atoi(argv[1]);
    const char* input = argv[2];
    const auto commands = static_cast<std::size_t>(argc - 3);
    std::vector<std::vector<double>> wall(commands), cpu(commands);
    for (int r = 0; r < runs + 10; ++r)  // the first ten warm the caches and are dropped
        for (std::size_t c = 0; c < commands; ++c) {
            const Took t = run_once(argv[3 + c], input);
            if (r < 10) continue;
            wall[c].push_back(t.wall_us);
            cpu[c].push_back(t.cpu_us);
        }
    const double wall_baseline = median(wall[0]);
    const double cpu_baseline = median(cpu[0]);
    for (std::size_t c = 0; c < commands; ++c)
        std::printf("%-40s median %8.1f us  ratio %.2f   CPU %8.1f us  ratio %.2f\n", argv[3 + c], median(wall[c]),
                    median(wall[c]) / wall_baseline, median(cpu[c]), median(cpu[c]) / cpu_baseline);
    return 0;
}

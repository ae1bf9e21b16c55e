// Times whole processes: each command in turn, run for run, on the same
// standard input, and prints each one's median wall time and its ratio to
// the first command's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double run_once(const char* program, const char* input) {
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
    waitpid(child, &status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "whole_process: %s failed on %s\n", program, input);
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(elapsed).count();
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
    std::vector<std::vector<double>> times(static_cast<std::size_t>(argc - 3));
    for (int r = 0; r < runs + 10; ++r)  // the first ten warm the caches and are dropped
        for (std::size_t c = 0; c < times.size(); ++c) {
            const double t = run_once(argv[3 + c], input);
            if (r >= 10) times[c].push_back(t);
        }
    const double baseline = median(times[0]);
    for (std::size_t c = 0; c < times.size(); ++c)
        std::printf("%-40s median %8.1f us  ratio %.2f\n", argv[3 + c], median(times[c]), median(times[c]) / baseline);
    return 0;
}

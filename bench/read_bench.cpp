// Times the program's reading of a matrix against the floor of strtol over
// the same text in memory: a seeded matrix of the given order with entries
// in the whole 32-bit range, one row per line, read alternately by each,
// repeatedly; prints the medians and their ratios. The program reads it
// from memory, as the floor does, and from a file through a file buffer,
// as it reads its standard input.
// Usage: read_bench [ORDER [REPETITIONS]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "read_matrix.hpp"
#include "strtol_floor.h"

namespace {

using Seconds = std::chrono::duration<double>;

std::string matrix_text(std::int32_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int32_t> entry(INT32_MIN, INT32_MAX);
    std::string text = std::to_string(n) + "\n";
    text.reserve(static_cast<std::size_t>(n) * n * 12);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            text += std::to_string(entry(rng));
            text += j + 1 < n ? ' ' : '\n';
        }
    return text;
}

// Reads the matrix as the program does and sums the order and the entries;
// -1 when it could not.
long long sum_as_read(std::streambuf& source) {
    std::ostringstream out;
    std::ostringstream err;
    TokenInput input = token_input(&source);
    const auto matrix = read_matrix(input, out, err, Reading{});
    if (!matrix) {
        std::fprintf(stderr, "read_bench: %s", err.str().c_str());
        return -1;
    }
    long long sum = matrix->order;
    for (const std::int32_t e : matrix->entries.small) sum += e;  // 32-bit entries: held as such
    return sum;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::int32_t n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 11;
    const std::string text = matrix_text(n, 1);
    std::printf("order %d, %.1f MB of text, %d repetitions each\n", n, static_cast<double>(text.size()) / 1e6, repetitions);

    const std::filesystem::path file_name = std::filesystem::temp_directory_path() / "read_bench_input.txt";
    std::ofstream(file_name, std::ios::binary) << text;

    std::vector<double> floor_times;
    std::vector<double> memory_times;
    std::vector<double> file_times;
    long long floor_sum = 0;
    for (int r = 0; r < repetitions; ++r) {
        long long count = 0;
        auto start = std::chrono::steady_clock::now();
        floor_sum = strtol_sum(text.c_str(), &count);
        floor_times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());

        std::istringstream memory(std::string{text});  // the copy is not timed
        start = std::chrono::steady_clock::now();
        const long long memory_sum = sum_as_read(*memory.rdbuf());
        memory_times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());

        std::filebuf file;
        start = std::chrono::steady_clock::now();
        file.open(file_name, std::ios::in | std::ios::binary);
        const long long file_sum = sum_as_read(file);
        file_times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());

        if (memory_sum != floor_sum || file_sum != floor_sum) {
            std::fprintf(stderr, "read_bench: the sums differ: %lld, %lld, %lld\n", floor_sum, memory_sum, file_sum);
            return 1;
        }
    }
    std::filesystem::remove(file_name);
    const double floor_median = median(floor_times);
    std::printf("strtol floor:                %8.1f ms\n", floor_median * 1e3);
    std::printf("program reading from memory: %8.1f ms, ratio %.2f\n", median(memory_times) * 1e3,
                median(memory_times) / floor_median);
    std::printf("program reading from a file: %8.1f ms, ratio %.2f\n", median(file_times) * 1e3,
                median(file_times) / floor_median);
    return 0;
}

#include "parallel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// One core is left to the rest of the system unless asked for: the lifting's
// threads meet every few microseconds, and one of them sharing its core with
// another program holds all the others up (order 1000, full-range entries,
// beside one busy program on 15 cores: 15 threads 2.7 s, 14 threads 0.38 s).
std::size_t worker_count() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (const char* cap = std::getenv("DETERMINANTE_THREADS")) {
        char* end = nullptr;
        const long wanted = std::strtol(cap, &end, 10);
        if (end != cap && *end == '\0' && wanted > 0) return std::min(cores, static_cast<std::size_t>(wanted));
    }
    return cores > 2 ? cores - 1 : cores;
}

std::size_t threads_for_one_matrix(std::int32_t n, std::size_t workers) {
    constexpr std::int32_t ROWS_PER_THREAD = 64;
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, n / ROWS_PER_THREAD)), 1,
                                   std::max<std::size_t>(1, workers));
}

void run_in_parallel(std::size_t tasks, std::size_t workers, const std::function<void(std::size_t task)>& work) {
    std::atomic<std::size_t> next{0};
    const auto take_tasks = [&] {
        for (std::size_t task; (task = next.fetch_add(1)) < tasks;) work(task);
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < std::min(workers, tasks); ++w) helpers.emplace_back(take_tasks);
    take_tasks();
    for (auto& helper : helpers) helper.join();
}

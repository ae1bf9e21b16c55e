#include "parallel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

std::optional<std::size_t> requested_threads(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::size_t count = 0;
    for (const char digit : value)
        count = std::min<std::size_t>(std::numeric_limits<std::uint32_t>::max(), count * 10 + (digit - '0'));
    if (count == 0) return std::nullopt;
    return count;
}

std::optional<std::string> invalid_thread_setting() {
    const char* const value = std::getenv(THREADS_VARIABLE);
    if (!value || *value == '\0' || requested_threads(value)) return std::nullopt;
    return std::string(value);
}

// One core is left to the rest of the system unless asked for: the lifting's
// threads meet every few microseconds, and one of them sharing its core with
// another program holds all the others up (order 1000, full-range entries,
// beside one busy program on 15 cores: 15 threads 2.7 s, 14 threads 0.38 s).
std::size_t worker_count() {
    const std::size_t cpus = usable_cpus(cpu_limits());
    const char* const value = std::getenv(THREADS_VARIABLE);
    if (const auto wanted = value ? requested_threads(value) : std::nullopt) return std::min(cpus, *wanted);
    return cpus > 2 ? cpus - 1 : cpus;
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

void run_in_shares(std::size_t count, std::size_t workers,
                   const std::function<void(std::size_t first, std::size_t last)>& work) {
    workers = std::max<std::size_t>(1, workers);
    run_in_parallel(workers, workers,
                    [&](std::size_t task) { work(task * count / workers, (task + 1) * count / workers); });
}

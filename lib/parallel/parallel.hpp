// Independent tasks spread over the cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// How many threads to use: one fewer than the cores (beyond two), or
// DETERMINANTE_THREADS when that is set to a positive number, up to the
// number of cores.
std::size_t worker_count();

// How many of `workers` threads one computation on a matrix of order n should
// share: at most one per 64 rows, as below that more threads cost more than
// they bring (the large orders at order 1000, full-range entries: 1, 4 and 15
// threads took 1.15, 0.48 and 0.35 s; at order 100, 0.0045, 0.0059 and
// 0.014 s).
std::size_t threads_for_one_matrix(std::int32_t n, std::size_t workers);

// Runs work(0) ... work(tasks - 1), each exactly once, on at most `workers`
// threads (the calling thread among them), and returns when all are done.
void run_in_parallel(std::size_t tasks, std::size_t workers, const std::function<void(std::size_t task)>& work);

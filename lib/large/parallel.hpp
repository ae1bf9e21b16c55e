// Independent tasks spread over the cores.
#pragma once

#include <cstddef>
#include <functional>

// How many threads to use: the number of cores, or DETERMINANTE_THREADS when
// that is set to a smaller positive number.
std::size_t worker_count();

// Runs work(0) ... work(tasks - 1), each exactly once, on at most `workers`
// threads (the calling thread among them), and returns when all are done.
void run_in_parallel(std::size_t tasks, std::size_t workers, const std::function<void(std::size_t task)>& work);

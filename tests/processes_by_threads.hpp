// Processes beside this one that own blocks of a lifting's rows, stood in
// for by threads, each with its own copy of every vector: each serves the
// orders sent to it (lift_rows_here) and meets the others at every exchange,
// as the program's MPI ranks do with a collective.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "p_adic/lifting.hpp"

class ProcessesByThreads {
public:
    // threads[k] for process k; process 0 is the caller's, the others get a
    // thread each (their steps on one thread, whatever their count says).
    // The processes in `short_of_memory` hold no block.
    explicit ProcessesByThreads(std::vector<std::size_t> threads, std::vector<std::size_t> short_of_memory = {})
        : count_(threads.size()), orders_(count_), here_(count_), rows_(count_) {
        rows_[0].holds = [short_of_memory](std::size_t k, std::uint64_t) {
            return std::find(short_of_memory.begin(), short_of_memory.end(), k) == short_of_memory.end();
        };
        for (std::size_t k = 0; k < count_; ++k) {
            rows_[k].threads = threads;
            rows_[k].exchange = [this, k](std::span<std::int32_t> v, std::span<const std::size_t> edges, bool flag) {
                return exchange(k, v, edges, flag);
            };
        }
        rows_[0].send = [this](std::size_t k, std::span<const std::byte> order) {
            const std::lock_guard lock(mutex_);
            orders_[k].emplace_back(order.begin(), order.end());
            arrived_.notify_all();
        };
        for (std::size_t k = 1; k < count_; ++k) servers_.emplace_back([this, k] { serve(k); });
    }
    ~ProcessesByThreads() {
        {
            const std::lock_guard lock(mutex_);
            for (std::size_t k = 1; k < count_; ++k) orders_[k].emplace_back();  // empty: the end
            arrived_.notify_all();
        }
        for (auto& server : servers_) server.join();
    }
    ProcessesByThreads(const ProcessesByThreads&) = delete;
    ProcessesByThreads& operator=(const ProcessesByThreads&) = delete;

    // What process 0's lifting takes.
    const RowsElsewhere& rows() const { return rows_[0]; }
    // The block that process k holds.
    const PAdicLifting& held(std::size_t k) const { return here_[k].lifting; }

private:
    // All processes' arrival, by a mutex and a condition variable (MinGW's
    // std::barrier of GCC 12 can miss a wake-up and hang); the last to
    // arrive moves the flags on for the next exchange.
    void meet() {
        std::unique_lock lock(mutex_);
        const std::size_t round = round_;
        if (++arrived_at_meeting_ == count_) {
            arrived_at_meeting_ = 0;
            ++round_;
            any_seen_ = any_;
            any_ = false;
            met_.notify_all();
        } else {
            met_.wait(lock, [&] { return round_ != round; });
        }
    }

    bool exchange(std::size_t k, std::span<std::int32_t> v, std::span<const std::size_t> edges, bool flag) {
        {
            const std::lock_guard lock(mutex_);
            whole_.resize(v.size());
            std::copy(v.begin() + static_cast<std::ptrdiff_t>(edges[k]),
                      v.begin() + static_cast<std::ptrdiff_t>(edges[k + 1]),
                      whole_.begin() + static_cast<std::ptrdiff_t>(edges[k]));
            any_ = any_ || flag;
        }
        meet();  // all written; any_ moved to any_seen_
        bool any = false;
        {
            const std::lock_guard lock(mutex_);
            std::copy(whole_.begin(), whole_.end(), v.begin());
            any = any_seen_;
        }
        meet();  // all read before the next writes
        return any;
    }

    void serve(std::size_t k) {
        for (;;) {
            std::vector<std::byte> order;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [&] { return !orders_[k].empty(); });
                order = std::move(orders_[k].front());
                orders_[k].pop_front();
            }
            if (order.empty()) return;
            lift_rows_here(order, here_[k], rows_[k], 1);
        }
    }

    std::size_t count_;
    std::mutex mutex_;
    std::condition_variable arrived_, met_;
    std::size_t arrived_at_meeting_ = 0, round_ = 0;
    std::vector<std::deque<std::vector<std::byte>>> orders_;
    std::vector<RowsHere> here_;
    std::vector<RowsElsewhere> rows_;
    std::vector<std::int32_t> whole_;
    bool any_ = false, any_seen_ = false;
    std::vector<std::thread> servers_;
};

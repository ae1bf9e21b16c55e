// What the machine offers (the CPUs this process may use, the memory it can
// still take), and independent tasks spread over the CPUs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What bounds the CPUs this process may run on, as the system tells it.
struct CpuLimits {
    std::size_t cores = 1;          // the machine's
    std::size_t affinity_cpus = 0;  // in the affinity mask; 0 when not known
    double quota_cpus = 0;          // a control group's CPU time per unit of time; 0 when none is set
};

// This process's limits: its affinity mask (sched_getaffinity on Linux,
// GetProcessAffinityMask on Windows) and, on Linux, the smallest quota of its
// control group and their parents (cgroup v2 cpu.max, v1 cpu.cfs_quota_us
// over cpu.cfs_period_us).
CpuLimits cpu_limits();

// How many CPUs the process can keep busy: those of its mask (else the
// cores), fewer where the quota is smaller, rounded down, and at least one.
std::size_t usable_cpus(const CpuLimits& limits);

// The CPU quota that a cgroup v2 cpu.max file states ("max 100000" for
// none, "150000 100000" for one and a half CPUs), or 0 for none or an
// unreadable text.
double cpu_max_quota(std::string_view cpu_max);

// The name of the environment variable that sets the number of threads.
inline constexpr const char* THREADS_VARIABLE = "DETERMINANTE_THREADS";

// The thread count a DETERMINANTE_THREADS value asks for: decimal digits with
// an optional '+' in front, and not 0 (a count beyond any machine's stands
// for all). Nothing for any other text.
std::optional<std::size_t> requested_threads(std::string_view value);

// The value of DETERMINANTE_THREADS when it is set, not empty, and not a
// thread count; a program tells its user before it starts.
std::optional<std::string> invalid_thread_setting();

// How many threads to use: one fewer than the usable CPUs (beyond two), or
// DETERMINANTE_THREADS when that holds a thread count, up to the usable CPUs.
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

// work(first, last) for `workers` equal shares of [0, count), one a thread:
// the passes over a matrix's entries.
void run_in_shares(std::size_t count, std::size_t workers,
                   const std::function<void(std::size_t first, std::size_t last)>& work);

// Processes beside this one that take a share of a determinant's primes
// (the program's other MPI ranks), as threads take them within it: `share`
// is their part against this process's 1 (0, the default: none); `start`
// hands them the matrix of order n (row-major) and their primes and returns
// at once; `finish` waits for det a mod each of those primes, in their order.
struct PrimesElsewhere {
    double share = 0;
    std::function<void(std::span<const std::int32_t> a, std::int32_t n, std::span<const std::uint32_t> primes)> start;
    std::function<std::vector<std::uint32_t>()> finish;
};

// Processes beside this one that own a block of a lifting's rows each (the
// program's other MPI ranks), as threads own blocks within it: threads[k]
// is process k's count (this one is process 0); `send` hands process k an
// order for its block (bytes that it gives to lift_rows_here), and returns
// at once; `exchange` is the meeting of all processes at each half step:
// process k has written the entries [edges[k], edges[k + 1]) of `vector`,
// and every process gets the whole, with the OR of all the flags passed.
// `holds` says whether process k can take a block of that many bytes (the
// order and what it keeps of it); one that cannot gets no rows (none asked
// where it is not set).
struct RowsElsewhere {
    std::vector<std::size_t> threads;
    std::function<bool(std::size_t process, std::uint64_t bytes)> holds;
    std::function<void(std::size_t process, std::span<const std::byte> order)> send;
    std::function<bool(std::span<std::int32_t> vector, std::span<const std::size_t> edges, bool flag)> exchange;
};

// All that the processes beside this one take: a share of the primes and a
// block of the lifting's rows (either left empty where they take none). Those
// on this process's machine wait asleep while it works alone, and lend it
// their threads then: threads_alongside of them, that the machine's CPUs hold.
// threads_here, where set, is this process's own share of the machine's
// threads in place of worker_count().
struct Elsewhere {
    PrimesElsewhere primes;
    RowsElsewhere rows;
    std::size_t threads_alongside = 0;
    std::size_t threads_here = 0;
};

// The memory this process can still take, in bytes: the smallest of the
// memory the system has available (MemAvailable on Linux, the available
// physical memory on Windows), the room left under the limits of its control
// group and their parents (cgroup v2 memory.max, v1 memory.limit_in_bytes),
// and the room left in its address space (RLIMIT_AS). Nothing when the
// system tells none of them.
std::optional<std::uint64_t> memory_available();

// How many working copies of `bytes_each` bytes fit in half of that: what a
// step may take for copies side by side. Nothing where the system tells
// none.
std::optional<std::size_t> copies_in_half_the_memory(double bytes_each);

// The number after `name` at the start of a line of text like /proc/meminfo
// ("MemAvailable:   14746072 kB") or memory.stat ("inactive_file 7860224").
std::optional<std::uint64_t> named_figure(std::string_view text, std::string_view name);

// Storage for the large arrays that a computation reads over and over (the
// lifting's inverse and matrix, a step each; the modular LU's and the
// orthogonal bound's matrices in doubles, pass after pass): from 2 MiB on,
// in whole 2 MiB pages where the system gives them (Linux's transparent huge
// pages, asked for by madvise), so that walking an array of many megabytes
// misses the address translation caches a few times instead of once every 4
// KiB. The lifting at order 1000 on one thread: 0.52 to 0.60 s in 4 KiB
// pages, 0.42 to 0.48 s in 2 MiB ones; the inverse mod p there 0.095 s and
// 0.080 s. Elsewhere, and below 2 MiB, as operator new.
void* allocate_large(std::size_t bytes);
void free_large(void* storage, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocate_large(count * sizeof(T))); }
    void deallocate(T* storage, std::size_t count) noexcept { free_large(storage, count * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

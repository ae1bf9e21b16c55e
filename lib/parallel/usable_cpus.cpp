#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <thread>

#include "parallel/parallel.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include "parallel/cgroup.hpp"
#endif

namespace {

#ifndef _WIN32

// The CPUs of the calling thread's affinity mask, which a new thread
// inherits; the set is grown until it holds every CPU the kernel knows.
std::size_t affinity_cpus() {
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int count = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : -1;
        CPU_FREE(set);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// A v1 quota: cpu.cfs_quota_us over cpu.cfs_period_us, the quota -1 for none.
double cfs_quota(const std::string& directory) {
    const auto quota_text = file_text(directory + "/cpu.cfs_quota_us");
    const auto period_text = file_text(directory + "/cpu.cfs_period_us");
    if (!quota_text || !period_text) return 0;
    long long quota = 0, period = 0;
    std::from_chars(quota_text->data(), quota_text->data() + quota_text->size(), quota);
    std::from_chars(period_text->data(), period_text->data() + period_text->size(), period);
    return quota > 0 && period > 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0;
}

// The smallest quota over the group and its parents, in both hierarchies.
double quota_cpus() {
    const auto groups = file_text("/proc/self/cgroup");
    const auto mounts = file_text("/proc/self/mountinfo");
    if (!groups || !mounts) return 0;
    double smallest = 0;
    const auto take = [&smallest](double quota) {
        if (quota > 0 && (smallest == 0 || quota < smallest)) smallest = quota;
    };
    for (const std::string& directory : cgroup_directories(*groups, *mounts, ""))
        if (const auto cpu_max = file_text(directory + "/cpu.max")) take(cpu_max_quota(*cpu_max));
    for (const std::string& directory : cgroup_directories(*groups, *mounts, "cpu")) take(cfs_quota(directory));
    return smallest;
}

#endif

}  // namespace

CpuLimits cpu_limits() {
    CpuLimits limits;
    limits.cores = std::max(1u, std::thread::hardware_concurrency());
#ifdef _WIN32
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        for (; process_mask != 0; process_mask &= process_mask - 1) ++limits.affinity_cpus;
#else
    limits.affinity_cpus = affinity_cpus();
    limits.quota_cpus = quota_cpus();
#endif
    return limits;
}

// Rounded down, as the lifting's threads wait for each other by spinning: a
// thread more than the quota keeps busy would stall them all while it is
// held back.
std::size_t usable_cpus(const CpuLimits& limits) {
    std::size_t cpus = limits.affinity_cpus > 0 ? limits.affinity_cpus : limits.cores;
    if (limits.quota_cpus > 0 && limits.quota_cpus < static_cast<double>(cpus))
        cpus = static_cast<std::size_t>(std::floor(limits.quota_cpus));
    return std::max<std::size_t>(1, cpus);
}

double cpu_max_quota(std::string_view cpu_max) {
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) return 0;
    long long quota = 0, period = 0;
    const char* const end = cpu_max.data() + cpu_max.size();
    if (std::from_chars(cpu_max.data(), cpu_max.data() + space, quota).ec != std::errc{}) return 0;  // "max"
    if (std::from_chars(cpu_max.data() + space + 1, end, period).ec != std::errc{}) return 0;
    return quota > 0 && period > 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0;
}

// The bounds on log2 |det| for the large orders, single-threaded: the time of
// the orthogonalised bound, and how many bits it saves over Hadamard's (the
// quotient of the two by the bits of one prime is the primes it saves).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blas/blas.hpp"
#include "bounds/bounds.hpp"
#include "matrix_builders.hpp"

namespace {

constexpr std::int64_t SMALL = 0;  // entries in -9 .. 9
constexpr std::int64_t FULL = 1;   // entries in the whole 32-bit range

std::vector<std::int32_t> bench_entries(std::int32_t n, std::int64_t entries) {
    Rng rng(static_cast<std::uint64_t>(1000 * n + entries));
    std::vector<std::int32_t> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto& entry : a) entry = entries == SMALL ? random_entry(rng, -9, 9) : random_entry(rng, INT32_LOW, INT32_HIGH);
    return a;
}

void BM_orthogonal_bound(benchmark::State& state) {
    set_blas_threads(1);
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto a = bench_entries(n, state.range(1));
    double bound = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bound = log2_orthogonal_bound(a, n));
    state.counters["bits_saved"] = log2_hadamard_bound(a, n) - bound;
    state.SetLabel(state.range(1) == SMALL ? "small" : "full");
}

void BM_hadamard_bound(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto a = bench_entries(n, state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(log2_hadamard_bound(a, n));
    state.SetLabel(state.range(1) == SMALL ? "small" : "full");
}

const std::vector<std::int64_t> ORDERS = {200, 500, 1000, 2000};
const std::vector<std::int64_t> ENTRIES = {SMALL, FULL};

}  // namespace

BENCHMARK(BM_orthogonal_bound)->ArgsProduct({ORDERS, ENTRIES})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_hadamard_bound)->ArgsProduct({ORDERS, ENTRIES})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

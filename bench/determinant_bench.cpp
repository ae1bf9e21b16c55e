// determinant() against FLINT's fmpz_mat_det (when built with FLINT) and
// against the cofactor expansion the program first used, on fixed seeded
// matrices; and each algorithm alone, for the dispatcher's thresholds.
#include <benchmark/benchmark.h>

#include <alloca.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "small/small.hpp"
#include "bounds/bounds.hpp"
#include "matrix_builders.hpp"
#include "wrapping_cofactor.hpp"

#ifdef HAVE_FLINT
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#endif

namespace {

constexpr std::int64_t SMALL = 0;  // entries in -9 .. 9
constexpr std::int64_t FULL = 1;   // entries in the whole 32-bit range

Matrix bench_matrix(std::int64_t n, std::int64_t entries) {
    Rng rng(static_cast<std::uint64_t>(1000 * n + entries));
    return entries == SMALL ? random_matrix(rng, static_cast<std::int32_t>(n), -9, 9)
                            : random_matrix(rng, static_cast<std::int32_t>(n), INT32_LOW, INT32_HIGH);
}

void label(benchmark::State& state) { state.SetLabel(state.range(1) == SMALL ? "small" : "full"); }

void BM_determinant(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(determinant(m, n));
    label(state);
}

#ifdef HAVE_FLINT
void BM_flint(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    fmpz_mat_t a;
    fmpz_mat_init(a, n, n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) fmpz_set_si(fmpz_mat_entry(a, i, j), m[i][j]);
    fmpz_t det;
    fmpz_init(det);
    for (auto _ : state) {
        fmpz_mat_det(det, a);
        benchmark::DoNotOptimize(det);
    }
    fmpz_clear(det);
    fmpz_mat_clear(a);
    label(state);
}
#endif

void BM_old_cofactor(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(wrapping_cofactor(m, n));
    label(state);
}

template <mpz_class (*algorithm)(const Matrix&, std::int32_t)>
void BM_algorithm(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(algorithm(m, n));
    label(state);
}

void BM_multimodular(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(det_multimodular(m, n, log2_hadamard_bound(m, n)));
    label(state);
}

// The kernel's speed must not hang on where the caller's stack happens to
// lie: these run the timing loop below a gap of `offset` bytes, so that each
// run puts the kernel's frame at another address modulo the 4 KiB page.
template <class Body>
[[gnu::noinline]] void with_stack_lowered_by(std::size_t offset, Body& body) {
    auto* gap = static_cast<char*>(alloca(offset + 1));
    benchmark::DoNotOptimize(gap);
    body();
    benchmark::DoNotOptimize(gap[0]);
}

constexpr std::int64_t STACK_STEP = 256;  // 16 steps cover the page

void BM_determinant_stack_offset(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    auto body = [&] {
        for (auto _ : state) benchmark::DoNotOptimize(determinant(m, n));
    };
    with_stack_lowered_by(static_cast<std::size_t>(state.range(2) * STACK_STEP), body);
    label(state);
}

void BM_multimodular_stack_offset(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    const double bound = log2_hadamard_bound(m, n);
    auto body = [&] {
        for (auto _ : state) benchmark::DoNotOptimize(det_multimodular(m, n, bound));
    };
    with_stack_lowered_by(static_cast<std::size_t>(state.range(2) * STACK_STEP), body);
    label(state);
}

// All 16 offsets in turn within each iteration, each call timed on its own:
// the reported time is the mean over the offsets, and the counters give the
// worst, the median and the best offset's mean time per call (in
// microseconds), so that no lucky layout can flatter the figure.
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

constexpr std::size_t STACK_OFFSETS = 16;

void BM_determinant_across_stack_offsets(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const Matrix m = bench_matrix(n, state.range(1));
    std::vector<double> total_us(STACK_OFFSETS, 0.0);
    for (auto _ : state) {
        double iteration_us = 0;
        for (std::size_t k = 0; k < STACK_OFFSETS; ++k) {
            auto body = [&] {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(determinant(m, n));
                const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
                total_us[k] += elapsed.count();
                iteration_us += elapsed.count();
            };
            with_stack_lowered_by(k * static_cast<std::size_t>(STACK_STEP), body);
        }
        state.SetIterationTime(iteration_us * 1e-6 / STACK_OFFSETS);
    }
    const auto iterations = static_cast<double>(state.iterations());
    for (double& t : total_us) t /= iterations;
    state.counters["worst_us"] = *std::max_element(total_us.begin(), total_us.end());
    state.counters["median_us"] = median_of(total_us);
    state.counters["best_us"] = *std::min_element(total_us.begin(), total_us.end());
    label(state);
}

const std::vector<std::int64_t> ORDERS = {1, 2, 3, 4, 5, 8, 10, 16, 20, 25, 30};
const std::vector<std::int64_t> ENTRIES = {SMALL, FULL};

}  // namespace

BENCHMARK(BM_determinant)->ArgsProduct({ORDERS, ENTRIES});
#ifdef HAVE_FLINT
BENCHMARK(BM_flint)->ArgsProduct({ORDERS, ENTRIES});
#endif
BENCHMARK(BM_old_cofactor)->ArgsProduct({{1, 2, 3, 4, 5, 8, 10}, ENTRIES});

// The algorithms alone, where the dispatcher chooses between them.
BENCHMARK(BM_algorithm<det_cofactor>)->ArgsProduct({{2, 3, 4}, ENTRIES});
BENCHMARK(BM_algorithm<det_bareiss_word>)->ArgsProduct({{4, 5, 8, 10, 12}, {SMALL}});
BENCHMARK(BM_multimodular)->ArgsProduct({{4, 5, 8, 10, 12, 16, 20, 25, 30}, ENTRIES});
BENCHMARK(BM_algorithm<det_bareiss_gmp>)->ArgsProduct({{4, 5, 8, 10, 16, 30}, ENTRIES});

// Order 30 with full-range entries, the slowest case of the small orders,
// at each of the 16 stack offsets k * 256 bytes.
BENCHMARK(BM_determinant_stack_offset)->ArgsProduct({{30}, {FULL}, benchmark::CreateDenseRange(0, 15, 1)});
BENCHMARK(BM_multimodular_stack_offset)->ArgsProduct({{30}, {FULL}, benchmark::CreateDenseRange(0, 15, 1)});
BENCHMARK(BM_determinant_across_stack_offsets)->Args({30, FULL})->UseManualTime();

BENCHMARK_MAIN();

// determinant() against FLINT's fmpz_mat_det (when built with FLINT) and
// against the cofactor expansion the program first used, on fixed seeded
// matrices; and each algorithm alone, for the dispatcher's thresholds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "small/det_algorithms.hpp"
#include "small/hadamard.hpp"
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

BENCHMARK_MAIN();

// The determinant and the inverse modulo a prime below 2^23 by LU on the
// BLAS, one OpenBLAS thread unless the second argument says more; beside
// them the word-size elimination modulo a 62-bit prime, and fflas-ffpack's
// determinant and inverse (when built with it), on the same seeded matrices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blas/blas.hpp"
#include "finite_field/blas/blas_backend.hpp"
#include "finite_field/plain/plain_backend.hpp"
#include "matrix_builders.hpp"
#ifdef HAVE_FFLAS_FFPACK
#include "peers/fflas_ffpack_lu.hpp"
#endif

namespace {

constexpr std::uint32_t PRIME = 8388593;  // the largest below 2^23

std::vector<std::int32_t> bench_entries(std::int64_t n) {
    Rng rng(static_cast<std::uint64_t>(n));
    std::vector<std::int32_t> a(static_cast<std::size_t>(n * n));
    for (auto& entry : a) entry = random_entry(rng, INT32_LOW, INT32_HIGH);
    return a;
}

void BM_det_mod_blas(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    set_blas_threads(static_cast<int>(state.range(1)));
    const auto a = bench_entries(n);
    for (auto _ : state) benchmark::DoNotOptimize(det_mod_blas(a, n, PRIME));
    set_blas_threads(1);
}

void BM_inverse_mod_blas(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    set_blas_threads(static_cast<int>(state.range(1)));
    const auto a = bench_entries(n);
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(inverse_mod_blas(a, n, PRIME, inverse, det));
        benchmark::DoNotOptimize(inverse.data());
    }
    set_blas_threads(1);
}

// For the time per bit of modulus: this prime has 62 bits, PRIME 23.
void BM_det_mod_word(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto a = bench_entries(n);
    for (auto _ : state) benchmark::DoNotOptimize(det_mod_word(a, n, WORD_PRIMES[0]));
}

#ifdef HAVE_FFLAS_FFPACK
// The copy each time is part of the timing, as the conversion is part of ours.
template <FflasField field>
void BM_fflas_det(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    set_blas_threads(1);
    const auto m = fflas_matrix(field, PRIME, bench_entries(state.range(0)));
    for (auto _ : state) {
        std::vector<double> work = m;
        benchmark::DoNotOptimize(fflas_det(field, PRIME, work, n));
    }
}

template <FflasField field>
void BM_fflas_invert(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    set_blas_threads(1);
    const auto m = fflas_matrix(field, PRIME, bench_entries(state.range(0)));
    for (auto _ : state) {
        std::vector<double> work = m;
        benchmark::DoNotOptimize(fflas_invert(field, PRIME, work, n));
        benchmark::DoNotOptimize(work.data());
    }
}
#endif

const std::vector<std::int64_t> ORDERS = {200, 500, 1000, 2000};

}  // namespace

BENCHMARK(BM_det_mod_blas)->ArgsProduct({ORDERS, {1}})->Args({2000, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inverse_mod_blas)->ArgsProduct({ORDERS, {1}})->Args({2000, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_det_mod_word)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
#ifdef HAVE_FFLAS_FFPACK
BENCHMARK(BM_fflas_det<FflasField::balanced>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fflas_det<FflasField::non_negative>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fflas_invert<FflasField::balanced>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();

// The determinant and the inverse modulo a prime below 2^23 by LU on the
// BLAS, one OpenBLAS thread unless the second argument says more; beside
// them the word-size elimination modulo a 62-bit prime, and fflas-ffpack's
// determinant and inverse (when built with it), on the same seeded matrices.
#ifdef HAVE_FFLAS_FFPACK
#include <fflas-ffpack/fflas-ffpack.h>
#include <fflas-ffpack/ffpack/ffpack.h>
#include <givaro/modular-balanced.h>
#include <givaro/modular.h>
#endif

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blas/blas.hpp"
#include "finite_field/blas/blas_backend.hpp"
#include "finite_field/plain/plain_backend.hpp"
#include "matrix_builders.hpp"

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
// The matrix mod PRIME in the field's representation; the copy each time is
// part of the timing, as the conversion is part of ours.
template <class Field>
std::vector<double> field_matrix(const Field& field, const std::vector<std::int32_t>& a) {
    std::vector<double> m(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t r = a[i] % static_cast<std::int64_t>(PRIME);
        field.init(m[i], static_cast<double>(r < 0 ? r + PRIME : r));
    }
    return m;
}

template <class Field>
void BM_fflas_det(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    set_blas_threads(1);
    const Field field(PRIME);
    const auto m = field_matrix(field, bench_entries(state.range(0)));
    for (auto _ : state) {
        std::vector<double> work = m;
        double det = 0;
        FFPACK::Det(field, det, n, work.data(), n);
        benchmark::DoNotOptimize(det);
    }
}

template <class Field>
void BM_fflas_invert(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    set_blas_threads(1);
    const Field field(PRIME);
    const auto m = field_matrix(field, bench_entries(state.range(0)));
    for (auto _ : state) {
        std::vector<double> work = m;
        int nullity = 0;
        FFPACK::Invert(field, n, work.data(), n, nullity);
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
BENCHMARK(BM_fflas_det<Givaro::ModularBalanced<double>>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fflas_det<Givaro::Modular<double>>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fflas_invert<Givaro::ModularBalanced<double>>)->ArgsProduct({ORDERS})->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();

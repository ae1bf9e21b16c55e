// dixon_divisor alone, on seeded random matrices of large orders, with one
// thread and with four: the time, and how much of the determinant the
// divisor holds. The inverse modulo p is computed once, outside the timing.
// With FLINT, its p-adic solve of the same matrices beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bounds/bounds.hpp"
#include "finite_field/plain/plain_backend.hpp"
#include "p_adic/p_adic.hpp"
#include "matrix_builders.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"

#ifdef HAVE_FLINT
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#endif

namespace {

constexpr std::int64_t SMALL = 0;  // entries in -9 .. 9
constexpr std::int64_t FULL = 1;   // entries in the whole 32-bit range

std::vector<std::int32_t> bench_entries(std::int32_t n, std::int64_t entries) {
    Rng rng(static_cast<std::uint64_t>(7000 * n + entries));
    std::vector<std::int32_t> a(static_cast<std::size_t>(n) * n);
    for (auto& v : a) v = entries == SMALL ? random_entry(rng, -9, 9) : random_entry(rng, INT32_LOW, INT32_HIGH);
    return a;
}

// det / divisor modulo a prime near 2^62, in balanced form: the quotient
// itself when it is that small, as it is for these matrices.
std::int64_t quotient_mod_word_prime(const std::vector<std::int32_t>& a, std::int32_t n, const mpz_class& divisor) {
    const WordPrime q = WORD_PRIMES[0];
    const std::uint64_t det = det_mod_word(a, n, q);
    const std::uint64_t divisor_inverse = inverse_mod(remainder_u64(divisor, q.p), q.p);
    const auto quotient = static_cast<std::uint64_t>(uint128{det} * divisor_inverse % q.p);
    return quotient > q.p / 2 ? -static_cast<std::int64_t>(q.p - quotient) : static_cast<std::int64_t>(quotient);
}

void BM_dixon_divisor(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto workers = static_cast<std::size_t>(state.range(2));
    const std::vector<std::int32_t> a = bench_entries(n, state.range(1));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    // primes_below(limit, 1) may give limit itself when it is odd: hence p - 1.
    auto p = static_cast<std::uint32_t>(primes_below(dixon_prime_limit(n) - 1, 1)[0]);
    while (!inverse_mod_plain(a, n, p, inverse, det)) p = static_cast<std::uint32_t>(primes_below(p - 1, 1)[0]);
    const double bound = log2_hadamard_bound(a, n);
    mpz_class divisor;
    for (auto _ : state) divisor = dixon_divisor(a, n, p, inverse, bound, workers, {}).divisor;
    state.counters["divisor_bits"] = static_cast<double>(mpz_sizeinbase(divisor.get_mpz_t(), 2));
    state.counters["hadamard_bits"] = bound;
    if (workers == 1) state.counters["det_over_divisor"] = static_cast<double>(quotient_mod_word_prime(a, n, divisor));
    state.SetLabel(state.range(1) == SMALL ? "small" : "full");
}

#ifdef HAVE_FLINT
// FLINT's p-adic solve, the same step: its inverse modulo p included (so
// add inverse_mod_plain's time, or a BLAS inverse's, to compare), one thread.
void BM_flint_solve_dixon(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::int32_t> a = bench_entries(n, state.range(1));
    fmpz_mat_t matrix, right, solution;
    fmpz_mat_init(matrix, n, n);
    fmpz_mat_init(right, n, 1);
    fmpz_mat_init(solution, n, 1);
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j)
            fmpz_set_si(fmpz_mat_entry(matrix, i, j), a[static_cast<std::size_t>(i) * n + j]);
        fmpz_set_si(fmpz_mat_entry(right, i, 0), (i * 37) % 2049 - 1024);
    }
    fmpz_t denominator;
    fmpz_init(denominator);
    for (auto _ : state) benchmark::DoNotOptimize(fmpz_mat_solve_dixon(solution, denominator, matrix, right));
    fmpz_clear(denominator);
    fmpz_mat_clear(solution);
    fmpz_mat_clear(right);
    fmpz_mat_clear(matrix);
    state.SetLabel(state.range(1) == SMALL ? "small" : "full");
}
#endif

}  // namespace

BENCHMARK(BM_dixon_divisor)
    ->ArgsProduct({{200, 500, 1000, 2000}, {SMALL, FULL}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef HAVE_FLINT
BENCHMARK(BM_flint_solve_dixon)
    ->ArgsProduct({{200, 500, 1000}, {SMALL, FULL}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

BENCHMARK_MAIN();

// The determinant methods for orders above MAX_ORDER, one per function, so
// that tests and benchmarks can run each on its own. Each takes the
// row-major entries of a matrix of order n >= 1: entry (i, j) is a[i * n + j].
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <gmpxx.h>

#include "determinant.hpp"

// det a modulo a prime, residue and prime.
struct Residue {
    std::uint64_t p;
    std::uint64_t det;
};

// Where determinants modulo primes come from: primes below prime_limit, and
// the function that takes a matrix and one of them.
struct PrimeKernel {
    std::uint64_t prime_limit;
    std::uint64_t (*det_mod)(Entries a, std::int32_t n, std::uint64_t p);
    // How many threads each det_mod call may use of its own, or nullptr.
    void (*set_threads)(int threads);
};

// Primes below 2^62, by det_mod_word.
PrimeKernel word_prime_kernel();

// det a, given a divisor of it, an upper bound on log2 |det a / divisor| and
// the residues already known: the quotient modulo as many further primes as
// the bound needs, on `workers` threads, joined by the Chinese remainder
// theorem. A zero divisor stands for none known (the quotient is then det a
// itself).
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                                 std::span<const Residue> known, const PrimeKernel& kernel, std::size_t workers,
                                 const ProgressReport& progress);

// The method for large orders: a divisor of det a from a p-adic solve, then
// the quotient from as many primes as a proven bound on it needs; on
// `workers` threads.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, std::size_t workers, const ProgressReport& progress);

#ifdef DETERMINANTE_HAVE_BLAS
// Primes below BLAS_PRIME_LIMIT, by det_mod_blas.
PrimeKernel blas_prime_kernel();
#endif

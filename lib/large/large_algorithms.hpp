// The determinant algorithms for orders above MAX_ORDER, one per function, so
// that tests and benchmarks can run each on its own. Each takes the
// row-major entries of a matrix of order n >= 1: entry (i, j) is a[i * n + j].
#pragma once

#include <cstdint>
#include <span>

#include "determinant.hpp"
#include "modular/word_primes.hpp"

using Entries = std::span<const std::int32_t>;

// An upper bound on log2 |det a|: Hadamard's inequality on the rows or on the
// columns, whichever is smaller, slightly raised to absorb the rounding of the
// floating-point sums.
double log2_hadamard_bound(Entries a, std::int32_t n);

// det a mod q.p by elimination in Montgomery arithmetic, without a BLAS.
std::uint64_t det_mod_word(Entries a, std::int32_t n, const WordPrime& q);

// det a, given a divisor of it and an upper bound on log2 |det a / divisor|:
// the quotient modulo as many primes as the bound needs, computed on all
// cores and joined by the Chinese remainder theorem. A zero divisor stands
// for none known (the quotient is then det a itself).
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound,
                                 const mpz_class& divisor, const ProgressReport& progress);

#ifdef DETERMINANTE_HAVE_BLAS
// Through the BLAS, so only when the library is built with one.

// A proven upper bound on log2 |det a|, usually within a small fraction of a bit of the true value:
// Hadamard's inequality on a times a triangular matrix that nearly orthonormalises its columns.
// +infinity when that cannot be formed (a singular or nearly singular a).
double log2_orthogonal_bound(Entries a, std::int32_t n);
#endif

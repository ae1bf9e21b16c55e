// The determinant algorithms for orders above MAX_ORDER, one per function, so
// that tests and benchmarks can run each on its own. Each takes the
// row-major entries of a matrix of order n >= 1: entry (i, j) is a[i * n + j].
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// Modular linear algebra on the BLAS (built only with OpenBLAS, where
// DETERMINANTE_HAVE_BLAS is defined): LU factorization on balanced residues
// held in doubles, whose products the BLAS computes exactly. Safe to call
// from several threads at once.
#ifdef DETERMINANTE_HAVE_BLAS

// Primes for the BLAS kernels lie below this: their balanced residues'
// products stay below 2^44, so 512 of them add up exactly in a double.
inline constexpr std::uint32_t BLAS_PRIME_LIMIT = 1u << 23;

// det a mod p, in [0, p), for a prime p < BLAS_PRIME_LIMIT, by blocked LU.
std::uint32_t det_mod_blas(Entries a, std::int32_t n, std::uint32_t p);

// a^-1 mod p (row-major, entries in [0, p)) and det a mod p, for a prime
// p < BLAS_PRIME_LIMIT. False, with det 0 and inverse empty, when p divides
// det a.
bool inverse_mod_blas(Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                      std::uint32_t& det);

// How many threads OpenBLAS may use for one product, for every caller (it
// starts with one per core, or OPENBLAS_NUM_THREADS). Set 1 before calling
// the functions above from several threads at once, so that they do not
// compete for the cores with OpenBLAS's own.
void set_blas_threads(int threads);

#endif

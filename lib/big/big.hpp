// Determinants of matrices whose entries are integers of any size: the
// bounds, the matrix modulo a prime, and the methods that take such entries.
// Each takes the row-major entries of a matrix of order n >= 1: entry (i, j)
// is a[i * n + j].
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "finite_field/finite_field.hpp"

using BigEntries = std::span<const mpz_class>;

// True when every entry lies in the 32-bit range, where the 32-bit methods
// take the matrix.
bool fits_32_bits(BigEntries a);

// The largest bit length of an entry's magnitude (0 for a zero matrix).
std::size_t largest_entry_bits(BigEntries a);

// An upper bound on log2 |det a|: Hadamard's inequality on the rows or on the
// columns, whichever is smaller, each norm taken as at least 1, raised to
// cover every rounding of the floating-point work (see the file).
double log2_hadamard_bound(BigEntries a, std::int32_t n);

// The same for the largest |det a_j|, a_j being a with column j replaced by
// b (n entries): the numerators of Cramer's rule for a x = b.
double log2_numerator_bound(BigEntries a, std::int32_t n, std::span<const std::int32_t> b);

// The entries modulo each of the primes (all odd, below 2^31), balanced in
// [-(p-1)/2, (p-1)/2], so that they fit 32 bits: residues[k][i] = a[i] mod
// primes[k]. From the entries' limbs, one pass over them for all the primes.
void residues_mod(BigEntries a, std::span<const std::uint32_t> primes, std::vector<std::vector<std::int32_t>>& residues);

// Bareiss over GMP integers: any matrix, the reference; fastest at the
// smallest orders.
mpz_class det_bareiss_big(BigEntries a, std::int32_t n);

// det a from its residues modulo enough word primes below both the
// backend's det_prime_limit and 2^31 that their product exceeds
// 2^(log2_bound + 1), log2_bound a proven bound on log2 |det a|; each by
// det_mod on the backend, the primes shared among `workers` threads.
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress);

// The peak memory that determinant() takes for a matrix of order n whose
// entries have at most `entry_bits` bits, the entries themselves included.
std::uint64_t memory_needed_big(std::int32_t n, std::uint64_t entry_bits);

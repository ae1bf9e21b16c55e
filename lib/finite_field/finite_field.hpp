// Elimination modulo a word-size prime: the determinant, the inverse, and the
// first dependent column of a matrix of order n >= 1, in plain loops or, where
// the library is built with one, through the BLAS.
#pragma once

#include <cstdint>
#include <vector>

#include "determinant.hpp"
#include "modular/word_primes.hpp"

// det a mod q.p by elimination in Montgomery arithmetic, without a BLAS.
std::uint64_t det_mod_word(Entries a, std::int32_t n, const WordPrime& q);

// For a prime p below 2^31: a^-1 mod p (row-major, entries in [0, p)) and
// det a mod p, by Gauss-Jordan elimination in machine words; false, with det
// 0, when p divides det a. Plain loops, no BLAS; at full speed for primes
// below dixon_prime_limit(n).
bool inverse_mod_plain(Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                       std::uint32_t& det);

// Modulo a prime p: the first column of a that is a combination of the
// columns before it, column c, and c rows R such that a[R, 0 .. c) is
// invertible mod p, with that inverse (row-major, entries in [0, p); its row
// i belongs to column i of a, its column j to row rows[j]).
struct DependentColumn {
    std::int32_t column = 0;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> inverse;
};

// The dependent column for a prime p below dixon_prime_limit(n), by
// elimination in machine words; false when a is invertible mod p.
bool dependent_column_mod_plain(Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);

#ifdef DETERMINANTE_HAVE_BLAS
// Through the BLAS, so only when the library is built with one, and then
// only while blas_available(). LU factorization on balanced residues held in
// doubles, whose products the BLAS computes exactly. Safe to call from
// several threads at once.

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

// The dependent column as dependent_column_mod_plain finds it, by LU on the
// BLAS, for a prime p < BLAS_PRIME_LIMIT.
bool dependent_column_mod_blas(Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);
#endif

// Proven upper bounds on how large determinants, minors and the numerators of
// Cramer's rule can be, as log2 of their magnitude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "matrix.hpp"

// An upper bound on log2 |minor| for every square minor of the leading n x n
// block (the whole determinant among them): Hadamard's inequality applied to
// the rows and to the columns, whichever is smaller, with each norm taken as
// at least 1 so that a zero row does not hide the minors beside it. Slightly
// raised to absorb the rounding of the floating-point sums.
double log2_hadamard_bound(const Matrix& m, std::int32_t n);

// An upper bound on log2 |det a| for a of order n >= 1: Hadamard's inequality
// on the rows or on the columns, whichever is smaller, slightly raised to
// absorb the rounding of the floating-point sums.
double log2_hadamard_bound(Entries a, std::int32_t n);

// An upper bound on log2 of the largest |det a_j|, a_j being a with column j
// replaced by b: these are the numerators of x = a^-1 b over det a (Cramer).
// Hadamard's bound for each a_j on its columns, and one for all on the rows of
// [a | b], whose norms are at least those of a_j's rows. Each squared norm, a
// sum of at most n + 1 squares in doubles, is within a relative (n + 1) 2^-52
// of its value, which moves its log2 by under 3 (n + 1) 2^-52; for n below
// 2^20, the bit added covers that over all n norms, and the rounding of the
// sums of logarithms.
double log2_numerator_bound(Entries a, std::size_t n, std::span<const std::int32_t> b);

// Where orthogonal_bound_available(n): a proven upper bound on log2 |det a|,
// usually within a small fraction of a bit of the true value:
// Hadamard's inequality on a times a triangular matrix that nearly
// orthonormalises its columns. +infinity when a pivot of the Cholesky factor
// that this takes is rounding noise (a singular or nearly singular a).
double log2_orthogonal_bound(Entries a, std::int32_t n);

// The same for the matrix m + E (m's row-major entries in doubles, each an
// integer of magnitude below 2^53), E unknown but for |E_ij| <= entry_error:
// a bound on log2 |det(m + E)| for every such E, so for big entries a =
// 2^s (m + E) scaled by a power of two. +infinity also where an entry of m
// is not such an integer.
double log2_orthogonal_bound(std::span<const double> m, std::int32_t n, double entry_error);

// The same, but where a pivot is noise, through a pivoted factor instead
// (about three times the work) when pivoted_orthogonal_bound_available(n),
// else it is the plain bound. With the pivoted factor it is never infinite,
// never above Hadamard's bound on a's rows by more than its rounding margin,
// and on a nearly singular a as tight as the rounding of doubles allows,
// which is still far above log2 |det a| when a is very ill-conditioned.
double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n);

// True up to PLAIN_FACTORS_MAX_ORDER, and beyond where the BLAS has LAPACK's
// pivoted Cholesky and QR factorisations (dpstrf, dgeqrf) that the pivoted
// bound takes: Debian's OpenBLAS, not the Windows build's, which has only
// OpenBLAS's own C routines.
bool pivoted_orthogonal_bound_available(std::int32_t n);

// Whether the orthogonal bounds can be had at order n: up to
// PLAIN_FACTORS_MAX_ORDER from plain loops, beyond through the BLAS where it
// can be opened; never in a build without the BLAS.
inline constexpr std::int32_t PLAIN_FACTORS_MAX_ORDER = 80;
bool orthogonal_bound_available(std::int32_t n);

// The factorisations the bounds take up to PLAIN_FACTORS_MAX_ORDER, in plain
// loops, on n x n column-major matrices: the upper triangles of m^T m and of
// its Cholesky factor (false where it is not positive definite), the
// pivoted Cholesky factor's order of the columns, Householder's R, R^-1 in
// place (false where R is singular), and m = m y for y upper triangular.
void plain_gram(std::size_t n, const double* m, double* y);
bool plain_cholesky(std::size_t n, double* y);
std::vector<int> plain_pivoted_order(std::size_t n, const double* y);
void plain_qr(std::size_t n, double* m);
bool plain_triangular_inverse(std::size_t n, double* y);
void plain_times_triangular(std::size_t n, const double* y, double* m);

// The pivoted bound for a_j, a with column j replaced by b (b of size n): by
// Cramer's rule |det a| = |det a_j| / |x_j| for a x = b.
double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n, std::size_t column, std::span<const std::int32_t> b);

// The same with several columns replaced, each by its own vector of size n
// (distinct columns).
struct ReplacedColumn {
    std::size_t column;
    std::span<const std::int32_t> by;
};
double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n, std::span<const ReplacedColumn> replaced);

// A build without a BLAS has these too, so that their callers need no
// condition of their own: every bound is +infinity and the pivoted factor
// is not available.

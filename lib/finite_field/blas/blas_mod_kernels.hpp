// The pieces of LU factorization modulo a prime on balanced residues in
// doubles (see residue_doubles.hpp): the matrix products go to the BLAS, in
// slices short enough to stay exact. A block "with `pending` products" holds
// in each entry a residue plus a sum of at most that many products of
// residues, not yet reduced (pending <= PENDING_LIMIT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "finite_field/blas/residue_doubles.hpp"
#include "parallel/parallel.hpp"

// Every entry of the rows x columns block c reduced to balanced form.
void reduce_block(Block c, std::size_t rows, std::size_t columns, const DoubleModulus& m);

// c := c - a * b mod p, with a rows x inner and b inner x columns balanced,
// c rows x columns with `pending` products; c may not overlap a or b.
// Returns how many products c's entries hold now.
std::size_t subtract_product(Block a, Block b, Block c, std::size_t rows, std::size_t columns, std::size_t inner,
                             std::size_t pending, const DoubleModulus& m);

// The same for b the order x order lower triangle of the block b, whose upper
// part must hold zeros: half the work of a full product.
std::size_t subtract_product_lower(Block a, Block b, Block c, std::size_t rows, std::size_t order,
                                   std::size_t pending, const DoubleModulus& m);

// b := l^-1 b mod p, where l is the order x order unit lower triangle of the
// block l (its diagonal and upper part are not read) and b is order x columns
// with `pending` products; b ends balanced.
void solve_lower_unit(Block l, Block b, std::size_t order, std::size_t columns, std::size_t pending,
                      const DoubleModulus& m);

// b := u^-1 b mod p, where u is the order x order upper triangle of the block
// u (its lower part is not read), diagonal_inverses[i] the balanced inverse
// of u's diagonal entry i, and b as for solve_lower_unit.
void solve_upper(Block u, const double* diagonal_inverses, Block b, std::size_t order, std::size_t columns,
                 std::size_t pending, const DoubleModulus& m);

// P a = L U mod p, in place in the order x order matrix a: L unit lower
// triangular below the diagonal, U on and above it; row i of P a is row
// rows[i] of a. False, with the work left half done, at the first column
// that has no pivot: a is then singular mod p. The leading columns before it
// are factored all the same: with c = pivots, the leading c x c block of a
// holds L and U of the rows rows[0 .. c) and the columns 0 .. c, and column c
// is a combination of those columns mod p.
struct LuFactors {
    std::vector<std::uint32_t> rows;
    bool odd_permutation = false;
    std::size_t pivots = 0;  // the leading columns with a pivot: order when a is invertible mod p
};
bool lu_factor(Block a, std::size_t order, const DoubleModulus& m, LuFactors& factors);

// U^-1 L^-1 mod p, balanced, for the L and U that lu_factor leaves in the
// leading order x order block of lu: the inverse of the rows it factored.
LargeVector<double> inverse_of_factors(Block lu, std::size_t order, const DoubleModulus& m);

// The matrix of order n in doubles, in balanced form mod p; or into `a`,
// whose storage is reused.
LargeVector<double> balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m);
void balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m, LargeVector<double>& a);

// A balanced residue as one in [0, p).
inline std::uint32_t unbalanced(double r, std::uint32_t p) {
    const auto v = static_cast<std::int64_t>(r);
    return static_cast<std::uint32_t>(v < 0 ? v + p : v);
}

// The balanced inverse of a nonzero balanced residue.
double inverse_balanced(double r, const DoubleModulus& m);

// The pieces of LU factorization modulo a prime on balanced residues in
// doubles (see residue_doubles.hpp): the matrix products go to the BLAS, in
// slices short enough to stay exact, each followed by a reduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "large/residue_doubles.hpp"

// Every entry of the rows x columns block c reduced to balanced form.
void reduce_block(Block c, std::size_t rows, std::size_t columns, const DoubleModulus& m);

// c := c - a * b mod p, with a rows x inner, b inner x columns, c rows x
// columns, all balanced; c may not overlap a or b.
void subtract_product(Block a, Block b, Block c, std::size_t rows, std::size_t columns, std::size_t inner,
                      const DoubleModulus& m);

// b := l^-1 b mod p, where l is the order x order unit lower triangle of the
// block l (its diagonal and upper part are not read) and b is order x columns.
void solve_lower_unit(Block l, Block b, std::size_t order, std::size_t columns, const DoubleModulus& m);

// b := u^-1 b mod p, where u is the order x order upper triangle of the block
// u (its lower part is not read) and diagonal_inverses[i] the balanced
// inverse of u's diagonal entry i.
void solve_upper(Block u, const double* diagonal_inverses, Block b, std::size_t order, std::size_t columns,
                 const DoubleModulus& m);

// P a = L U mod p, in place in the order x order matrix a: L unit lower
// triangular below the diagonal, U on and above it; row i of P a is row
// rows[i] of a. False, with a left half done, when a is singular mod p.
struct LuFactors {
    std::vector<std::uint32_t> rows;
    bool odd_permutation = false;
};
bool lu_factor(Block a, std::size_t order, const DoubleModulus& m, LuFactors& factors);

// The matrix of order n in doubles, in balanced form mod p.
std::vector<double> balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m);

// A balanced residue as one in [0, p).
inline std::uint32_t unbalanced(double r, std::uint32_t p) {
    const auto v = static_cast<std::int64_t>(r);
    return static_cast<std::uint32_t>(v < 0 ? v + p : v);
}

// The balanced inverse of a nonzero balanced residue.
double inverse_balanced(double r, const DoubleModulus& m);

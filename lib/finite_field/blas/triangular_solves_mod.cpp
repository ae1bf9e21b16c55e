#include <algorithm>

#include "finite_field/blas/blas_mod_kernels.hpp"

namespace {

// Below this order a triangle is solved by substitution, row by row: each
// row then takes fewer than SOLVE_LEAF products before its one reduction,
// and the BLAS calls' overhead would exceed their work.
constexpr std::size_t SOLVE_LEAF = 32;
static_assert(SOLVE_LEAF <= LEAF_PRODUCTS);
// The leaves walk the right-hand side in strips of this many columns, so
// that the strip of every row of the leaf stays in the first-level cache.
constexpr std::size_t STRIP = 256;

// Row i of b, columns first .. last, less the rows j of b (from <= j < to)
// times t[j]: four rows to a pass, so that row i is loaded and stored once
// for four products.
BOTH_VECTOR_WIDTHS
void subtract_rows(const double* t, Block b, std::size_t i, std::size_t from, std::size_t to, std::size_t first,
                   std::size_t last) {
    double* const target = b.at + i * b.stride;
    std::size_t j = from;
    for (; j + 4 <= to; j += 4) {
        const double* const s0 = b.at + j * b.stride;
        const double* const s1 = s0 + b.stride;
        const double* const s2 = s1 + b.stride;
        const double* const s3 = s2 + b.stride;
        const double f0 = t[j], f1 = t[j + 1], f2 = t[j + 2], f3 = t[j + 3];
        for (std::size_t c = first; c < last; ++c)
            target[c] -= (f0 * s0[c] + f1 * s1[c]) + (f2 * s2[c] + f3 * s3[c]);
    }
    for (; j < to; ++j) {
        const double* const source = b.at + j * b.stride;
        for (std::size_t c = first; c < last; ++c) target[c] -= t[j] * source[c];
    }
}

BOTH_VECTOR_WIDTHS
void solve_lower_unit_leaf(Block l, Block b, std::size_t order, std::size_t columns, const DoubleModulus& m) {
    for (std::size_t first = 0; first < columns; first += STRIP) {
        const std::size_t last = std::min(columns, first + STRIP);
        for (std::size_t i = 0; i < order; ++i) {
            subtract_rows(l.at + i * l.stride, b, i, 0, i, first, last);
            reduce_block(sub_block(b, i, first), 1, last - first, m);
        }
    }
}

BOTH_VECTOR_WIDTHS
void solve_upper_leaf(Block u, const double* diagonal_inverses, Block b, std::size_t order, std::size_t columns,
                      const DoubleModulus& m) {
    for (std::size_t first = 0; first < columns; first += STRIP) {
        const std::size_t last = std::min(columns, first + STRIP);
        for (std::size_t i = order; i-- > 0;) {
            subtract_rows(u.at + i * u.stride, b, i, i + 1, order, first, last);
            double* const row = b.at + i * b.stride;
            const double inverse = diagonal_inverses[i];
            for (std::size_t c = first; c < last; ++c)
                row[c] = reduce_balanced(reduce_balanced(row[c], m) * inverse, m);
        }
    }
}

}  // namespace

// Halves of the triangle: the top rows first, then the bottom rows less
// their product with the top solution, as one BLAS product.
void solve_lower_unit(Block l, Block b, std::size_t order, std::size_t columns, std::size_t pending,
                      const DoubleModulus& m) {
    if (order <= SOLVE_LEAF) {
        solve_lower_unit_leaf(l, b, order, columns, m);
        return;
    }
    const std::size_t top = order / 2;
    const Block bottom = sub_block(b, top, 0);
    solve_lower_unit(l, b, top, columns, pending, m);
    pending = subtract_product(sub_block(l, top, 0), b, bottom, order - top, columns, top, pending, m);
    solve_lower_unit(sub_block(l, top, top), bottom, order - top, columns, pending, m);
}

void solve_upper(Block u, const double* diagonal_inverses, Block b, std::size_t order, std::size_t columns,
                 std::size_t pending, const DoubleModulus& m) {
    if (order <= SOLVE_LEAF) {
        solve_upper_leaf(u, diagonal_inverses, b, order, columns, m);
        return;
    }
    const std::size_t top = order / 2;
    const Block bottom = sub_block(b, top, 0);
    solve_upper(sub_block(u, top, top), diagonal_inverses + top, bottom, order - top, columns, pending, m);
    pending = subtract_product(sub_block(u, 0, top), bottom, b, top, columns, order - top, pending, m);
    solve_upper(u, diagonal_inverses, b, top, columns, pending, m);
}

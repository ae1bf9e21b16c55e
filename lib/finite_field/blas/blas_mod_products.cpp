#include <algorithm>

#include "blas/blas.hpp"

#include "finite_field/blas/blas_mod_kernels.hpp"

BOTH_VECTOR_WIDTHS
void reduce_block(Block c, std::size_t rows, std::size_t columns, const DoubleModulus& m) {
    for (std::size_t i = 0; i < rows; ++i) {
        double* const row = c.at + i * c.stride;
        for (std::size_t j = 0; j < columns; ++j) row[j] = reduce_balanced(row[j], m);
    }
}

// The inner dimension in equal slices of at most PENDING_LIMIT; c is reduced
// only before a slice that would take it beyond.
std::size_t subtract_product(Block a, Block b, Block c, std::size_t rows, std::size_t columns, std::size_t inner,
                             std::size_t pending, const DoubleModulus& m) {
    if (rows == 0 || columns == 0 || inner == 0) return pending;
    const std::size_t slices = (inner + PENDING_LIMIT - 1) / PENDING_LIMIT;
    const std::size_t slice = (inner + slices - 1) / slices;
    for (std::size_t done = 0; done < inner; done += slice) {
        const std::size_t depth = std::min(slice, inner - done);
        if (pending + depth > PENDING_LIMIT) {
            reduce_block(c, rows, columns, m);
            pending = 0;
        }
        blas_routines()->dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(rows),
                    static_cast<blasint>(columns), static_cast<blasint>(depth), -1.0, a.at + done,
                    static_cast<blasint>(a.stride), b.at + done * b.stride, static_cast<blasint>(b.stride), 1.0,
                    c.at, static_cast<blasint>(c.stride));
        pending += depth;
    }
    return pending;
}

// [a1 a2] [[B1, 0], [B2, B3]] = [a1 B1 + a2 B2, a2 B3], the triangles by
// halves, down to an order where the saving no longer pays for the calls.
std::size_t subtract_product_lower(Block a, Block b, Block c, std::size_t rows, std::size_t order,
                                   std::size_t pending, const DoubleModulus& m) {
    constexpr std::size_t FULL_PRODUCT_BELOW = 64;
    if (order <= FULL_PRODUCT_BELOW) return subtract_product(a, b, c, rows, order, order, pending, m);
    const std::size_t left = order / 2;
    const std::size_t right = order - left;
    std::size_t left_pending = subtract_product_lower(a, b, c, rows, left, pending, m);
    left_pending = subtract_product(sub_block(a, 0, left), sub_block(b, left, 0), c, rows, left, right,
                                    left_pending, m);
    const std::size_t right_pending = subtract_product_lower(sub_block(a, 0, left), sub_block(b, left, left),
                                                             sub_block(c, 0, left), rows, right, pending, m);
    return std::max(left_pending, right_pending);
}

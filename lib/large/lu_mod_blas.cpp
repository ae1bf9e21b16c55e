#include <algorithm>
#include <numeric>

#include "large/blas_mod_kernels.hpp"

namespace {

// Panels up to this width are factored without the BLAS, column by column.
constexpr std::size_t LU_LEAF = 16;
static_assert(LU_LEAF <= LEAF_PRODUCTS);

// Swaps whole rows, the factored columns on the left and those not yet
// reached on the right alike, so that no swap is left to apply later.
void swap_rows(Block a, std::size_t order, std::size_t i, std::size_t j, LuFactors& factors) {
    std::swap_ranges(a.at + i * a.stride, a.at + i * a.stride + order, a.at + j * a.stride);
    std::swap(factors.rows[i], factors.rows[j]);
    factors.odd_permutation = !factors.odd_permutation;
}

// Column c of the panel that starts at (k, k), less the products of the
// panel's factored columns k .. c - 1: the rows above c become U's column
// (each from the rows above it), the others wait for the pivot.
void update_column(Block a, std::size_t order, std::size_t k, std::size_t c, const DoubleModulus& m) {
    double u[LU_LEAF];  // U's column c, rows k .. c - 1
    const auto dot = [&](std::size_t r, std::size_t count) {
        const double* const row = a.at + r * a.stride + k;
        double s = row[c - k];
        for (std::size_t t = 0; t < count; ++t) s -= row[t] * u[t];
        return reduce_balanced(s, m);
    };
    for (std::size_t r = k; r < c; ++r) a.at[r * a.stride + c] = u[r - k] = dot(r, r - k);
    for (std::size_t r = c; r < order; ++r) a.at[r * a.stride + c] = dot(r, c - k);
}

// Left-looking: each column takes its updates from the panel's earlier
// columns in one sum of fewer than LU_LEAF products, is reduced, then gives
// its pivot.
bool factor_panel(Block a, std::size_t order, std::size_t k, std::size_t width, const DoubleModulus& m,
                  LuFactors& factors) {
    for (std::size_t c = k; c < k + width; ++c) {
        update_column(a, order, k, c, m);
        std::size_t pivot_row = c;
        while (pivot_row < order && a.at[pivot_row * a.stride + c] == 0) ++pivot_row;
        if (pivot_row == order) return false;
        if (pivot_row != c) swap_rows(a, order, c, pivot_row, factors);
        const double inverse = inverse_balanced(a.at[c * a.stride + c], m);
        for (std::size_t r = c + 1; r < order; ++r) {
            double& entry = a.at[r * a.stride + c];
            entry = reduce_balanced(entry * inverse, m);
        }
    }
    return true;
}

// Recursive on the columns k .. k + width (rows k .. order): the left half,
// then the right half's rows beside it solved with the left half's L, the
// rest less the product of the two (the bulk of the work, in the BLAS), then
// the right half.
// The panel's entries hold `pending` products.
bool factor_columns(Block a, std::size_t order, std::size_t k, std::size_t width, std::size_t pending,
                    const DoubleModulus& m, LuFactors& factors) {
    if (width <= LU_LEAF) return factor_panel(a, order, k, width, m, factors);
    const std::size_t left = width / 2;
    const std::size_t right = width - left;
    if (!factor_columns(a, order, k, left, pending, m, factors)) return false;
    solve_lower_unit(sub_block(a, k, k), sub_block(a, k, k + left), left, right, pending, m);
    pending = subtract_product(sub_block(a, k + left, k), sub_block(a, k, k + left),
                               sub_block(a, k + left, k + left), order - k - left, right, left, pending, m);
    return factor_columns(a, order, k + left, right, pending, m, factors);
}

}  // namespace

bool lu_factor(Block a, std::size_t order, const DoubleModulus& m, LuFactors& factors) {
    factors.rows.resize(order);
    std::iota(factors.rows.begin(), factors.rows.end(), 0u);
    factors.odd_permutation = false;
    return factor_columns(a, order, 0, order, 0, m, factors);
}

#include <algorithm>
#include <numeric>

#include "finite_field/blas/blas_mod_kernels.hpp"

namespace {

// Panels up to this width are factored without the BLAS, column by column.
constexpr std::size_t LU_LEAF = 16;
static_assert(LU_LEAF <= LEAF_PRODUCTS);

// Swaps whole rows of a, the factored columns on the left and those not yet
// reached on the right alike, so that no swap is left to apply later.
void swap_rows(Block a, std::size_t order, std::size_t i, std::size_t j, LuFactors& factors) {
    std::swap_ranges(a.at + i * a.stride, a.at + i * a.stride + order, a.at + j * a.stride);
    std::swap(factors.rows[i], factors.rows[j]);
    factors.odd_permutation = !factors.odd_permutation;
}

// column[r] -= sum of l_j[r] * u[j] over the given columns l_j, for r in
// [first, rows): four columns to a pass, so that the column is loaded and
// stored once for four products.
BOTH_VECTOR_WIDTHS
void subtract_columns(double* column, const double* panel, std::size_t rows, const double* u, std::size_t count,
                      std::size_t first) {
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* const l0 = panel + j * rows;
        const double* const l1 = l0 + rows;
        const double* const l2 = l1 + rows;
        const double* const l3 = l2 + rows;
        const double u0 = u[j], u1 = u[j + 1], u2 = u[j + 2], u3 = u[j + 3];
        for (std::size_t r = first; r < rows; ++r)
            column[r] -= (l0[r] * u0 + l1[r] * u1) + (l2[r] * u2 + l3[r] * u3);
    }
    for (; j < count; ++j) {
        const double* const l = panel + j * rows;
        for (std::size_t r = first; r < rows; ++r) column[r] -= l[r] * u[j];
    }
}

// The panel of a at rows k .. order, columns k .. k + width, factored in
// `panel`, a copy with one column after another (entry (r, j) at
// j * rows + r), where every loop runs down a contiguous column.
// Left-looking: column c takes the products of the columns before it in
// one pass (fewer than LU_LEAF products on each entry), is reduced, and
// gives its pivot.
BOTH_VECTOR_WIDTHS
bool factor_panel(Block a, std::size_t order, std::size_t k, std::size_t width, const DoubleModulus& m,
                  std::vector<double>& panel, LuFactors& factors) {
    const std::size_t rows = order - k;
    panel.resize(rows * width);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < width; ++j) panel[j * rows + r] = a.at[(k + r) * a.stride + k + j];

    bool regular = true;
    for (std::size_t c = 0; c < width && regular; ++c) {
        double* const column = &panel[c * rows];
        double u[LU_LEAF];  // U's column c, rows 0 .. c - 1, by substitution
        for (std::size_t j = 0; j < c; ++j) {
            double s = column[j];
            for (std::size_t t = 0; t < j; ++t) s -= panel[t * rows + j] * u[t];
            column[j] = u[j] = reduce_balanced(s, m);
        }
        subtract_columns(column, panel.data(), rows, u, c, c);
        for (std::size_t r = c; r < rows; ++r) column[r] = reduce_balanced(column[r], m);

        std::size_t pivot = c;
        while (pivot < rows && column[pivot] == 0) ++pivot;
        if (pivot == rows) {
            factors.pivots = k + c;
            regular = false;
            break;
        }
        if (pivot != c) {
            swap_rows(a, order, k + c, k + pivot, factors);
            for (std::size_t j = 0; j < width; ++j) std::swap(panel[j * rows + c], panel[j * rows + pivot]);
        }
        const double inverse = inverse_balanced(column[c], m);
        for (std::size_t r = c + 1; r < rows; ++r) column[r] = reduce_balanced(column[r] * inverse, m);
    }

    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t j = 0; j < width; ++j) a.at[(k + r) * a.stride + k + j] = panel[j * rows + r];
    return regular;
}

// Recursive on the columns k .. k + width (rows k .. order): the left half,
// then the right half's rows beside it solved with the left half's L, the
// rest less the product of the two (the bulk of the work, in the BLAS), then
// the right half. The panel's entries hold `pending` products.
bool factor_columns(Block a, std::size_t order, std::size_t k, std::size_t width, std::size_t pending,
                    const DoubleModulus& m, std::vector<double>& panel, LuFactors& factors) {
    if (width <= LU_LEAF) return factor_panel(a, order, k, width, m, panel, factors);
    const std::size_t left = width / 2;
    const std::size_t right = width - left;
    if (!factor_columns(a, order, k, left, pending, m, panel, factors)) return false;
    solve_lower_unit(sub_block(a, k, k), sub_block(a, k, k + left), left, right, pending, m);
    pending = subtract_product(sub_block(a, k + left, k), sub_block(a, k, k + left),
                               sub_block(a, k + left, k + left), order - k - left, right, left, pending, m);
    return factor_columns(a, order, k + left, right, pending, m, panel, factors);
}

}  // namespace

bool lu_factor(Block a, std::size_t order, const DoubleModulus& m, LuFactors& factors) {
    factors.rows.resize(order);
    std::iota(factors.rows.begin(), factors.rows.end(), 0u);
    factors.odd_permutation = false;
    std::vector<double> panel;
    panel.reserve(order * std::min(order, LU_LEAF));
    factors.pivots = order;
    return factor_columns(a, order, 0, order, 0, m, panel, factors);
}

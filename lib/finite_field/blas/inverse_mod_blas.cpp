#include "finite_field/blas/blas_mod_kernels.hpp"
#include "finite_field/blas/blas_backend.hpp"

namespace {

// Below this order the inverse of a triangle is a substitution on the identity.
constexpr std::size_t INVERT_LEAF = 32;

// y := l^-1 mod p for the order x order unit lower triangle of l, into the
// block y, which holds zeros on entry. By halves: [[L1, 0], [L2, L3]]^-1 is
// [[L1^-1, 0], [-L3^-1 L2 L1^-1, L3^-1]], half the work of a general solve.
void invert_lower_unit(Block l, Block y, std::size_t order, const DoubleModulus& m) {
    if (order <= INVERT_LEAF) {
        for (std::size_t i = 0; i < order; ++i) y.at[i * y.stride + i] = 1;
        solve_lower_unit(l, y, order, order, 0, m);
        return;
    }
    const std::size_t top = order / 2;
    const std::size_t bottom = order - top;
    invert_lower_unit(l, y, top, m);
    invert_lower_unit(sub_block(l, top, top), sub_block(y, top, top), bottom, m);
    const Block corner = sub_block(y, top, 0);
    // - L2 L1^-1; the zeros above the diagonal of y are still there.
    const std::size_t pending = subtract_product_lower(sub_block(l, top, 0), y, corner, bottom, top, 0, m);
    solve_lower_unit(sub_block(l, top, top), corner, bottom, top, pending, m);
}

}  // namespace

// U^-1 L^-1: L inverted by halves, then U solved on it.
LargeVector<double> inverse_of_factors(Block lu, std::size_t order, const DoubleModulus& m) {
    if (order == 0) return {};
    std::vector<double> diagonal_inverses(order);
    for (std::size_t i = 0; i < order; ++i) diagonal_inverses[i] = inverse_balanced(lu.at[i * lu.stride + i], m);
    LargeVector<double> y(order * order);
    invert_lower_unit(lu, {y.data(), order}, order, m);
    solve_upper(lu, diagonal_inverses.data(), {y.data(), order}, order, order, 0, m);
    return y;
}

// With P a = L U: a^-1 = U^-1 L^-1 P, so column rows[j] of the inverse is
// column j of U^-1 L^-1.
bool inverse_mod_blas(Entries entries, std::int32_t order, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                      std::uint32_t& det) {
    const auto n = static_cast<std::size_t>(order);
    const DoubleModulus m = double_modulus(p);
    LargeVector<double> a = balanced_matrix(entries.data(), n, m);
    LuFactors factors;
    inverse.clear();
    det = 0;
    if (!lu_factor({a.data(), n}, n, m, factors)) return false;

    std::uint64_t product = 1;
    for (std::size_t i = 0; i < n; ++i) product = product * unbalanced(a[i * n + i], p) % p;
    det = static_cast<std::uint32_t>(factors.odd_permutation ? p - product : product);

    const LargeVector<double> y = inverse_of_factors({a.data(), n}, n, m);
    inverse.resize(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) inverse[i * n + factors.rows[j]] = unbalanced(y[i * n + j], p);
    return true;
}

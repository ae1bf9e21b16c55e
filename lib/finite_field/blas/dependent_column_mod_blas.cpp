#include "finite_field/blas/blas_mod_kernels.hpp"
#include "finite_field/blas/blas_backend.hpp"

// The LU stops at the first column without a pivot, having factored the
// rows and columns before it: their inverse comes from its factors, without
// a second elimination.
bool dependent_column_mod_blas(Entries entries, std::int32_t order, std::uint32_t p, DependentColumn& found) {
    const auto n = static_cast<std::size_t>(order);
    const DoubleModulus m = double_modulus(p);
    LargeVector<double> a = balanced_matrix(entries.data(), n, m);
    LuFactors factors;
    if (lu_factor({a.data(), n}, n, m, factors)) return false;
    const std::size_t c = factors.pivots;
    const LargeVector<double> y = inverse_of_factors({a.data(), n}, c, m);
    found.column = static_cast<std::int32_t>(c);
    found.rows.assign(factors.rows.begin(), factors.rows.begin() + static_cast<std::ptrdiff_t>(c));
    found.inverse.resize(c * c);
    for (std::size_t i = 0; i < c * c; ++i) found.inverse[i] = unbalanced(y[i], p);
    return true;
}

#include "finite_field/blas/blas_mod_kernels.hpp"
#include "finite_field/blas/blas_backend.hpp"

std::uint32_t det_mod_blas(Entries entries, std::int32_t order, std::uint32_t p) {
    LargeVector<double> work;
    return det_mod_blas(entries, order, p, work);
}

// The product of U's diagonal, negated for an odd row permutation.
std::uint32_t det_mod_blas(Entries entries, std::int32_t order, std::uint32_t p, LargeVector<double>& a) {
    const auto n = static_cast<std::size_t>(order);
    const DoubleModulus m = double_modulus(p);
    balanced_matrix(entries.data(), n, m, a);
    LuFactors factors;
    if (!lu_factor({a.data(), n}, n, m, factors)) return 0;
    std::uint64_t det = 1;
    for (std::size_t i = 0; i < n; ++i) det = det * unbalanced(a[i * n + i], p) % p;
    return static_cast<std::uint32_t>(factors.odd_permutation && det != 0 ? p - det : det);
}

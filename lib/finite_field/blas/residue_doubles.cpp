#include "finite_field/blas/blas_mod_kernels.hpp"
#include "modular/crt.hpp"

BOTH_VECTOR_WIDTHS std::vector<double> balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m) {
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n * n; ++i) a[i] = reduce_balanced(entries[i], m);
    return a;
}

double inverse_balanced(double r, const DoubleModulus& m) {
    const auto p = static_cast<std::uint32_t>(m.p);
    return reduce_balanced(static_cast<double>(inverse_mod(unbalanced(r, p), p)), m);
}

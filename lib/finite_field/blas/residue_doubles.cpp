#include "finite_field/blas/blas_mod_kernels.hpp"
#include "modular/crt.hpp"

LargeVector<double> balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m) {
    LargeVector<double> a;
    balanced_matrix(entries, n, m, a);
    return a;
}

// resize keeps what is there when the size is already n^2: every entry is
// written below, so none is cleared first.
BOTH_VECTOR_WIDTHS
void balanced_matrix(const std::int32_t* entries, std::size_t n, const DoubleModulus& m, LargeVector<double>& a) {
    a.resize(n * n);
    for (std::size_t i = 0; i < n * n; ++i) a[i] = reduce_balanced(entries[i], m);
}

double inverse_balanced(double r, const DoubleModulus& m) {
    const auto p = static_cast<std::uint32_t>(m.p);
    return reduce_balanced(static_cast<double>(inverse_mod(unbalanced(r, p), p)), m);
}

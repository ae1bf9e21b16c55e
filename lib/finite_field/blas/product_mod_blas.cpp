#include <algorithm>

#include "blas/blas.hpp"
#include "finite_field/blas/blas_backend.hpp"
#include "finite_field/blas/blas_mod_kernels.hpp"

namespace {

BOTH_VECTOR_WIDTHS
void balanced(const std::uint32_t* residues, std::size_t first, std::size_t last, double p, double* out) {
    const double half = p / 2;
    for (std::size_t i = first; i < last; ++i) {
        const double r = residues[i];
        out[i] = r > half ? r - p : r;
    }
}

BOTH_VECTOR_WIDTHS
void reduce(double* c, std::size_t first, std::size_t last, const DoubleModulus& m) {
    for (std::size_t i = first; i < last; ++i) c[i] = reduce_balanced(c[i], m);
}

}  // namespace

// The inner dimension in equal slices of at most PENDING_LIMIT products, c
// reduced before each slice after the first and at the end, as
// subtract_product does, but each pass on `workers` threads: on one they
// would leave the BLAS's threads idle (order 2000 on 15 cores: about half
// the time of a product).
void product_mod_blas(const std::uint32_t* a, const std::uint32_t* b, std::size_t n, std::uint32_t p,
                      std::uint32_t* c, std::size_t workers, ProductWork& work) {
    const DoubleModulus m = double_modulus(p);
    const std::size_t count = n * n;
    work.a.resize(count);
    work.b.resize(count);
    work.c.resize(count);
    run_in_shares(count, workers, [&](std::size_t first, std::size_t last) {
        balanced(a, first, last, m.p, work.a.data());
        balanced(b, first, last, m.p, work.b.data());
    });
    const std::size_t slices = (n + PENDING_LIMIT - 1) / PENDING_LIMIT;
    const std::size_t slice = (n + slices - 1) / slices;
    for (std::size_t done = 0; done < n; done += slice) {
        if (done > 0)
            run_in_shares(count, workers, [&](std::size_t first, std::size_t last) { reduce(work.c.data(), first, last, m); });
        const std::size_t depth = std::min(slice, n - done);
        blas_routines()->dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(n),
                               static_cast<blasint>(n), static_cast<blasint>(depth), 1.0, work.a.data() + done,
                               static_cast<blasint>(n), work.b.data() + done * n, static_cast<blasint>(n),
                               done > 0 ? 1.0 : 0.0, work.c.data(), static_cast<blasint>(n));
    }
    run_in_shares(count, workers, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) c[i] = unbalanced(reduce_balanced(work.c[i], m), p);
    });
}

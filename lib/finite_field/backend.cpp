#include <algorithm>

#include "finite_field/finite_field.hpp"
#include "finite_field/plain/plain_backend.hpp"
#ifdef DETERMINANTE_HAVE_BLAS
#include "blas/blas.hpp"
#include "finite_field/blas/blas_backend.hpp"
#endif

// Each function sends its call to the backend's own; a build without a BLAS
// has only the plain case.

Backend fastest_backend() {
#ifdef DETERMINANTE_HAVE_BLAS
    if (blas_available()) return Backend::blas;
#endif
    return Backend::plain;
}

// The whole program on one determinant, one thread, plain loops against the
// BLAS: random 32-bit entries, order 31 1.6 against 3.2 ms, 50 1.9 against
// 3.5, 100 3.6 against 4.8, 150 8.5 against 7.4; random 64-bit entries,
// order 50 2.8 against 4.2 ms, 100 8.7 against 9.3; on all cores the plain
// loops gain more (OpenBLAS starts its threads). At order 64 every
// structured class takes 0.4 to 1.0 of its time on the BLAS; at 80 the small
// determinants 1.0 to 1.1 on one thread, at 100 1.4 to 1.7 (they take the
// BLAS's orthogonal bounds).
Backend fastest_backend_at_order(std::int32_t n) {
    return n <= PLAIN_UP_TO_ORDER ? Backend::plain : fastest_backend();
}

bool backend_has_blas([[maybe_unused]] Backend backend) {
#ifdef DETERMINANTE_HAVE_BLAS
    return backend == Backend::blas;
#else
    return false;
#endif
}

void set_backend_threads([[maybe_unused]] Backend backend, [[maybe_unused]] int threads) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) set_blas_threads(blas_threads_that_pay(threads));
#endif
}

std::uint64_t det_prime_limit([[maybe_unused]] Backend backend) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return BLAS_PRIME_LIMIT;
#endif
    return std::uint64_t{1} << 62;
}

std::uint64_t det_mod(Backend backend, Entries a, std::int32_t n, std::uint64_t p) {
    LargeVector<double> work;
    return det_mod(backend, a, n, p, work);
}

std::uint64_t det_mod([[maybe_unused]] Backend backend, Entries a, std::int32_t n, std::uint64_t p,
                      [[maybe_unused]] LargeVector<double>& work) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return det_mod_blas(a, n, static_cast<std::uint32_t>(p), work);
#endif
    return det_mod_word(a, n, montgomery_prime(p));
}

std::uint32_t elimination_prime_limit([[maybe_unused]] Backend backend) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return BLAS_PRIME_LIMIT;
#endif
    return std::uint32_t{1} << 31;
}

bool inverse_mod([[maybe_unused]] Backend backend, Entries a, std::int32_t n, std::uint32_t p,
                 std::vector<std::uint32_t>& inverse, std::uint32_t& det) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return inverse_mod_blas(a, n, p, inverse, det);
#endif
    return inverse_mod_plain(a, n, p, inverse, det);
}

bool dependent_column_mod([[maybe_unused]] Backend backend, Entries a, std::int32_t n, std::uint32_t p,
                          DependentColumn& found) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return dependent_column_mod_blas(a, n, p, found);
#endif
    return dependent_column_mod_plain(a, n, p, found);
}

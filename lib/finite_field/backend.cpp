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
// 3.5, 80 3.3 against 4.1, 100 3.6 against 4.8, 150 8.5 against 7.4; random
// 64-bit entries, order 50 2.8 against 4.2 ms, 80 5.6 against 7.1; on all
// cores the plain loops gain more (OpenBLAS starts its threads). With the
// orthogonal bounds in plain loops too, every structured class at orders 65
// to 80 takes 0.46 to 0.85 of its time on the BLAS (all cores 0.38 to 0.59),
// but the Kronecker class loses from order 90 (1.2 times, 1.5 at 100: its
// further solutions pay on the BLAS's short primes, not on these), so 80.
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

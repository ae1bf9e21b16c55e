#include <algorithm>
#include <cmath>
#include <vector>

#include "bounds/bounds.hpp"
#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "p_adic/p_adic.hpp"
#include "parallel/parallel.hpp"
#include "modular/primes.hpp"

namespace {

// A prime that divides det a is met by chance about once in 2^23 tries; where
// it is, a is singular or the prime unlucky, and the next is tried. After
// three, the primes alone decide, however long they take.
constexpr int LIFTING_PRIME_TRIES = 3;

// The share of the whole work that the lifting takes, for the progress line.
constexpr double LIFTING_SHARE = 0.85;

// A proven bound on log2 |det a|: Hadamard's, and where the BLAS is at hand
// the orthogonal bound too, usually tighter by about (n / 2) log2 e bits, so
// that fewer primes are needed after the divisor.
double log2_det_bound([[maybe_unused]] Backend backend, Entries a, std::int32_t n) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) return std::min(log2_hadamard_bound(a, n), log2_orthogonal_bound(a, n));
#endif
    return log2_hadamard_bound(a, n);
}

// log2 d for d >= 1, rounded down.
double log2_below(const mpz_class& d) {
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, d.get_mpz_t());  // d = mantissa * 2^exponent, truncated
    return (static_cast<double>(exponent) + std::log2(mantissa)) - 0x1p-30;
}

}  // namespace

// det a = D * q, where D, the common denominator of a^-1 b, divides det a
// (Cramer's rule), and |q| <= bound / D. The prime that the lifting used gives
// det a mod p for nothing; further primes are needed only while their product
// has not passed 2 * bound / D, which for most matrices is none or a few.
// Where p divides det a, a vector in the kernel of a, found from the
// dependency among a's columns mod p and checked, proves det a = 0.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t most_workers,
                                  const ProgressReport& progress) {
    const std::size_t workers = threads_for_one_matrix(n, most_workers);
    set_backend_threads(backend, static_cast<int>(workers));
    const double log2_bound = log2_det_bound(backend, a, n);
    const auto part = [&](double from, double share) -> ProgressReport {
        if (!progress) return {};
        return [&progress, from, share](double done) { progress(from + share * done); };
    };

    std::vector<std::uint32_t> inverse;
    std::uint64_t p = std::min(elimination_prime_limit(backend), dixon_prime_limit(n));
    for (int attempt = 0; attempt < LIFTING_PRIME_TRIES; ++attempt) {
        p = primes_below(p, 1).at(0);
        std::uint32_t det_mod_p = 0;
        if (!inverse_mod(backend, a, n, static_cast<std::uint32_t>(p), inverse, det_mod_p)) {
            DependentColumn dependency;
            if (dependent_column_mod(backend, a, n, static_cast<std::uint32_t>(p), dependency) &&
                kernel_vector_proves_singular(a, n, static_cast<std::uint32_t>(p), dependency, workers,
                                              part(0, LIFTING_SHARE)))
                return 0;
            continue;
        }
        const mpz_class divisor =
            dixon_divisor(a, n, static_cast<std::uint32_t>(p), inverse, log2_bound, workers, part(0, LIFTING_SHARE));
        inverse = {};
        const Residue known[] = {{p, det_mod_p}};
        return det_multimodular_large(a, n, log2_bound - log2_below(divisor), divisor, known, backend, most_workers,
                                      part(LIFTING_SHARE, 1 - LIFTING_SHARE));
    }
    return det_multimodular_large(a, n, log2_bound, 0, {}, backend, most_workers, progress);
}

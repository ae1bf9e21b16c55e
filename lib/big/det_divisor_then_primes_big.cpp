#include <algorithm>
#include <cmath>
#include <vector>

#include "big/big.hpp"
#include "modular/prime_pool.hpp"
#include "p_adic/p_adic.hpp"

namespace {

// Lifting primes drawn before the primes alone take over: a draw divides a
// nonsingular det a of b bits with a chance below (b / 20) / 2^17. Where one
// divides det a, a kernel vector is tried first: for a singular a it proves
// det a = 0 (order 300, 256 bits, a row the sum of two others, one thread: 0.99 s
// against 3.7 s by the primes alone under Hadamard's bound).
constexpr int LIFTING_TRIES = 3;

// Up to this order the inverse for the lifting is taken in plain loops,
// whose primes go up to 2^31, not the BLAS's 2^23: the lifting's prime may
// then be as large as its sums allow, 2^32 / n, and each step gains log2 p
// bits (order 50: 26 against 22.5 bits, a seventh fewer steps), for an
// inverse that costs little at these orders (order 200: a few ms).
constexpr std::int32_t PLAIN_INVERSE_MAX_ORDER = 200;

// From this order on, with the BLAS (whose inverses the certificate takes), a
// matrix whose det is +-1 modulo the first lifting prime is first tried by
// the certificate. Unimodular L U of 32-bit factors, seconds, lifting and
// primes against the certificate: one thread, order 360 0.28 against 0.31,
// 480 0.73 against 0.57, 720 2.74 against 1.64; 15 threads, 480 0.21
// against 0.22, 600 0.46 against 0.33, 720 0.78 against 0.40. So 400 on one
// thread and 500 on 15, threads^0.08 between them.
double certificate_from_order(std::size_t workers) { return 400 * std::pow(static_cast<double>(workers), 0.08); }

// The share of the work the lifting takes, for the progress.
constexpr double LIFTING_SHARE = 0.8;

}  // namespace

mpz_class det_divisor_then_primes_big(BigEntries a, std::int32_t n, Backend backend, std::size_t workers,
                                      const ProgressReport& progress) {
    return det_divisor_then_primes_big(a, n, backend, workers, progress, run_seed());
}

// The primes, b and the first component drawn by the seed, as in the 32-bit
// method: no matrix can be prepared whose solution for a known b is
// integral, or whose first components are, or whose det the first primes
// divide.
mpz_class det_divisor_then_primes_big(BigEntries a, std::int32_t n, Backend backend, std::size_t workers,
                                      const ProgressReport& progress, std::uint64_t seed) {
    const double log2_bound = log2_det_bound_big(a, n);
    const Backend inverse_backend = n <= PLAIN_INVERSE_MAX_ORDER ? Backend::plain : backend;
    const std::uint64_t limit = std::min<std::uint64_t>(
        {lifting_prime_limit_big(n), elimination_prime_limit(inverse_backend), dixon_prime_limit(n)});
    ProgressReport lifting_part, primes_part;
    if (progress) {
        lifting_part = [&progress](double done) { progress(LIFTING_SHARE * done); };
        primes_part = [&progress](double done) { progress(LIFTING_SHARE + (1 - LIFTING_SHARE) * done); };
    }
    for (int attempt = 0; attempt < LIFTING_TRIES; ++attempt) {
        const auto p = static_cast<std::uint32_t>(pool_prime(limit, seed, static_cast<std::uint64_t>(attempt)));
        std::vector<std::vector<std::int32_t>> reduced;
        residues_mod(a, std::span(&p, 1), reduced, workers);
        std::vector<std::uint32_t> inverse;
        std::uint32_t det_mod_p = 0;
        if (!inverse_mod(inverse_backend, reduced[0], n, p, inverse, det_mod_p)) {
            DependentColumn dependency;
            if (dependent_column_mod(inverse_backend, reduced[0], n, p, dependency) &&
                kernel_vector_proves_singular_big(a, n, p, dependency, workers, lifting_part))
                return 0;
            continue;
        }
        std::vector<std::int32_t>().swap(reduced[0]);
        if (attempt == 0 && (det_mod_p == 1 || det_mod_p == p - 1) && n >= certificate_from_order(workers) &&
            backend_has_blas(backend) && certificate_fits(n) &&
            proves_unimodular_big(backend, a, n, workers, lifting_part))
            return det_mod_p == 1 ? 1 : -1;
        const auto order = static_cast<std::size_t>(n);
        const BigDivisor found = big_dixon_divisor(a, n, p, inverse, dixon_right_hand_side(order, seed),
                                                   drawn_component(seed, order), log2_bound, workers, lifting_part);
        const mpz_class& divisor = found.divisor;
        std::vector<std::uint32_t>().swap(inverse);
        // log2 |det a / d| <= log2_bound - log2 d, and log2 d >= bits(d) - 1.
        const double divisor_bits = static_cast<double>(mpz_sizeinbase(divisor.get_mpz_t(), 2)) - 1;
        const Residue known[] = {{p, det_mod_p}};
        const double bound = std::min(log2_bound, found.log2_det_bound);
        return det_multimodular_big(a, n, std::max(0.0, bound - divisor_bits), divisor, known, backend, workers,
                                    primes_part);
    }
    return det_multimodular_big(a, n, log2_bound, backend, workers, progress);
}

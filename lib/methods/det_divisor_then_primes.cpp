#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bounds/bounds.hpp"
#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "p_adic/p_adic.hpp"
#include "parallel/parallel.hpp"
#include "modular/prime_pool.hpp"

namespace {

// The pool holds at least 2^18 primes, of which a determinant of b bits has
// at most b / 22 as factors: a draw divides det a with a chance below
// (b / 22) / 2^18, 1 in 30 even at order 5000. Where it does, a is singular
// or the prime unlucky, and the next is drawn. A try costs about
// one inverse, some 3 of the fallback's LUs (65 ms against 21 ms at order
// 1000): tries go on while their inverses cost at most a fifth of the
// fallback, at least three.
int lifting_tries(double log2_bound, std::uint64_t fallback_prime_limit) {
    const double fallback_primes = (log2_bound + 1) / std::log2(static_cast<double>(fallback_prime_limit / 2));
    return static_cast<int>(std::clamp(fallback_primes / 16, 3.0, 64.0));
}

// From this order on, and when the lifting runs on one thread, it runs
// modulo the product of two primes below the BLAS's limit, within a factor 2
// of what the lifting's sums allow (2^27 at order 1000, 2^26.5 at 2000): a
// second inverse for 10 to 15 % fewer steps. Full-range entries, one thread,
// CPU seconds of the whole program, with the two largest such primes: at
// order 1000 the same (1.33 s against 1.31 s), at 2000 4 % less (13.96 s
// against 14.51 s). On several threads the lifting shares
// out better than the inverse (5.6 times faster against 1.3 to 1.7 on six),
// and at order 5000 on 15 cores the second inverse (about 4 s) would cost
// more than the steps it saves (about 11 % of 25 s).
constexpr std::int32_t TWO_PRIMES_FROM_ORDER = 1500;

// The share of the whole work that the lifting takes, for the progress line;
// where a is nearly singular, the primes or the certificate after it take
// most (the dense classes of small determinant: order 1024 on one thread,
// 0.5 s of 2.8; order 3000 on 15 cores, 3 s of 16).
constexpr double LIFTING_SHARE = 0.85;
constexpr double NEARLY_SINGULAR_LIFTING_SHARE = 0.2;
// The second solution's lifting, and the 2-adic elimination's, where they run.
constexpr double SECOND_LIFTING_SHARE = 0.03;
constexpr double TWO_ADIC_SHARE = 0.04;

// A proven bound on log2 |det a|: Hadamard's, and where the BLAS is at hand
// the orthogonal bound too, usually tighter by about (n / 2) log2 e bits, so
// that fewer primes are needed after the divisor. The orthogonal bound is
// infinite where a is nearly singular.
struct DetBound {
    double log2;
    bool nearly_singular;
};

DetBound log2_det_bound([[maybe_unused]] Backend backend, Entries a, std::int32_t n) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend == Backend::blas) {
        const double orthogonal = log2_orthogonal_bound(a, n);
        return {std::min(log2_hadamard_bound(a, n), orthogonal), !std::isfinite(orthogonal)};
    }
#endif
    return {log2_hadamard_bound(a, n), false};
}

// Where a is nearly singular and the solution huge, Cramer's bound again
// with the orthogonal bound on det a_j, far below Hadamard's there: order
// 1024, a small determinant under entries near 2^31, a quotient of 9 962 bits
// down to 4 458. It costs about four of the fallback's primes (0.2 s at order
// 1024 on one thread, against 23 ms a prime), so only where the quotient
// would need more than eight; and on a matrix that is not nearly singular it
// would gain a few bits at most.
double tighter_cramer_bound([[maybe_unused]] Backend backend, [[maybe_unused]] Entries a,
                            [[maybe_unused]] std::int32_t n, [[maybe_unused]] bool nearly_singular,
                            const DixonDivisor& lifted, [[maybe_unused]] double log2_divisor) {
#ifdef DETERMINANTE_HAVE_BLAS
    const double prime_bits = std::log2(static_cast<double>(det_prime_limit(backend))) - 1;
    if (backend == Backend::blas && nearly_singular && lifted.log2_det_bound - log2_divisor > 8 * prime_bits)
        return log2_orthogonal_cramer_bound(a, n, lifted);
#endif
    return lifted.log2_det_bound;
}

// Where the quotient would still need more than this many primes after
// Cramer's bound, times the square root of the threads, a second solution,
// lifted with the same inverse, and Cramer's rule on the two
// (log2_two_solution_cramer_bound) take off the next smallest singular value
// too. The dense classes of small determinant (entries near 2^31), one
// thread: at order 512 a quotient of 1 730 bits (75 primes) down to 1 167,
// 0.09 s of primes saved for as much (the second lifting and its bound); at
// 1024, 4 458 bits (195 primes) down to 3 335, 1.3 s saved for 0.6 s. On 14
// threads the primes side by side go 7 to 10 times faster, the lifting and
// the pivoted factor about 3 times: at 1024 0.2 s saved for 0.3 s, at 2048
// (485 primes, 2 217 bits fewer) 2.4 s for 1.3 s.
constexpr double SECOND_SOLUTION_FROM_PRIMES = 100;

// Where the quotient is +-1, proving a related matrix unimodular
// (proves_det_is_denominator) costs at most `steps` rounds of ten products
// of order n, each about five of the fallback's LUs (order 3000 on 15 cores:
// 0.14 s against 0.022 s a prime side by side; order 1024 on one thread 55
// ms against 13 ms), whatever the quotient's bound, where the primes grow
// with it: the dense classes of small determinant at order 3000, 14 933
// bits, 679 primes, 15 s of 18.5, against 12.9 s for the certificate; at
// 2048, 8 932 bits (406 primes) against 12 rounds. Tried where it would
// cost fewer LUs than the primes, with the BLAS (plain loops' products are
// some ten times slower than their LUs).
constexpr double LUS_A_PRODUCT = 5;
constexpr double PRODUCTS_A_STEP = 10;
constexpr double LOG2_CERTIFICATE_MODULUS = 66;  // three primes near 2^22
constexpr double CERTIFICATE_SHARE = 0.9;  // of what is left, for the progress line

// The certificate's arrays, in bytes per entry of the matrix: the inverses
// and the products' results modulo three primes and the residues modulo two
// in words, the residue in 64 bits, five operands in words and the
// products' three in doubles: 12 + 12 + 8 + 8 + 20 + 24, and while the
// inverses are formed one more matrix in words and one inverse (8). Tried
// only where the memory left holds them (order 5000: 2.2 GB; 20000: 35 GB):
// the method's own peak (memory_needed) is a third of that.
constexpr double CERTIFICATE_BYTES = 92;

bool certificate_pays([[maybe_unused]] Backend backend, [[maybe_unused]] std::int32_t n,
                      [[maybe_unused]] double log2_quotient_bound, [[maybe_unused]] double log2_det_bound) {
#ifdef DETERMINANTE_HAVE_BLAS
    if (backend != Backend::blas) return false;
    const std::optional<std::uint64_t> available = memory_available();
    const double order = n;
    if (!available || static_cast<double>(*available) < 1.05 * CERTIFICATE_BYTES * order * order) return false;
    const double prime_bits = std::log2(static_cast<double>(det_prime_limit(backend))) - 1;
    const double primes = (log2_quotient_bound + 1) / prime_bits;
    double steps = 2;
    for (double e = 1; e * LOG2_CERTIFICATE_MODULUS < log2_det_bound + 2; e = 2 * e + 1) ++steps;
    return primes > steps * PRODUCTS_A_STEP * LUS_A_PRODUCT + 9;
#else
    return false;
#endif
}

// +-d, the one that det a is modulo the known primes; 0 where it is neither
// modulo one of them.
mpz_class signed_as_residues(const mpz_class& d, std::span<const Residue> known) {
    int sign = 0;
    for (const Residue& r : known) {
        const std::uint64_t d_mod_p = mpz_fdiv_ui(d.get_mpz_t(), static_cast<unsigned long>(r.p));
        const int here = r.det == d_mod_p ? 1 : r.det == (r.p - d_mod_p) % r.p ? -1 : 0;
        if (here == 0 || (sign != 0 && here != sign)) return 0;
        sign = here;
    }
    return sign * d;
}

// log2 d for d >= 1, rounded down.
double log2_below(const mpz_class& d) {
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, d.get_mpz_t());  // d = mantissa * 2^exponent, truncated
    return (static_cast<double>(exponent) + std::log2(mantissa)) - 0x1p-30;
}

// d times the power of two that det a is proven to hold, for d a divisor of
// a's largest invariant factor: from a's rank r mod 2, n - r even invariant
// factors (see rank_mod_2); then, where the quotient would still need more
// than 20 primes on each of the `workers` threads that run them side by
// side, the exponent from the 2-adic elimination, which costs about 8 of
// them on one thread (order 1024: 0.2 s against 25 ms). Only where the quotient needs more than two primes: the
// rank costs about a tenth of one, and most matrices have full rank mod 2.
mpz_class with_powers_of_two(Entries a, std::int32_t n, const mpz_class& d, double log2_quotient_bound,
                             std::uint64_t prime_limit, std::size_t workers, const ProgressReport& progress) {
    const double prime_bits = std::log2(static_cast<double>(prime_limit));
    if (log2_quotient_bound <= 2 * prime_bits) return d;
    const std::int32_t rank = rank_mod_2(a, n);
    if (rank == n) return d;  // det a is odd
    const auto twos = static_cast<std::uint64_t>(mpz_scan1(d.get_mpz_t(), 0));
    const auto even_factors = static_cast<std::uint64_t>(n - rank);
    std::uint64_t proven = std::max(even_factors, twos + even_factors - 1);
    if (log2_quotient_bound - static_cast<double>(proven - twos) > 20 * static_cast<double>(workers) * prime_bits) {
        const TwoAdicPivots pivots = two_adic_pivots(a, n, progress);
        std::uint64_t exponent = pivots.valuation;
        if (pivots.left > 0)
            exponent += 64 * static_cast<std::uint64_t>(pivots.left - 1) + std::max<std::uint64_t>(64, twos);
        proven = std::max(proven, exponent);
    }
    return (d >> static_cast<mp_bitcnt_t>(twos)) << static_cast<mp_bitcnt_t>(proven);
}

}  // namespace

// The lifting's prime p comes from a pool, drawn by a seed taken from the
// entries: the same input always runs the same way, and no input can be built
// against a fixed prime. det a = D * q, where D, the common denominator of
// a^-1 b, divides det a (Cramer's rule), and |q| <= bound / D. The prime that the lifting used gives
// det a mod p for nothing; further primes are needed only while their product
// has not passed 2 * bound / D, which for most matrices is none or a few.
// Where the quotient would take many primes (the dense matrices of small
// determinant from about order 3000), q = +-1 may instead be proven by
// showing a matrix of determinant det a / D unimodular; where that fails,
// the primes. Where p divides det a, a vector in the kernel of a, found from
// the dependency among a's columns mod p and checked, proves det a = 0.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t most_workers,
                                  const ProgressReport& progress) {
    return det_divisor_then_primes(a, n, backend, most_workers, progress, seed_of(a));
}

mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t most_workers,
                                  const ProgressReport& progress, std::uint64_t seed, bool always_certify) {
    const std::size_t workers = threads_for_one_matrix(n, most_workers);
    set_backend_threads(backend, static_cast<int>(workers));
    const DetBound det_bound = log2_det_bound(backend, a, n);
    const double log2_bound = det_bound.log2;
    const double lifting_share = det_bound.nearly_singular ? NEARLY_SINGULAR_LIFTING_SHARE : LIFTING_SHARE;
    const auto part = [&](double from, double share) -> ProgressReport {
        if (!progress) return {};
        return [&progress, from, share](double done) { progress(from + share * done); };
    };

    // The divisor from the lifting, with its powers of two, then the quotient
    // under the lifting's bound (Cramer's, where the solution is huge; on two
    // solutions where it is still far above). The inverse is kept for the
    // second solution, and freed before the primes.
    const auto from_divisor = [&](DixonDivisor lifted, [[maybe_unused]] std::uint32_t modulus,
                                  std::vector<std::uint32_t>& inverse, std::span<const Residue> known) {
        double bound =
            tighter_cramer_bound(backend, a, n, det_bound.nearly_singular, lifted, log2_below(lifted.divisor));
        mpz_class lifted_divisor = lifted.divisor;
        // Where the certificate is to be tried, the second solution's bound
        // would only serve where it fails.
        const bool certify =
            !lifted.numerators.empty() &&
            (always_certify || certificate_pays(backend, n, bound - log2_below(lifted_divisor), log2_bound));
#ifdef DETERMINANTE_HAVE_BLAS
        const double prime_bits = std::log2(static_cast<double>(det_prime_limit(backend))) - 1;
        const double threshold = SECOND_SOLUTION_FROM_PRIMES * std::sqrt(static_cast<double>(most_workers));
        if (!certify && det_bound.nearly_singular && pivoted_orthogonal_bound_available() &&
            !lifted.numerators.empty() && bound - log2_below(lifted_divisor) > threshold * prime_bits) {
            const auto order = static_cast<std::size_t>(n);
            const std::vector<std::int32_t> b = dixon_right_hand_side(order), c = dixon_right_hand_side(order, 1);
            const DixonDivisor second = dixon_divisor(a, n, modulus, inverse, c, log2_bound, true, workers,
                                                      part(lifting_share, SECOND_LIFTING_SHARE));
            // Each divisor divides det a, so their least common multiple does.
            mpz_lcm(lifted_divisor.get_mpz_t(), lifted_divisor.get_mpz_t(), second.divisor.get_mpz_t());
            bound = std::min(
                {bound, second.log2_det_bound, log2_two_solution_cramer_bound(a, n, lifted, b, second, c)});
        }
#endif
        // Freed, not only emptied: `= {}` would keep the storage.
        std::vector<std::uint32_t>().swap(inverse);
        const mpz_class divisor =
            with_powers_of_two(a, n, lifted_divisor, bound - log2_below(lifted_divisor), det_prime_limit(backend),
                               most_workers, part(lifting_share + SECOND_LIFTING_SHARE, TWO_ADIC_SHARE));
        double done = lifting_share + SECOND_LIFTING_SHARE + TWO_ADIC_SHARE;
        // The determinants 2 s with s odd, as 2 (a denominator of 1 half the
        // time), have their factor 2 taken out too.
        const bool times_two = divisor == 2 * lifted.denominator && mpz_odd_p(lifted.denominator.get_mpz_t());
        if (certify && (divisor == lifted.denominator || times_two)) {
            const bool proven = proves_det_is_denominator(backend, a, n, lifted.numerators, lifted.denominator,
                                                          times_two, seed, workers, part(done, CERTIFICATE_SHARE * (1 - done)));
            const mpz_class det = proven ? signed_as_residues(divisor, known) : mpz_class(0);
            if (det != 0) return det;
            done += CERTIFICATE_SHARE * (1 - done);
        }
        std::vector<mpz_class>().swap(lifted.numerators);
        return det_multimodular_large(a, n, bound - log2_below(divisor), divisor, known, backend, most_workers,
                                      part(done, 1 - done));
    };

    if (workers == 1 && n >= TWO_PRIMES_FROM_ORDER && elimination_prime_limit(backend) < dixon_prime_limit(n)) {
        // Two primes of the pools below sqrt(L) and below L / p1, for L =
        // dixon_prime_limit(n), so that L / 2 <= p1 p2 < L; where either
        // divides det a, the one-prime tries below.
        const std::uint64_t limit = dixon_prime_limit(n);
        auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
        while (root * root > limit) --root;
        const auto p1 = static_cast<std::uint32_t>(pool_prime(root, seed, 0));
        auto p2 = static_cast<std::uint32_t>(pool_prime(limit / p1, seed, 1));
        for (std::uint64_t draw = 2; p2 == p1; ++draw)
            p2 = static_cast<std::uint32_t>(pool_prime(limit / p1, seed, draw));
        InverseModTwoPrimes two;
        if (inverse_mod_two_primes(backend, a, n, p1, p2, two)) {
            DixonDivisor lifted =
                dixon_divisor(a, n, p1 * p2, two.inverse, log2_bound, det_bound.nearly_singular, workers,
                              part(0, lifting_share));
            const Residue known[] = {{p1, two.det1}, {p2, two.det2}};
            return from_divisor(std::move(lifted), p1 * p2, two.inverse, known);
        }
    }
    std::vector<std::uint32_t> inverse;
    std::vector<Residue> known;  // det a mod the primes tried
    const std::uint64_t lifting_prime_limit = std::min(elimination_prime_limit(backend), dixon_prime_limit(n));
    const int tries = lifting_tries(log2_bound, det_prime_limit(backend));
    for (int attempt = 0; attempt < tries; ++attempt) {
        const std::uint64_t p = pool_prime(lifting_prime_limit, seed, static_cast<std::uint64_t>(attempt));
        if (std::any_of(known.begin(), known.end(), [p](const Residue& r) { return r.p == p; })) continue;
        std::uint32_t det_mod_p = 0;
        if (!inverse_mod(backend, a, n, static_cast<std::uint32_t>(p), inverse, det_mod_p)) {
            DependentColumn dependency;
            if (dependent_column_mod(backend, a, n, static_cast<std::uint32_t>(p), dependency) &&
                kernel_vector_proves_singular(a, n, static_cast<std::uint32_t>(p), dependency, workers,
                                              part(0, lifting_share)))
                return 0;
            known.push_back({p, 0});
            continue;
        }
        DixonDivisor lifted =
            dixon_divisor(a, n, static_cast<std::uint32_t>(p), inverse, log2_bound, det_bound.nearly_singular, workers,
                          part(0, lifting_share));
        known.push_back({p, det_mod_p});
        return from_divisor(std::move(lifted), static_cast<std::uint32_t>(p), inverse, known);
    }
    const mpz_class divisor =
        with_powers_of_two(a, n, 1, log2_bound, det_prime_limit(backend), most_workers, part(0, TWO_ADIC_SHARE));
    return det_multimodular_large(a, n, log2_bound - log2_below(divisor), divisor, known, backend, most_workers,
                                  part(TWO_ADIC_SHARE, 1 - TWO_ADIC_SHARE));
}

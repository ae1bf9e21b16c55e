#include <algorithm>
#include <cmath>
#include <utility>

#include "methods/steps/steps.hpp"
#include "modular/prime_pool.hpp"

namespace {

// When it pays: always, where a prime serves. The pool holds at least 2^18
// primes, of which a determinant of b bits has at most b / 22 as factors: a
// draw divides det a with a chance below (b / 22) / 2^18, 1 in 30 even at
// order 5000. Where it does, a is singular or the prime unlucky, and the
// next is drawn. A try costs about one inverse, some 3 of the fallback's LUs
// (65 ms against 21 ms at order 1000): tries go on while their inverses cost
// at most a fifth of the fallback, at least three.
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

bool two_primes_pay(const Setting& s) {
    return s.workers == 1 && s.n >= TWO_PRIMES_FROM_ORDER &&
           elimination_prime_limit(s.backend) < dixon_prime_limit(s.n);
}

// The share of the whole work that the lifting takes, for the progress line;
// where a is nearly singular, the primes or the certificate after it take
// most (the dense classes of small determinant: order 1024 on one thread,
// 0.5 s of 2.8; order 3000 on 15 cores, 3 s of 16).
constexpr double LIFTING_SHARE = 0.85;
constexpr double NEARLY_SINGULAR_LIFTING_SHARE = 0.2;

// The components whose denominators the lifting takes start at one drawn by
// the run's seed, as the right-hand side is.
std::size_t first_component(const Setting& s) { return drawn_component(s.seed, static_cast<std::size_t>(s.n)); }

// From this order on, where processes beside this one own rows, the
// lifting runs on their blocks too. At order 1000 a step takes about 40 us
// on 12 threads, and its two exchanges about 6 us on 4 ranks in shared
// memory (bench/mpi_exchange.cpp), more between machines: below, they
// would take a growing share of the step.
constexpr std::int32_t ROWS_ELSEWHERE_FROM_ORDER = 1000;

const RowsElsewhere* rows_elsewhere(const Setting& s) {
    const bool pays = s.elsewhere && s.elsewhere->rows.exchange && s.n >= ROWS_ELSEWHERE_FROM_ORDER;
    return pays ? &s.elsewhere->rows : nullptr;
}

// The solution of a x = b by the lifting modulo `modulus`, under the bound
// known; where a is nearly singular, that bound is loose (Hadamard's), and
// the lifting also tries for the solution at three eighths and at half of
// its steps.
// With rows elsewhere, the processes that lent this one their threads take
// their blocks on them.
DixonDivisor solve(const Setting& s, const Known& known, std::uint32_t modulus, std::span<const std::uint32_t> inverse,
                   std::span<const std::int32_t> b, const ProgressReport& progress) {
    const RowsElsewhere* rows = rows_elsewhere(s);
    const std::size_t workers = rows ? std::min(s.workers, rows->threads.at(0)) : s.workers;
    return dixon_divisor(s.a, s.n, modulus, inverse, b, known.log2_det_bound, known.nearly_singular, workers,
                         progress, first_component(s), rows);
}

// Two primes of the pools below sqrt(L) and below L / p1, for L =
// dixon_prime_limit(n), so that L / 2 <= p1 p2 < L. False where either
// divides det a: the one-prime tries then follow.
bool lift_mod_two_primes(const Setting& s, Known& known, Lifted& lifted, const ProgressReport& progress,
                         Course& course) {
    const std::uint64_t limit = dixon_prime_limit(s.n);
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
    while (root * root > limit) --root;
    const auto p1 = static_cast<std::uint32_t>(pool_prime(root, s.seed, 0));
    auto p2 = static_cast<std::uint32_t>(pool_prime(limit / p1, s.seed, 1));
    for (std::uint64_t draw = 2; p2 == p1; ++draw)
        p2 = static_cast<std::uint32_t>(pool_prime(limit / p1, s.seed, draw));
    InverseModTwoPrimes two;
    if (!inverse_mod_two_primes(s.backend, s.a, s.n, p1, p2, two)) return false;
    taking(course, "lifting mod two primes");
    lifted.solution = solve(s, known, p1 * p2, two.inverse, lifted.b, progress);
    lifted.modulus = p1 * p2;
    lifted.inverse = std::move(two.inverse);
    known.residues.push_back({p1, two.det1});
    known.residues.push_back({p2, two.det2});
    return true;
}

// One prime of the pool after another, while the tries pay. True where one
// served, or where a kernel vector proved det a = 0 (known.det then says
// so); the primes that divide det a are known with residue 0.
bool lift_mod_one_prime(const Setting& s, Known& known, Lifted& lifted, const ProgressReport& progress,
                        Course& course) {
    const std::uint64_t limit = std::min<std::uint64_t>(elimination_prime_limit(s.backend), dixon_prime_limit(s.n));
    const int tries = lifting_tries(known.log2_det_bound, det_prime_limit(s.backend));
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto p = static_cast<std::uint32_t>(pool_prime(limit, s.seed, static_cast<std::uint64_t>(attempt)));
        const auto used = [p](const Residue& r) { return r.p == p; };
        if (std::any_of(known.residues.begin(), known.residues.end(), used)) continue;
        std::uint32_t det_mod_p = 0;
        if (!inverse_mod(s.backend, s.a, s.n, p, lifted.inverse, det_mod_p)) {
            if (kernel_vector_proves_zero(s, p, progress, course)) {
                known.det = 0;
                return true;
            }
            known.residues.push_back({p, 0});
            continue;
        }
        taking(course, "lifting");
        lifted.solution = solve(s, known, p, lifted.inverse, lifted.b, progress);
        lifted.modulus = p;
        known.residues.push_back({p, det_mod_p});
        return true;
    }
    return false;
}

}  // namespace

// The right-hand side and the primes are drawn by the run's seed, from the
// machine's randomness: no matrix can be prepared so that the solution of a
// x = b has a small denominator (giving little of det a), or so that the
// primes divide det a.
//
// What it proves: det a mod each prime tried (from its LU); and from the
// lifting's solution of a x = b (2a to 2h of lib/PROOF.md, in
// lib/p_adic), each denominator divides det a (Cramer), so their lcm does,
// and |det a| = |det a_j| / |x_j| for every component found.
// Where no prime serves, nothing beyond the residues: the steps after that
// need the solution pass over it.
Known lift_divisor(const Setting& s, Known known, Lifted& lifted, Course& course) {
    const ProgressReport progress =
        next_share(course, known.nearly_singular ? NEARLY_SINGULAR_LIFTING_SHARE : LIFTING_SHARE);
    lifted.b = dixon_right_hand_side(static_cast<std::size_t>(s.n), s.seed);
    lifted.log2_bound_lifted_under = known.log2_det_bound;
    const bool served = (two_primes_pay(s) && lift_mod_two_primes(s, known, lifted, progress, course)) ||
                        lift_mod_one_prime(s, known, lifted, progress, course);
    if (!served || known.det) return known;
    known.divisor = lifted.solution.divisor;
    known.twos_in_largest_factor = mpz_scan1(known.divisor.get_mpz_t(), 0);
    known.log2_det_bound = lifted.solution.log2_det_bound;
    return known;
}

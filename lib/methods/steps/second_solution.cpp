#include <algorithm>
#include <cmath>
#include <vector>

#include "bounds/bounds.hpp"
#include "methods/steps/steps.hpp"

namespace {

// When it pays: where the quotient would still need more than this many
// primes after Cramer's bound, times the square root of the threads, a
// second solution, lifted with the same inverse, and Cramer's rule on the
// two take off the next smallest singular value too. The dense classes of
// small determinant (entries near 2^31), one thread: at order 512 a quotient
// of 1 730 bits (75 primes) down to 1 167, 0.09 s of primes saved for as
// much (the second lifting and its bound); at 1024, 4 458 bits (195 primes)
// down to 3 335, 1.3 s saved for 0.6 s. On 14 threads the primes side by
// side go 7 to 10 times faster, the lifting and the pivoted factor about 3
// times: at 1024 0.2 s saved for 0.3 s, at 2048 (485 primes, 2 217 bits
// fewer) 2.4 s for 1.3 s. Only on a solution proven whole, and with the
// pivoted factor that the bound on two replaced columns takes.
constexpr double SECOND_SOLUTION_FROM_PRIMES = 100;

// Its share of the progress line.
constexpr double SECOND_LIFTING_SHARE = 0.03;

bool second_solution_pays(const Setting& s, const Lifted& lifted, const Known& known) {
    const double threshold = SECOND_SOLUTION_FROM_PRIMES * std::sqrt(static_cast<double>(s.most_workers));
    return known.nearly_singular && pivoted_orthogonal_bound_available(s.n) &&
           !lifted.solution.numerators.empty() && log2_quotient_bound(known) > threshold * prime_bits(s);
}

}  // namespace

// What it proves (4 of lib/PROOF.md): the second solution's denominators
// divide det a too, so the lcm of both divisors does; and |det a| = |det
// a_jk| / |x_j y_k - x_k y_j|, with the pivoted orthogonal bound on a_jk.
Known second_solution(const Setting& s, const Lifted& lifted, Known known, Course& course) {
    const ProgressReport progress = next_share(course, SECOND_LIFTING_SHARE);
    if (!second_solution_pays(s, lifted, known)) return known;
    taking(course, "second solution");
    const auto order = static_cast<std::size_t>(s.n);
    const std::vector<std::int32_t> c = dixon_right_hand_side(order, s.seed + 1);
    const DixonDivisor second = dixon_divisor(s.a, s.n, lifted.modulus, lifted.inverse, c,
                                              lifted.log2_bound_lifted_under, true, s.workers, progress);
    mpz_lcm(known.divisor.get_mpz_t(), known.divisor.get_mpz_t(), second.divisor.get_mpz_t());
    known.twos_in_largest_factor = mpz_scan1(known.divisor.get_mpz_t(), 0);  // both divide the largest factor
    known.log2_det_bound = std::min({known.log2_det_bound, second.log2_det_bound,
                                     log2_two_solution_cramer_bound(s.a, s.n, lifted.solution, lifted.b, second, c)});
    return known;
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "bounds/bounds.hpp"
#include "p_adic/lifting.hpp"
#include "p_adic/p_adic.hpp"
#include "parallel/parallel.hpp"
#include "modular/wide_int.hpp"

namespace {

// The right-hand side: entries in [-B, B] from a fixed seed (splitmix64, the
// same on every platform), so that the divisor found is always the same.
constexpr std::int32_t B = 1024;

// The components whose denominators are taken: the first gives most of det a
// for a random matrix, the lcm of four of them nearly always all that the
// solution holds (the last invariant factor), at about a millisecond each at
// order 1000 and against 30 ms for the first.
constexpr std::size_t COMPONENTS = 4;

}  // namespace

std::vector<std::int32_t> dixon_right_hand_side(std::size_t n, std::uint64_t stream) {
    std::vector<std::int32_t> b(n);
    std::uint64_t state = 0x5eed'd1c0'5eed'd1c0 + stream * 0x2545'f491'4f6c'dd1d;
    for (auto& entry : b) {
        std::uint64_t z = state += 0x9e37'79b9'7f4a'7c15;
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        z ^= z >> 31;
        entry = static_cast<std::int32_t>(z % (2 * B + 1)) - B;
    }
    return b;
}

namespace {

// The components whose residues are taken together for a shared
// denominator (shared_denominator): with c of them the lifting can stop at
// about p^k = N D^(1/c), against 2 N D, for a lattice reduction in c + 1
// dimensions, serial, whose cost grows about as c^3. Full-range entries,
// whole program, c = 2 against 3: on one thread at order 1000 0.78 s and 0.77
// s, at 2000 7.2 s and 6.6 s (without either, 0.91 s and 10.0 s); on 14
// threads at order 1000 0.31 s and 0.35 s, at 2000 1.37 s both, where the
// lifting's share is smaller. At order 5000, c = 2, 3, 4 leave 270 000, 241
// 000 and 226 000 bits to lift, and their reductions take 0.22, 0.56 and
// 1.22 s: against a lifting of some 16 s on 14 threads, c = 4 saves about
// 1.6 s; at order 3000 about 0.2 s, and at 2000 nothing. Order 5000, all
// cores, the whole program alternated with the one of c = 2 and the rounds
// before their phases: 14.3 to 21.8 s against 23.4 to 33.2 s. On one thread
// at 2000, c = 4 against 3: the same on one processor (39.7 to 41.9 LUs
// against 39.6 to 42.1); on another 5.56 to 5.86 s against 5.88 to 5.99 s,
// and once the products fetched their next rows, 3.24 to 3.33 s against 3.30
// to 3.48 s.
std::size_t shared_components(std::size_t n, std::size_t workers) {
    if (n >= 3000 || (workers == 1 && n >= 2000)) return 4;
    return std::min<std::size_t>(n, workers == 1 && n >= 1500 ? 3 : 2);
}

// Bits of p^k beyond N D^(1/c): the lattice's other vectors are then
// expected about this much longer than the bounds allow (fractions of 2000
// and of 36000 bits, c = 2: the proof held in 5 of 5 from 10 bits on).
constexpr double SHARED_MARGIN_BITS = 24;

}  // namespace

// p below this keeps n (p-1)^2 + (p-1) under 2^64 (inverse_mod_plain) and
// n ((p-1)/2)^2 + (p-1)/2 under 2^62 (the lifting's sums): both follow from
// n p^2 <= 2^64.
std::uint32_t dixon_prime_limit(std::int32_t n) {
    const auto order = static_cast<uint128>(std::max(1, n));
    const uint128 word = uint128{1} << 64;
    const std::uint64_t largest = std::uint64_t{1} << 31;
    auto limit = std::min(largest, static_cast<std::uint64_t>(std::sqrt(0x1p64 / static_cast<double>(order))));
    while (order * limit * limit > word) --limit;
    while (limit < largest && order * (limit + 1) * (limit + 1) <= word) ++limit;
    return static_cast<std::uint32_t>(limit);
}

namespace {

// What the lifting must reach: N = 2^numerator_bits >= |det a_j| for all j,
// D = 2^denominator_bits >= |det a|, and the steps until p^k > 2 N D.
struct DivisorBounds {
    std::size_t n;
    std::uint32_t p;
    double log2_det_bound;
    unsigned long numerator_bits, denominator_bits;
    mpz_class numerator_bound, denominator_bound, needed;
    std::size_t iterations;
    std::size_t first_component = 0;  // the components taken are first_component, the next, ... (mod n)
};

// The j-th component taken.
std::size_t component(const DivisorBounds& bounds, std::size_t j) { return (bounds.first_component + j) % bounds.n; }

DivisorBounds divisor_bounds(Entries a, std::size_t n, std::uint32_t p, std::span<const std::int32_t> b,
                             double log2_det_bound) {
    const auto numerator_bits = static_cast<unsigned long>(std::ceil(log2_numerator_bound(a, n, b)));
    const auto denominator_bits = static_cast<unsigned long>(std::ceil(std::max(0.0, log2_det_bound)));
    const mpz_class numerator_bound = mpz_class(1) << numerator_bits;
    const mpz_class denominator_bound = mpz_class(1) << denominator_bits;
    const mpz_class needed = mpz_class(2) * numerator_bound * denominator_bound;
    std::size_t iterations = 0;
    for (mpz_class modulus = 1; modulus <= needed; ++iterations) modulus *= p;
    return {n, p, log2_det_bound, numerator_bits, denominator_bits, numerator_bound, denominator_bound, needed,
            iterations, 0};
}

// log2 |det a| <= log2 N - log2 |x_j| for a component x_j = numerator /
// denominator != 0 (Cramer), log2 |x_j| rounded down. The largest |x_j|
// found is kept for the tighter bounds on det a_j.
void cramer_bound(const DivisorBounds& bounds, std::size_t j, const mpz_class& numerator,
                  const mpz_class& denominator, DixonDivisor& found) {
    const std::size_t n = bounds.n;
    if (sgn(numerator) == 0) return;
    const double log2_component = log2_fraction_at_least(numerator, denominator);
    if (found.component == n || log2_component > found.log2_component_at_least) {
        found.component = j;
        found.log2_component_at_least = log2_component;
    }
    found.log2_det_bound =
        std::min(found.log2_det_bound, std::max(0.0, static_cast<double>(bounds.numerator_bits) - log2_component));
}

// A failure says the lifting was wrong after all: nothing it gave is kept,
// and the divisor is 1.
mpz_class failed(const DivisorBounds& bounds, DixonDivisor& found) {
    found.log2_det_bound = bounds.log2_det_bound;
    found.component = bounds.n;
    return mpz_class(1);
}

// The divisor d times the denominators of d x_j for the components from
// `first` on, from their residues mod p^k; 1 when one is not of a fraction
// within the bounds (a^-1 mod p was wrong after all, or the bound on det a),
// or not prime to p.
mpz_class with_denominators(const DivisorBounds& bounds, std::span<const mpz_class> values, std::size_t first,
                            const mpz_class& modulus, mpz_class divisor, DixonDivisor& found) {
    const std::uint32_t p = bounds.p;
    for (std::size_t j = first; j < values.size(); ++j) {
        mpz_class u = values[j] * divisor;
        mpz_mod(u.get_mpz_t(), u.get_mpz_t(), modulus.get_mpz_t());
        mpz_class numerator, denominator;
        const bool reconstructed = rational_reconstruction(u, modulus, bounds.numerator_bound,
                                                           bounds.denominator_bound / divisor, numerator, denominator);
        if (!reconstructed) return failed(bounds, found);
        cramer_bound(bounds, component(bounds, j), numerator, denominator * divisor, found);  // divisor x_j
        mpz_class common;
        mpz_gcd(common.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
        denominator /= common;
        if (mpz_gcd_ui(nullptr, denominator.get_mpz_t(), p) != 1) return failed(bounds, found);
        divisor *= denominator;
    }
    return divisor;
}

// The first components' residues after the steps done so far, side by side,
// and their modulus p^k.
std::vector<mpz_class> residues(const PAdicLifting& lifting, const DivisorBounds& bounds, std::size_t count,
                                std::size_t workers, mpz_class& modulus) {
    const std::size_t n = lifting.n;
    const std::uint32_t p = lifting.p;
    mpz_ui_pow_ui(modulus.get_mpz_t(), p, lifting.steps);
    const std::vector<mpz_class> powers = powers_of_p(p, lifting.steps);
    std::vector<mpz_class> values(std::min(n, count));
    run_in_parallel(values.size(), workers, [&](std::size_t j) {
        values[j] = p_adic_value(std::span(lifting.digits).subspan(component(bounds, j)), n, lifting.steps, p, powers);
    });
    return values;
}

// The whole solution, proven at a checkpoint: its denominator is the
// divisor (1 where it is not prime to p, as det a is), and its largest
// component gives Cramer's bound.
mpz_class proven_solution(const DivisorBounds& bounds, IntegerSolution& solution, const ProgressReport& progress,
                          DixonDivisor& found) {
    if (mpz_gcd_ui(nullptr, solution.denominator.get_mpz_t(), bounds.p) != 1) return 1;
    if (progress) progress(1);
    const auto largest = std::max_element(solution.numerators.begin(), solution.numerators.end(),
                                          [](const mpz_class& x, const mpz_class& y) { return abs(x) < abs(y); });
    if (largest != solution.numerators.end())
        cramer_bound(bounds, static_cast<std::size_t>(largest - solution.numerators.begin()), *largest,
                     solution.denominator, found);
    found.numerators = std::move(solution.numerators);
    found.denominator = solution.denominator;
    return solution.denominator;
}

// The divisor where a checkpoint settles it: the solution's denominator
// where the solution is proven there, 1 where the lifting fails; none where
// the checkpoints pass without either.
std::optional<mpz_class> divisor_at_checkpoints(PAdicLifting& lifting, const DivisorBounds& bounds, bool loose_bound,
                                                std::size_t workers, const ProgressReport& progress,
                                                DixonDivisor& found) {
    for (const std::size_t steps : lifting_checkpoints(bounds.iterations, loose_bound)) {
        if (!lift_p_adic_digits(lifting, steps, bounds.iterations, workers, progress)) return mpz_class(1);
        IntegerSolution solution;
        if (solution_at_checkpoint(lifting, bounds.denominator_bound, workers, solution))
            return proven_solution(bounds, solution, progress, found);
    }
    return std::nullopt;
}

// The divisor from the first c components' shared denominator d, at p^k a
// little above N D^(1/c), times the further components' denominators over
// it; 1 where the lifting fails. None where that precision is not between
// the steps done and the last, or it proves no d that leaves the further
// components within Wang's bound.
std::optional<mpz_class> divisor_from_shared_denominator(PAdicLifting& lifting, const DivisorBounds& bounds,
                                                         std::size_t workers, const ProgressReport& progress,
                                                         DixonDivisor& found) {
    const std::uint32_t p = bounds.p;
    const std::size_t c = shared_components(bounds.n, workers), iterations = bounds.iterations;
    const double shared_bits = static_cast<double>(bounds.numerator_bits) +
                               static_cast<double>(bounds.denominator_bits) / static_cast<double>(c) +
                               SHARED_MARGIN_BITS;
    const auto shared_steps = static_cast<std::size_t>(std::ceil(shared_bits / std::log2(static_cast<double>(p))));
    if (c < 2 || shared_steps <= lifting.steps || shared_steps >= iterations) return std::nullopt;
    if (!lift_p_adic_digits(lifting, shared_steps, iterations, workers, progress)) return mpz_class(1);
    mpz_class modulus, d;
    const std::vector<mpz_class> values = residues(lifting, bounds, std::max(c, COMPONENTS), workers, modulus);
    // The further components' denominators, where the precision reached
    // allows Wang's bound with the d found: most of det a for a random
    // matrix. A smaller d (the first components in a block apart from the
    // rest) would leave much of det a to the primes: the lifting then goes
    // on to the end.
    if (shared_denominator(std::span(values).first(c), modulus, bounds.numerator_bits, bounds.denominator_bits,
                           workers, d) &&
        mpz_gcd_ui(nullptr, d.get_mpz_t(), p) == 1 && bounds.needed / d < modulus) {
        if (progress) progress(1);
        return with_denominators(bounds, values, c, modulus, d, found);
    }
    return std::nullopt;
}

// The divisor from the first COMPONENTS components at p^k > 2 N D, where
// Wang's bound holds for each alone; 1 where the lifting fails.
mpz_class divisor_at_full_precision(PAdicLifting& lifting, const DivisorBounds& bounds, std::size_t workers,
                                    const ProgressReport& progress, DixonDivisor& found) {
    if (!lift_p_adic_digits(lifting, bounds.iterations, bounds.iterations, workers, progress)) return 1;
    mpz_class modulus;
    const std::vector<mpz_class> values = residues(lifting, bounds, COMPONENTS, workers, modulus);
    return with_denominators(bounds, values, 0, modulus, 1, found);
}

}  // namespace

// With N = 2^numerator_bits >= |det a_j| for all j and D = 2^denominator_bits
// >= |det a|, the lifting runs until p^k > 2 N D at most. On the way, at each
// of lifting_checkpoints, a candidate denominator that passes the check of
// solution_at_checkpoint proves the whole solution, whose least common
// denominator is then returned. Then, at p^k a little above N D^(1/c), the
// residues of the first c components may prove a divisor d of det a by
// themselves (shared_denominator). At p^k > 2 N D / d, a component x_j =
// det a_j / det a, given a divisor d of det a (first 1), gives d x_j = g / e
// in lowest terms, where d e = lcm(d, denominator of x_j) divides det a: so
// e <= D / d, and |g| = |det a_j| d e / |det a| <= N. e is prime to p, as
// det a is; so the residue of d x_j mod p^k determines it (Wang),
// rational_reconstruction finds it, and d e is the next divisor. For the
// first component without a shared denominator that is most of det a, found
// by many steps of the Euclidean algorithm; for the next ones, e is small,
// and found in a few steps.
DixonDivisor dixon_divisor(Entries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           double log2_det_bound, std::size_t workers, const ProgressReport& progress) {
    return dixon_divisor(a, order, p, inverse, log2_det_bound, false, workers, progress);
}

DixonDivisor dixon_divisor(Entries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           double log2_det_bound, bool loose_bound, std::size_t workers,
                           const ProgressReport& progress) {
    const std::vector<std::int32_t> b = dixon_right_hand_side(static_cast<std::size_t>(std::max(0, order)));
    return dixon_divisor(a, order, p, inverse, b, log2_det_bound, loose_bound, workers, progress);
}

DixonDivisor dixon_divisor(Entries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           std::span<const std::int32_t> b, double log2_det_bound, bool loose_bound,
                           std::size_t workers, const ProgressReport& progress, std::size_t first_component,
                           const RowsElsewhere* elsewhere) {
    const auto n = static_cast<std::size_t>(order);
    DivisorBounds bounds = divisor_bounds(a, n, p, b, log2_det_bound);
    bounds.first_component = n == 0 ? 0 : first_component % n;
    DixonDivisor found{1, log2_det_bound, n, 0, {}, 0};
    PAdicLifting lifting = start_p_adic_lifting(a, order, p, inverse, b);
    lifting.elsewhere = elsewhere;
    std::optional<mpz_class> divisor = divisor_at_checkpoints(lifting, bounds, loose_bound, workers, progress, found);
    if (!divisor) divisor = divisor_from_shared_denominator(lifting, bounds, workers, progress, found);
    if (!divisor) divisor = divisor_at_full_precision(lifting, bounds, workers, progress, found);
    found.divisor = std::move(*divisor);
    return found;
}

double log2_orthogonal_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& lifted) {
    return log2_orthogonal_cramer_bound(a, n, lifted, dixon_right_hand_side(static_cast<std::size_t>(std::max(0, n))));
}

double log2_orthogonal_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& lifted,
                                    std::span<const std::int32_t> b) {
    const auto order = static_cast<std::size_t>(std::max(0, n));
    if (lifted.component >= order) return lifted.log2_det_bound;
    const double numerator_bits = log2_pivoted_orthogonal_bound(a, n, lifted.component, b);
    return std::min(lifted.log2_det_bound, std::max(0.0, numerator_bits - lifted.log2_component_at_least));
}

// With x = u / d and y = v / e, det E = (u_j v_k - u_k v_j) / (d e); its
// log2 at least the numerator's bits - 1 less the bits of d e, so that the
// bound only grows.
double log2_two_solution_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& first,
                                      std::span<const std::int32_t> b, const DixonDivisor& second,
                                      std::span<const std::int32_t> c) {
    const auto order = static_cast<std::size_t>(std::max(0, n));
    const std::size_t j = first.component;
    if (j >= order || first.numerators.size() != order || second.numerators.size() != order)
        return std::numeric_limits<double>::infinity();
    const std::vector<mpz_class>& u = first.numerators;
    const std::vector<mpz_class>& v = second.numerators;
    std::size_t best = order;
    mpz_class largest = 0, minor;
    for (std::size_t k = 0; k < order; ++k) {
        minor = u[j] * v[k] - u[k] * v[j];
        if (k != j && abs(minor) > largest) {
            largest = abs(minor);
            best = k;
        }
    }
    if (best == order) return std::numeric_limits<double>::infinity();
    const mpz_class denominators = first.denominator * second.denominator;
    const double log2_minor = log2_fraction_at_least(largest, denominators);
    const ReplacedColumn replaced[] = {{j, b}, {best, c}};
    return std::max(0.0, log2_pivoted_orthogonal_bound(a, n, replaced) - log2_minor);
}

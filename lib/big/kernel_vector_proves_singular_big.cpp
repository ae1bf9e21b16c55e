#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "big/big.hpp"
#include "p_adic/p_adic.hpp"

namespace {

// The components whose denominators are found by reconstruction before the
// rest are taken over their common denominator, as in big_dixon_divisor.
constexpr std::size_t FIRST_COMPONENTS = 4;

// What the solve of m y = b must reach: N and D, Hadamard's bounds on
// Cramer's numerators and on |det m|, and p^k > 2 N D.
struct SolveBounds {
    mpz_class numerator, denominator, modulus, half;
    std::size_t steps = 0;
};

SolveBounds solve_bounds(BigEntries m, std::size_t c, BigEntries b, std::uint32_t p) {
    const auto order = static_cast<std::int32_t>(c);
    SolveBounds bounds;
    bounds.numerator = mpz_class(1) << static_cast<unsigned long>(std::ceil(log2_numerator_bound(m, order, b)));
    bounds.denominator = mpz_class(1)
                         << static_cast<unsigned long>(std::ceil(std::max(0.0, log2_hadamard_bound(m, order))));
    const mpz_class needed = 2 * bounds.numerator * bounds.denominator;
    for (bounds.modulus = 1; bounds.modulus <= needed; ++bounds.steps) bounds.modulus *= p;
    bounds.half = bounds.modulus / 2;
    return bounds;
}

// d := d e for the denominator e of d y_j = u / modulus's reconstruction,
// the numerators so far taken over it, and d y_j's own into `numerator`.
bool take_denominator(const mpz_class& y, const SolveBounds& bounds, mpz_class& numerator,
                      std::vector<mpz_class>& numerators, mpz_class& d) {
    mpz_class u = y * d, denominator, common;
    mpz_mod(u.get_mpz_t(), u.get_mpz_t(), bounds.modulus.get_mpz_t());
    if (!rational_reconstruction(u, bounds.modulus, bounds.numerator, bounds.denominator / d, numerator, denominator))
        return false;
    mpz_gcd(common.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    numerator /= common;
    denominator /= common;
    if (denominator == 1) return true;
    d *= denominator;
    for (mpz_class& earlier : numerators) earlier *= denominator;
    return true;
}

// x = d y (numerators) and d from y mod p^k: d from the first components'
// denominators, then each d y_j as the balanced residue where that is
// within N, else by reconstruction, d growing. Nothing here needs proof:
// the exact check after it decides.
bool integer_solution(const std::vector<mpz_class>& y, const SolveBounds& bounds, std::size_t workers,
                      std::vector<mpz_class>& numerators, mpz_class& d) {
    const std::size_t c = y.size();
    d = 1;
    numerators.assign(c, 0);
    mpz_class numerator;
    for (std::size_t j = 0; j < std::min(c, FIRST_COMPONENTS); ++j)
        if (!take_denominator(y[j], bounds, numerator, numerators, d)) return false;
    std::vector<char> within(c);
    run_in_parallel(c, workers, [&](std::size_t j) {
        mpz_class u = y[j] * d;
        mpz_mod(u.get_mpz_t(), u.get_mpz_t(), bounds.modulus.get_mpz_t());
        if (u > bounds.half) u -= bounds.modulus;
        within[j] = abs(u) <= bounds.numerator;
        numerators[j] = std::move(u);
    });
    for (std::size_t j = 0; j < c; ++j) {
        if (within[j]) continue;
        if (!take_denominator(y[j], bounds, numerator, numerators, d)) return false;
        numerators[j] = numerator;
    }
    return true;
}

// y = m^-1 b mod p^k by the big lifting, as integers in [0, p^k).
bool lifted_solution(BigEntries m, std::size_t c, BigEntries b, std::uint32_t p, std::span<const std::uint32_t> inverse,
                     const SolveBounds& bounds, std::size_t workers, const ProgressReport& progress,
                     std::vector<mpz_class>& y) {
    BigLifting lifting = start_big_lifting(m, static_cast<std::int32_t>(c), p, inverse, b);
    if (!lift_big_digits(lifting, bounds.steps, bounds.steps, workers, progress)) return false;
    const std::vector<mpz_class> powers = powers_of_p(p, bounds.steps);
    y.assign(c, 0);
    run_in_parallel(c, workers, [&](std::size_t j) {
        y[j] = p_adic_value(std::span(lifting.digits).subspan(j), c, bounds.steps, p, powers);
        if (sgn(y[j]) < 0) y[j] += bounds.modulus;
    });
    return true;
}

}  // namespace

// What is proven: x_c = -d != 0 and (row i of a) . x = 0 for every row i,
// each sum taken exactly in GMP, so a is singular. The lifting and the
// reconstruction only propose x; where they are wrong the check fails and
// the method goes on. The check costs n (c + 1) products of an entry by an
// x_j, which is as long as det m: at order 300 with 256-bit entries about a
// tenth of the lifting.
bool kernel_vector_proves_singular_big(BigEntries a, std::int32_t order, std::uint32_t p,
                                       const DependentColumn& dependency, std::size_t workers,
                                       const ProgressReport& progress) {
    const auto n = static_cast<std::size_t>(order);
    const auto c = static_cast<std::size_t>(dependency.column);
    std::vector<mpz_class> m(c * c), b(c), x;
    for (std::size_t i = 0; i < c; ++i) {
        const mpz_class* const row = &a[dependency.rows[i] * n];
        std::copy_n(row, c, &m[i * c]);
        b[i] = row[c];
    }
    mpz_class d = 1;
    if (c > 0) {
        const SolveBounds bounds = solve_bounds(m, c, b, p);
        std::vector<mpz_class> y;
        if (!lifted_solution(m, c, b, p, dependency.inverse, bounds, workers, progress, y) ||
            !integer_solution(y, bounds, workers, x, d))
            return false;
    }
    x.push_back(-d);
    std::atomic<bool> all_zero{true};
    run_in_parallel(n, workers, [&](std::size_t i) {
        if (!all_zero.load(std::memory_order_relaxed)) return;
        mpz_class sum = 0;
        for (std::size_t j = 0; j < x.size(); ++j) mpz_addmul(sum.get_mpz_t(), a[i * n + j].get_mpz_t(), x[j].get_mpz_t());
        if (sum != 0) all_zero.store(false);
    });
    return all_zero.load();
}

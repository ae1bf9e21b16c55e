#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "bounds/bounds.hpp"
#include "p_adic/lifting.hpp"
#include "p_adic/p_adic.hpp"
#include "parallel/parallel.hpp"
#include "modular/primes.hpp"

namespace {

// The components whose denominators are found by reconstruction, as in
// dixon_divisor, before the rest are taken over their common denominator.
constexpr std::size_t FIRST_COMPONENTS = 4;

// The primes, below 2^31 so that GMP reduces by them in one word everywhere,
// modulo which the rows of a[R, :] are checked once more.
constexpr std::size_t CHECK_PRIMES = 2;

// What the solve on m must reach: N and D, the bounds on Cramer's numerators
// and on |det m|, and the modulus p^k above 2 N D + S N + B D (see
// integer_solution) after `iterations` steps.
struct SolveBounds {
    mpz_class numerator_bound, denominator_bound, modulus, half;
    std::size_t iterations;
};

SolveBounds solve_bounds(Entries m, std::size_t c, std::span<const std::int32_t> b, std::uint32_t p) {
    const auto numerator_bits = static_cast<unsigned long>(std::ceil(log2_numerator_bound(m, c, b)));
    const auto denominator_bits = static_cast<unsigned long>(
        std::ceil(std::max(0.0, log2_hadamard_bound(m, static_cast<std::int32_t>(c)))));
    const mpz_class numerator_bound = mpz_class(1) << numerator_bits;
    const mpz_class denominator_bound = mpz_class(1) << denominator_bits;
    const unsigned long row_bits = 32 + static_cast<unsigned long>(std::ceil(std::log2(static_cast<double>(c))));
    const mpz_class needed = mpz_class(2) * numerator_bound * denominator_bound +
                             ((numerator_bound + denominator_bound) << row_bits);  // 2^31 c + 2^31 < 2^row_bits
    mpz_class modulus = 1;
    std::size_t iterations = 0;
    for (; modulus <= needed; ++iterations) modulus *= p;
    const mpz_class half = modulus / 2;
    return {numerator_bound, denominator_bound, modulus, half, iterations};
}

// Where the checkpoints leave the solve: solved, the lifting failed, or
// passed without either.
enum class AtCheckpoints { solved, failed, passed };

// The solution where a checkpoint proves it, as solution_at_checkpoint does,
// from fewer steps than the bounds need.
AtCheckpoints solve_at_checkpoints(PAdicLifting& lifting, const SolveBounds& bounds, std::size_t workers,
                                   const ProgressReport& progress, std::vector<mpz_class>& numerators, mpz_class& d) {
    for (const std::size_t steps : lifting_checkpoints(bounds.iterations, false)) {
        if (!lift_p_adic_digits(lifting, steps, bounds.iterations, workers, progress)) return AtCheckpoints::failed;
        IntegerSolution solution;
        if (solution_at_checkpoint(lifting, bounds.denominator_bound, workers, solution)) {
            if (progress) progress(1);
            numerators = std::move(solution.numerators);
            d = std::move(solution.denominator);
            return AtCheckpoints::solved;
        }
    }
    return AtCheckpoints::passed;
}

// The lifting at p^k = bounds.modulus, with the powers of p that turn its
// digits into residues.
struct FullLifting {
    const PAdicLifting& lifting;
    const SolveBounds& bounds;
    std::vector<mpz_class> powers;
};

// times y_j mod p^k, in [0, p^k).
mpz_class residue(const FullLifting& full, std::size_t j, const mpz_class& times) {
    const PAdicLifting& lifting = full.lifting;
    const mpz_class value =
        p_adic_value(std::span(lifting.digits).subspan(j), lifting.n, full.bounds.iterations, lifting.p, full.powers);
    mpz_class u = value * times;
    mpz_mod(u.get_mpz_t(), u.get_mpz_t(), full.bounds.modulus.get_mpz_t());
    return u;
}

// d := d e for the denominator e of d y_j, which must be prime to p, the
// numerators so far taken over it, and d y_j's own in `numerator`.
bool take_denominator(const FullLifting& full, std::size_t j, mpz_class& numerator,
                      std::vector<mpz_class>& numerators, mpz_class& d) {
    const std::uint32_t p = full.lifting.p;
    mpz_class denominator;
    if (!rational_reconstruction(residue(full, j, d), full.bounds.modulus, full.bounds.numerator_bound,
                                 full.bounds.denominator_bound / d, numerator, denominator))
        return false;
    mpz_class common;
    mpz_gcd(common.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    numerator /= common;
    denominator /= common;
    if (mpz_gcd_ui(nullptr, denominator.get_mpz_t(), p) != 1) return false;
    if (denominator == 1) return true;
    d *= denominator;
    for (mpz_class& earlier : numerators) earlier *= denominator;
    return true;
}

// The solution from the residues at full precision: d from the first
// components' denominators, then each d y_j as it comes where it is within
// N (Wang), by reconstruction, d growing, where it is not.
bool solution_at_full_precision(const FullLifting& full, std::size_t workers, std::vector<mpz_class>& numerators,
                                mpz_class& d) {
    const std::size_t c = full.lifting.n;
    d = 1;
    numerators.assign(c, 0);
    mpz_class numerator;
    for (std::size_t j = 0; j < std::min(c, FIRST_COMPONENTS); ++j)
        if (!take_denominator(full, j, numerator, numerators, d)) return false;
    std::vector<char> within(c);
    run_in_parallel(c, workers, [&](std::size_t j) {
        mpz_class u = residue(full, j, d);
        if (u > full.bounds.half) u -= full.bounds.modulus;
        within[j] = abs(u) <= full.bounds.numerator_bound;
        numerators[j] = std::move(u);
    });
    for (std::size_t j = 0; j < c; ++j) {
        if (within[j]) continue;
        if (!take_denominator(full, j, numerator, numerators, d)) return false;
        numerators[j] = numerator;
    }
    return true;
}

// The integers d y_j and d > 0 for y = m^-1 b, m of order c and invertible
// mod p (its inverse given), d the least common denominator of y, from the
// p-adic digits of y. With N and D the bounds below on Cramer's numerators
// and on |det m|, and the lifting run until p^k > 2 N D, a residue u of d y_j
// mod p^k with |u| <= N is d y_j itself (Wang: any two fractions within
// those bounds with the same residue are equal, and y_j = det m_j / det m is
// one; d <= D, as d divides det m): for most components one product and one
// division, only the rest need a reconstruction (see dixon_divisor). The
// lifting also runs until p^k > S N + B D, S the largest sum of |m_ij| on a
// row and B = max |b_i|, which bounds |m x - d b| for these x: since
// m x = d b mod p^k, then m x = d b. At each of lifting_checkpoints before,
// a candidate that passes the check of solution_at_checkpoint is the same
// solution, proven as there, from fewer steps. False when the lifting or a
// reconstruction fails.
bool integer_solution(Entries m, std::size_t c, std::span<const std::int32_t> b, std::uint32_t p,
                      std::span<const std::uint32_t> inverse, std::size_t workers, const ProgressReport& progress,
                      std::vector<mpz_class>& numerators, mpz_class& d) {
    const SolveBounds bounds = solve_bounds(m, c, b, p);
    PAdicLifting lifting = start_p_adic_lifting(m, static_cast<std::int32_t>(c), p, inverse, b);
    const AtCheckpoints at = solve_at_checkpoints(lifting, bounds, workers, progress, numerators, d);
    if (at != AtCheckpoints::passed) return at == AtCheckpoints::solved;
    if (!lift_p_adic_digits(lifting, bounds.iterations, bounds.iterations, workers, progress)) return false;
    const FullLifting full{lifting, bounds, powers_of_p(p, bounds.iterations)};
    return solution_at_full_precision(full, workers, numerators, d);
}

// (row of a) . x = 0, exactly, for x with entries at the first x.size() columns.
bool annihilates(const std::int32_t* row, const std::vector<mpz_class>& x) {
    mpz_class sum;
    for (std::size_t j = 0; j < x.size(); ++j) {
        const std::int64_t v = row[j];
        if (v > 0) mpz_addmul_ui(sum.get_mpz_t(), x[j].get_mpz_t(), static_cast<unsigned long>(v));
        if (v < 0) mpz_submul_ui(sum.get_mpz_t(), x[j].get_mpz_t(), static_cast<unsigned long>(-v));
    }
    return sum == 0;
}

// (row of a) . x = 0 mod q, x_mod_q holding x mod q.
bool annihilates_mod(const std::int32_t* row, const std::vector<std::uint64_t>& x_mod_q, std::uint64_t q) {
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < x_mod_q.size(); ++j) {
        const std::int64_t v = row[j] % static_cast<std::int64_t>(q);
        sum = (sum + static_cast<std::uint64_t>(v < 0 ? v + static_cast<std::int64_t>(q) : v) * x_mod_q[j]) % q;
    }
    return sum == 0;
}

}  // namespace

// With column c of a a combination of columns 0 .. c - 1 mod p, and m =
// a[R, 0 .. c) invertible mod p, hence over the rationals: y = m^-1 a[R, c]
// gives x = (d y, -d, 0, ..., 0) with a[R, :] x = 0. The other rows meet
// x = 0 only when column c is the same combination over the rationals.
//
// What is proven: the rows outside R, checked exactly, one big product per
// entry (usually one row). The rows of R rest on the lifting, as the divisor
// of dixon_divisor does: exact (see integer_solution) when the inverse given
// is m^-1 mod p, which the lifting's bound checks test with near certainty,
// not by proof; and they are checked again modulo CHECK_PRIMES primes. An
// exact check of them would cost c^2 products of a word by x's entries, which
// are as long as det m: at order 1000 (full-range entries, one thread) 0.53 s,
// beside 0.78 s for the lifting, and at order 5000 over a minute.
bool kernel_vector_proves_singular(Entries a, std::int32_t order, std::uint32_t p, const DependentColumn& dependency,
                                   std::size_t workers, const ProgressReport& progress) {
    const auto n = static_cast<std::size_t>(order);
    const auto c = static_cast<std::size_t>(dependency.column);
    std::vector<std::int32_t> m(c * c), b(c);
    std::vector<char> in_r(n);
    for (std::size_t i = 0; i < c; ++i) {
        const std::int32_t* const row = &a[dependency.rows[i] * n];
        std::copy_n(row, c, &m[i * c]);
        b[i] = row[c];
        in_r[dependency.rows[i]] = 1;
    }
    std::vector<mpz_class> x;
    mpz_class d = 1;
    if (c > 0 && !integer_solution(m, c, b, p, dependency.inverse, workers, progress, x, d)) return false;
    x.push_back(-d);

    const std::vector<std::uint64_t> primes = primes_below(std::uint64_t{1} << 31, CHECK_PRIMES);
    std::vector<std::vector<std::uint64_t>> x_mod(primes.size(), std::vector<std::uint64_t>(x.size()));
    for (std::size_t t = 0; t < primes.size(); ++t)
        for (std::size_t j = 0; j < x.size(); ++j)
            x_mod[t][j] = mpz_fdiv_ui(x[j].get_mpz_t(), static_cast<unsigned long>(primes[t]));
    std::atomic<bool> all_zero{true};
    run_in_parallel(n, workers, [&](std::size_t i) {
        if (!all_zero.load(std::memory_order_relaxed)) return;
        bool zero = in_r[i] || annihilates(&a[i * n], x);
        for (std::size_t t = 0; t < primes.size() && zero && in_r[i]; ++t)
            zero = annihilates_mod(&a[i * n], x_mod[t], primes[t]);
        if (!zero) all_zero.store(false);
    });
    return all_zero.load();
}

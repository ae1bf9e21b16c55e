#include <algorithm>
#include <atomic>

#include "modular/wide_int.hpp"
#include "p_adic/lifting.hpp"
#include "parallel/parallel.hpp"

namespace {

// A candidate is taken from the Euclidean algorithm on (M, u) at the first
// remainder r with cofactor t such that r |t| < M / 2^32: a partial quotient
// near 2^32 follows, which a residue that is not a fraction of that size
// gives about once in 2^32 steps. (Only a guess: the check decides.)
constexpr unsigned CONVINCING_BITS = 32;

// The denominators found from further components when a candidate fails the
// check on one of them: a matrix whose Smith form has several large invariant
// factors gives components of different denominators.
constexpr int REFINEMENTS = 4;

// Among the fractions r / t = u mod M that the Euclidean algorithm passes, the
// first convincing one with |t| <= denominator_bound: |t| in d. (The test
// on bit lengths, not on the product, which would cost a multiplication of
// the full size at every step.)
bool convincing_denominator(const mpz_class& u, const mpz_class& modulus, const mpz_class& denominator_bound,
                            mpz_class& d) {
    mpz_class r0 = modulus, r1 = u, t0 = 0, t1 = 1, q;
    const std::size_t modulus_bits = mpz_sizeinbase(modulus.get_mpz_t(), 2);
    const auto bits = [](const mpz_class& z) { return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); };
    while (abs(t1) <= denominator_bound) {
        // r |t| < 2^(bits r + bits t) <= M / 2^32 when the bit lengths say so.
        if (bits(r1) + bits(t1) + CONVINCING_BITS < modulus_bits) {
            d = abs(t1);
            return true;
        }
        if (r1 == 0) return false;
        mpz_tdiv_qr(q.get_mpz_t(), r0.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
        mpz_swap(r0.get_mpz_t(), r1.get_mpz_t());
        mpz_submul(t0.get_mpz_t(), q.get_mpz_t(), t1.get_mpz_t());
        mpz_swap(t0.get_mpz_t(), t1.get_mpz_t());
    }
    return false;
}

struct Residues {
    mpz_class modulus, half;
    std::vector<mpz_class> powers;
};

Residues residues_of(const PAdicLifting& lifting) {
    Residues r;
    mpz_ui_pow_ui(r.modulus.get_mpz_t(), lifting.p, lifting.steps);
    r.half = r.modulus / 2;
    r.powers = powers_of_p(lifting.p, lifting.steps);
    return r;
}

// times * x_j mod M, in [0, M).
mpz_class residue(const PAdicLifting& lifting, const Residues& r, std::size_t j, const mpz_class& times) {
    mpz_class u = p_adic_value(std::span(lifting.digits).subspan(j), lifting.n, lifting.steps, lifting.p, r.powers);
    u *= times;
    mpz_mod(u.get_mpz_t(), u.get_mpz_t(), r.modulus.get_mpz_t());
    return u;
}

// The check for d, on the threads; the first component that fails it in
// `failed` (n if none).
bool check(const PAdicLifting& lifting, const Residues& r, const mpz_class& d, std::size_t workers,
           IntegerSolution& solution, std::size_t& failed) {
    const std::size_t n = lifting.n;
    // S max |v| + d B < M, that is max |v| <= (M - 1 - d B) / S.
    const mpz_class room = r.modulus - 1 - d * static_cast<unsigned long>(lifting.largest_b);
    failed = n;
    if (room < 0) return false;
    // S reaches n 2^31: through mpz_of_u64, as long may have 32 bits.
    const mpz_class largest = room / mpz_of_u64(static_cast<std::uint64_t>(std::max<std::int64_t>(1, lifting.largest_row_sum)));
    solution.numerators.assign(n, 0);
    std::atomic<std::size_t> first_failure{n};
    run_in_parallel(n, workers, [&](std::size_t j) {
        if (first_failure.load(std::memory_order_relaxed) < j) return;
        mpz_class v = residue(lifting, r, j, d);
        if (v > r.half) v -= r.modulus;
        if (abs(v) > largest) {
            std::size_t seen = first_failure.load();
            while (j < seen && !first_failure.compare_exchange_weak(seen, j)) {
            }
        }
        solution.numerators[j] = std::move(v);
    });
    failed = first_failure.load();
    return failed == n;
}

// d := d / gcd(d, v), v := v / gcd(d, v).
void reduce(IntegerSolution& solution) {
    mpz_class g = solution.denominator;
    for (const mpz_class& v : solution.numerators) {
        if (g == 1) return;
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), v.get_mpz_t());
    }
    solution.denominator /= g;
    for (mpz_class& v : solution.numerators) mpz_divexact(v.get_mpz_t(), v.get_mpz_t(), g.get_mpz_t());
}

}  // namespace

// At a sixteenth, an eighth and a quarter of the steps: a solution whose
// numerators and denominator are much smaller than their bounds (a matrix of
// many equal invariant factors, or a small determinant under a loose bound)
// stops there, and a random matrix, which needs all the steps, pays for
// three Euclidean algorithms on residues of a quarter of the size and below:
// at order 1000, full-range entries, 6 ms of 1.0 s (one at half of the steps
// took 16 ms more; at order 2000, 22 ms and 63 ms of 10 s). Where the bound
// is known to be loose, at three eighths and at half of them too: a small
// determinant under entries near 2^31 (Hadamard's bound, the orthogonal one
// being infinite) has a solution that needs about 35 % of the steps, order
// 512 to 2000.
std::vector<std::size_t> lifting_checkpoints(std::size_t last, bool loose_bound) {
    std::vector<std::size_t> steps;
    const auto add = [&](std::size_t at) {
        if (at > 0 && at < last && (steps.empty() || steps.back() < at)) steps.push_back(at);
    };
    for (const std::size_t divisor : {16, 8, 4}) add(last / divisor);
    if (loose_bound) {
        add(last * 3 / 8);
        add(last / 2);
    }
    return steps;
}

// The lifting gives a X = b - M r for X_j = sum_i y_ij p^i (its divisions
// exact: proven by its bound check for entries of up to 16 bits, and with near
// certainty beyond, see PAdicLifting), so a X = b mod M,
// and v = d X mod M gives a v = d b mod M. Row l of a v - d b is at most
// S_l max |v| + d |b_l| <= S max |v| + d B in magnitude, below M by the
// check: a multiple of M below M is 0, so a v = d b exactly, v / d is x, and
// d / gcd(d, v) its least common denominator.
bool solution_for_denominator(const PAdicLifting& lifting, const mpz_class& d, std::size_t workers,
                              IntegerSolution& solution) {
    const Residues r = residues_of(lifting);
    std::size_t failed = 0;
    if (!check(lifting, r, d, workers, solution, failed)) return false;
    solution.denominator = d;
    reduce(solution);
    return true;
}

bool solution_at_checkpoint(const PAdicLifting& lifting, const mpz_class& denominator_bound, std::size_t workers,
                            IntegerSolution& solution) {
    if (lifting.n == 0 || lifting.steps == 0) return false;
    const Residues r = residues_of(lifting);
    mpz_class d;
    if (!convincing_denominator(residue(lifting, r, 0, 1), r.modulus, denominator_bound, d)) return false;
    for (int refinement = 0;; ++refinement) {
        std::size_t failed = 0;
        if (check(lifting, r, d, workers, solution, failed)) break;
        // d x_failed has a denominator of its own, e <= bound / d.
        mpz_class e;
        if (refinement == REFINEMENTS || failed == lifting.n ||
            !convincing_denominator(residue(lifting, r, failed, d), r.modulus, denominator_bound / d, e) || e == 1)
            return false;
        d *= e;
    }
    solution.denominator = d;
    reduce(solution);
    return true;
}

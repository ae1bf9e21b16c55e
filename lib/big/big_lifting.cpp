#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "big/big.hpp"
#include "p_adic/row_dot_products.hpp"

namespace {

constexpr std::int64_t DIGIT = std::int64_t{1} << LIMB_BITS;
constexpr std::int64_t DIGIT_MASK = DIGIT - 1;

// Rows a worker takes at least, half the 32-bit lifting's 64 as a step here
// does a limb's product per 31 bits of the entries (not tuned further).
// Whole determinant, random entries: order 300, 256 bits, 0.34 s on one
// thread and 0.13 s on 8; order 1000, 256 bits, 12.2 s and 1.96 s.
constexpr std::size_t ROWS_PER_WORKER = 32;

// x mod p in [-(p-1)/2, (p-1)/2].
std::int32_t balanced(std::int64_t x, std::int64_t p) {
    std::int64_t r = x % p;
    if (r > p / 2) r -= p;
    if (r < -(p / 2)) r += p;
    return static_cast<std::int32_t>(r);
}

// The products of the rows [begin, begin + rows) of a limb with v.
void products(const NarrowEntries& a, std::size_t begin, std::size_t rows, std::size_t n, const std::int32_t* v,
              std::uint64_t* sums) {
    if (a.bits == 8) return row_dot_products(&a.entries8[begin * n], n, n, rows, v, sums);
    if (a.bits == 16) return row_dot_products(&a.entries16[begin * n], n, n, rows, v, sums);
    row_dot_products(&a.entries32[begin * n], n, n, rows, v, sums);
}

// What a step needs of p besides: p^-1 mod 2^31, and 2^(31 k) mod p for
// each digit k of a remainder.
struct DigitModulus {
    std::int64_t p;
    std::uint64_t inverse;
    double reciprocal;  // 1 / p, rounded
    std::vector<std::int64_t> digit_powers;
};

DigitModulus digit_modulus(std::uint32_t p, std::size_t width) {
    DigitModulus m{p, p, 1.0 / static_cast<double>(p), {}};
    for (int step = 0; step < 5; ++step) m.inverse *= 2 - p * m.inverse;  // Newton: p^-1 mod 2^64
    std::int64_t power = 1;
    for (std::size_t k = 0; k < width; ++k, power = power * DIGIT % m.p) m.digit_powers.push_back(power);
    return m;
}

// x mod p in [-(p-1)/2, (p-1)/2] for |x| < 2^63, without a division: the
// quotient from doubles is off by at most 2 for p above 2^11 (x rounds to
// within 2^10, x / p to within 2^-53 of itself, and the truncation adds 1),
// and the loops bring the remainder in from there (slower for a smaller p,
// never wrong).
inline std::int64_t reduce_balanced(std::int64_t x, const DigitModulus& m) {
    const auto q = static_cast<std::int64_t>(static_cast<double>(x) * m.reciprocal);
    std::int64_t r = x - q * m.p;
    while (r > m.p / 2) r -= m.p;
    while (r < -(m.p / 2)) r += m.p;
    return r;
}

// For every row l at once, digit k of all rows before digit k + 1: r_l =
// (r_l - sum_k 2^(31 k) s_kl) / p, s_kl = (limb_k . y)_l, by Hensel's method
// from the low digit up: with t the digit less s_kl plus the carry, the
// quotient's digit q = t p^-1 mod 2^31 makes t - q p a multiple of 2^31,
// whose quotient carries on; the rows' chains run side by side. This gives
// the quotient Q modulo 2^(31 w), w the width, taken as the one in
// [-2^(31 (w-1)), 2^(31 (w-1))); false when it is not there (a top digit
// neither 0 nor -1). Where it is there the division is exact: Q p = D mod
// 2^(31 w), and |Q p - D| < 2^(31 (w-1)) (p + 1) + |sum_k 2^(31 k) s_kl| <=
// 2^(31 (w-1)) 2 p <= 2^(31 w), the sum being below S (p - 1) / 2 < bound
// (p - 1) < 2^(31 (w-1)) (p - 1), for p <= 2^30. Every t stays below 2^63:
// |s_kl| <= 2^62 by the prime's limit. Also r_l mod p, from the digits'
// products with 2^(31 k) mod p, each below 2^31 p <= 2^59 (p <= 2^28), so
// 15 of them and a residue within 2^63 before a reduction.
bool divide_rows(BigLifting& lifting, std::size_t begin, std::size_t end, const std::uint64_t* sums,
                 const DigitModulus& m, std::int64_t* carries, std::int64_t* residues) {
    const std::size_t n = lifting.n, width = lifting.width, limbs = lifting.a.limbs.size(), rows = end - begin;
    std::fill(carries, carries + rows, 0);
    std::fill(residues, residues + rows, 0);
    bool exact = true;
    for (std::size_t k = 0; k < width; ++k) {
        std::int64_t* const r = &lifting.remainders[k * n + begin];
        const std::uint64_t* const s = k < limbs ? sums + k * rows : nullptr;
        for (std::size_t l = 0; l < rows; ++l) {
            const std::int64_t t = r[l] - (s ? static_cast<std::int64_t>(s[l]) : 0) + carries[l];
            const auto q = static_cast<std::int64_t>((static_cast<std::uint64_t>(t) * m.inverse) & DIGIT_MASK);
            carries[l] = (t - q * m.p) >> LIMB_BITS;  // exact: the low 31 bits are 0
            r[l] = q;
        }
        if (k + 1 == width)
            for (std::size_t l = 0; l < rows; ++l) {
                if (r[l] == DIGIT_MASK) r[l] = -1;
                exact &= r[l] == 0 || r[l] == -1;
            }
        const std::int64_t power = m.digit_powers[k];
        for (std::size_t l = 0; l < rows; ++l) residues[l] += r[l] * power;
        if (k % 15 == 14)
            for (std::size_t l = 0; l < rows; ++l) residues[l] = reduce_balanced(residues[l], m);
    }
    for (std::size_t l = 0; l < rows; ++l)
        lifting.residues[begin + l] = static_cast<std::int32_t>(reduce_balanced(residues[l], m));
    return exact;
}

// The workers' meeting, which `everyone` arrivals in all complete: the count
// only grows. By spinning, as a step is short (a millisecond at order 1000
// with 256-bit entries), as the 32-bit lifting's workers meet.
void meet(std::atomic<std::size_t>& arrivals, std::size_t everyone) {
    arrivals.fetch_add(1, std::memory_order_acq_rel);
    for (unsigned spins = 1; arrivals.load(std::memory_order_acquire) < everyone; ++spins)
        if (spins % 1024 == 0) std::this_thread::yield();
}

// What the workers share: the meetings, and what each tells before one (an
// inexact division, a failed progress report) for all to see after it, so
// that all stop at the same step.
struct SharedSteps {
    std::atomic<std::size_t> arrivals{0};
    std::atomic<bool> inexact{false}, cancelled{false};
    std::exception_ptr progress_failure;
};

// Worker w's steps, on its rows [begin, end) of C and of every limb: its
// components of y = C r mod p, the meeting once y is whole, its rows' limb
// products and divisions, the meeting once r mod p is whole. The digits of
// a row are the same whichever worker computes them.
void lift_rows(BigLifting& lifting, std::size_t first, std::size_t steps, std::size_t planned, std::size_t workers, std::size_t w,
               const DigitModulus& m, const ProgressReport& progress, SharedSteps& shared) {
    const std::size_t n = lifting.n, limbs = lifting.a.limbs.size();
    const std::size_t begin = n * w / workers, end = n * (w + 1) / workers, rows = end - begin;
    std::vector<std::uint64_t> sums(rows * limbs);
    std::vector<std::int64_t> carries(rows), residues(rows);
    const std::size_t report_every = std::max<std::size_t>(1, planned / 200);
    std::size_t meetings = 0;
    for (std::size_t i = first; i < steps; ++i) {
        std::int32_t* const y = &lifting.digits[i * n];
        row_dot_products(&lifting.inverse[begin * n], n, n, rows, lifting.residues.data(), sums.data());
        for (std::size_t l = 0; l < rows; ++l) y[begin + l] = balanced(static_cast<std::int64_t>(sums[l]), m.p);
        meet(shared.arrivals, ++meetings * workers);
        for (std::size_t k = 0; k < limbs; ++k) products(lifting.a.limbs[k], begin, rows, n, y, &sums[k * rows]);
        if (!divide_rows(lifting, begin, end, sums.data(), m, carries.data(), residues.data()))
            shared.inexact.store(true, std::memory_order_relaxed);
        if (w == 0 && progress && ((i + 1) % report_every == 0 || i + 1 == planned)) {
            try {
                progress(std::min(1.0, static_cast<double>(i + 1) / static_cast<double>(planned)));
            } catch (...) {
                shared.progress_failure = std::current_exception();
                shared.cancelled.store(true, std::memory_order_relaxed);
            }
        }
        meet(shared.arrivals, ++meetings * workers);
        if (w == 0) lifting.steps = i + 1;
        if (shared.inexact.load(std::memory_order_relaxed) || shared.cancelled.load(std::memory_order_relaxed))
            return;
    }
}

// The remainder's digits for a right-hand side entry v with |v| <
// 2^(31 (width - 1)): those of v itself, or for v < 0 those of 2^(31 (width
// - 1)) + v with -1 on top, the top digit standing for -2^(31 (width - 1)).
void set_digits(const mpz_class& v, std::size_t width, std::size_t n, std::int64_t* column) {
    const unsigned long top_bits = static_cast<unsigned long>(LIMB_BITS * (width - 1));
    mpz_class u = v;
    if (sgn(v) < 0) u += mpz_class(1) << top_bits;
    mpz_class digit;
    for (std::size_t k = 0; k + 1 < width; ++k) {
        mpz_tdiv_r_2exp(digit.get_mpz_t(), u.get_mpz_t(), LIMB_BITS);
        column[k * n] = static_cast<std::int64_t>(digit.get_ui());
        mpz_tdiv_q_2exp(u.get_mpz_t(), u.get_mpz_t(), LIMB_BITS);
    }
    column[(width - 1) * n] = sgn(v) < 0 ? -1 : 0;
}

}  // namespace

std::uint32_t lifting_prime_limit_big(std::int32_t n) {
    const double limit = std::ldexp(1.0, 63) / (static_cast<double>(std::max(n, 1)) * static_cast<double>(DIGIT - 1));
    return static_cast<std::uint32_t>(std::min(limit, std::ldexp(1.0, 28)));
}

// |r_i| <= max(max |b|, max_l S_l / 2) for all i (lifting.hpp), so the
// remainders' width gives 2^(31 (width - 1)) above S / 2 + 1 + max |b|.
BigLifting start_big_lifting(BigEntries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                             BigEntries b) {
    BigLifting lifting;
    const auto n = lifting.n = static_cast<std::size_t>(order);
    lifting.p = p;
    lifting.a = split_into_limbs(a.first(n * n));
    lifting.inverse.resize(n * n);
    for (std::size_t i = 0; i < n * n; ++i)
        lifting.inverse[i] = static_cast<std::int32_t>(inverse[i] > p / 2 ? std::int64_t{inverse[i]} - p : inverse[i]);
    mpz_class largest = 0, row_sum, largest_b = 0;
    for (std::size_t l = 0; l < n; ++l) {
        row_sum = 0;
        for (std::size_t j = 0; j < n; ++j) row_sum += abs(a[l * n + j]);
        if (row_sum > largest) largest = row_sum;
        if (abs(b[l]) > largest_b) largest_b = abs(b[l]);
    }
    const mpz_class bound = largest / 2 + 1 + largest_b;
    lifting.width = std::max((mpz_sizeinbase(bound.get_mpz_t(), 2) + LIMB_BITS - 1) / LIMB_BITS + 1,
                             lifting.a.limbs.size() + 1);
    lifting.remainders.assign(n * lifting.width, 0);
    lifting.residues.resize(n);
    for (std::size_t l = 0; l < n; ++l) {
        set_digits(b[l], lifting.width, n, &lifting.remainders[l]);
        const auto r = static_cast<std::int64_t>(mpz_fdiv_ui(b[l].get_mpz_t(), p));
        lifting.residues[l] = balanced(r, p);
    }
    return lifting;
}

BigLifting start_big_lifting(BigEntries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                             std::span<const std::int32_t> b) {
    const std::vector<mpz_class> big_b(b.begin(), b.end());
    return start_big_lifting(a, n, p, inverse, big_b);
}

// Each step: y = C r mod p (|C| and |r mod p| at most (p-1)/2, so n of
// their products within 2^62 / n), then every limb's product with y, then
// each row's division. Below lifting_prime_limit_big every sum is exact.
// The rows shared among the workers, one in ROWS_PER_WORKER at least.
bool lift_big_digits(BigLifting& lifting, std::size_t steps, std::size_t planned, std::size_t workers,
                     const ProgressReport& progress) {
    const std::size_t n = lifting.n;
    if (steps <= lifting.steps) return true;
    const DigitModulus m = digit_modulus(lifting.p, lifting.width);
    lifting.digits.reserve(std::max(steps, planned) * n);
    lifting.digits.resize(steps * n);
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(1, n / ROWS_PER_WORKER));
    SharedSteps shared;
    const std::size_t first = lifting.steps;
    const auto work = [&](std::size_t w) { lift_rows(lifting, first, steps, planned, workers, w, m, progress, shared); };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
    work(0);
    for (auto& helper : helpers) helper.join();
    if (shared.progress_failure) std::rethrow_exception(shared.progress_failure);
    return !shared.inexact.load();
}

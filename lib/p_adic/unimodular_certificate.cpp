// Proof that a matrix is unimodular, by lifting its inverse X-adically with
// the precision doubled (and one more digit) at each step, as Pauderis and
// Storjohann do (ISSAC 2012); its cost is some ten rounds of matrix products
// modulo word primes, whatever the size of the inverse's entries.
//
// The mathematics. Let B be an integer matrix, X a product of primes that do
// not divide det B, and B0 = B^-1 mod X, balanced (|B0| < X / 2). Then
// R = (I - B B0) / X is an integer matrix, and B^-1 = B0 + X B^-1 R. Suppose
// B^-1 = C + X^e B^-1 R with C integral. With S = R^2, M = B0 S mod X
// (balanced) and R' = (S - B M) / X, integral since B M = B B0 S = S mod X:
//     B^-1 R = C R + X^e B^-1 S,   B^-1 S = M + X B^-1 R',
// so B^-1 = (C + X^e C R + X^2e M) + X^(2e+1) B^-1 R', again of that form.
// Where some R is 0, B^-1 = C is integral, so det B = +-1: that is the whole
// proof, and it holds whatever C is. Where B is unimodular, C approaches
// B^-1 as X^e passes its entries, and R becomes 0 a step or two later; where
// it is not, R never does, and the steps stop at a bound.
//
// Sizes. With rho the largest row sum of |B|, |R_0| < rho / 2 + 1, and if
// |R| < rho, then |S| < n rho^2, |B M| < rho X / 2 and |R'| < n rho^2 / X +
// rho / 2, below rho when X > 2 n rho. So every R is below rho, and it is
// found exactly from its residues modulo primes whose product Q exceeds 2 rho.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

#include "finite_field/finite_field.hpp"
#include "modular/crt.hpp"
#include "modular/prime_pool.hpp"
#include "modular/wide_int.hpp"
#include "p_adic/p_adic.hpp"
#include "parallel/parallel.hpp"

namespace {

using Residues = LargeVector<std::uint32_t>;

// A product of distinct primes, with what Garner's method needs: the inverse
// of p_0 ... p_(i-1) modulo p_i. In words and 128 bits, not crt.hpp's GMP
// sums: every step joins n^2 entries (9 million at order 3000) this way.
struct PrimeProduct {
    std::vector<std::uint32_t> primes;
    std::vector<std::uint32_t> inverses;
    uint128 product = 1;
};

void add_prime(PrimeProduct& m, std::uint32_t p) {
    std::uint64_t before = 1;
    for (const std::uint32_t q : m.primes) before = before * q % p;
    m.primes.push_back(p);
    m.inverses.push_back(static_cast<std::uint32_t>(inverse_mod(before, p)));
    m.product *= p;
}

// Reduces the integers that residues modulo `from` give (balanced, in
// (-product / 2, product / 2]) modulo q, for q not among from's primes.
struct Reduction {
    std::vector<std::uint32_t> primes_mod_q;  // p_i mod q
    std::uint64_t product_mod_q;
    uint128 half;
};

Reduction reduction(const PrimeProduct& from, std::uint32_t q) {
    Reduction r{{}, static_cast<std::uint64_t>(from.product % q), from.product / 2};
    for (const std::uint32_t p : from.primes) r.primes_mod_q.push_back(p % q);
    return r;
}

// Garner's digits of the value with residues r[i] mod from.primes[i]:
// value = d_0 + p_0 (d_1 + p_1 (d_2 + ...)), each 0 <= d_i < p_i.
void garner_digits(const PrimeProduct& from, const std::uint32_t* r, std::uint32_t* digits) {
    for (std::size_t i = 0; i < from.primes.size(); ++i) {
        const std::uint64_t p = from.primes[i];
        std::uint64_t v = 0;  // the digits so far, as an integer mod p
        for (std::size_t l = i; l-- > 0;) v = (v * from.primes[l] + digits[l]) % p;
        digits[i] = static_cast<std::uint32_t>((r[i] + p - v) % p * from.inverses[i] % p);
    }
}

uint128 from_digits(const PrimeProduct& from, const std::uint32_t* digits) {
    uint128 v = 0;
    for (std::size_t l = from.primes.size(); l-- > 0;) v = v * from.primes[l] + digits[l];
    return v;
}

// The balanced value of residues r (one for each of from's primes) mod q.
std::uint32_t balanced_mod(const PrimeProduct& from, const Reduction& to, const std::uint32_t* r, std::uint32_t q) {
    std::uint32_t digits[8];
    garner_digits(from, r, digits);
    std::uint64_t v = 0;
    for (std::size_t l = from.primes.size(); l-- > 0;) v = (v * to.primes_mod_q[l] + digits[l]) % q;
    if (from_digits(from, digits) > to.half) v = (v + q - to.product_mod_q) % q;
    return static_cast<std::uint32_t>(v);
}

// a with column `column` replaced by `by` (none where column is n).
struct ReplacedMatrix {
    Entries a;
    std::size_t n;
    std::size_t column;               // n: none replaced
    std::span<const std::int64_t> by;
};

std::uint32_t entry_mod(const ReplacedMatrix& b, std::size_t i, std::size_t k, std::uint32_t p) {
    const std::int64_t v = k == b.column ? b.by[i] : b.a[i * b.n + k];
    const std::int64_t r = v % static_cast<std::int64_t>(p);
    return static_cast<std::uint32_t>(r < 0 ? r + p : r);
}

void matrix_mod(const ReplacedMatrix& b, std::uint32_t p, std::uint32_t* out, std::size_t workers) {
    run_in_shares(b.n, workers, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            for (std::size_t k = 0; k < b.n; ++k) out[i * b.n + k] = entry_mod(b, i, k, p);
    });
}

// out = x mod p for the exact integers x.
void reduced(const LargeVector<std::int64_t>& x, std::uint32_t p, Residues& out, std::size_t workers) {
    out.resize(x.size());
    const auto q = static_cast<std::int64_t>(p);
    run_in_shares(x.size(), workers, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const std::int64_t r = x[i] % q;
            out[i] = static_cast<std::uint32_t>(r < 0 ? r + q : r);
        }
    });
}

// rho, the largest row sum of |b|, and log2 of Hadamard's bound on b's rows,
// which bounds the entries of b^-1 where b is unimodular.
struct RowBounds {
    uint128 rho = 1;
    double log2_rows = 0;
};

RowBounds row_bounds(const ReplacedMatrix& b) {
    RowBounds bounds;
    for (std::size_t i = 0; i < b.n; ++i) {
        uint128 sum = 0;
        double squares = 0;
        for (std::size_t k = 0; k < b.n; ++k) {
            const std::int64_t v = k == b.column ? b.by[i] : b.a[i * b.n + k];
            sum += v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            squares += static_cast<double>(v) * static_cast<double>(v);
        }
        bounds.rho = std::max(bounds.rho, sum);
        bounds.log2_rows += 0.5 * std::log2(std::max(1.0, squares));
    }
    return bounds;
}

// X and Q, distinct primes, and B0 = b^-1 modulo each of X's.
struct Moduli {
    PrimeProduct x, q;
    std::vector<Residues> inverses;
};

// p already among X's or Q's primes: each is drawn once.
bool is_taken(const Moduli& moduli, std::uint32_t p) {
    const PrimeProduct &x = moduli.x, &q = moduli.q;
    return std::count(x.primes.begin(), x.primes.end(), p) + std::count(q.primes.begin(), q.primes.end(), p) > 0;
}

// X above 2 n rho, so that every R stays below rho, and Q above 2 rho + 1, so
// that R is found from its residues. False where det b = 0 modulo three of
// the primes drawn: b is then not unimodular, or det b has those factors,
// which a unimodular b has not.
bool draw_moduli(Backend backend, const ReplacedMatrix& b, uint128 rho, std::uint64_t seed, std::size_t workers,
                 Moduli& moduli) {
    const std::size_t n = b.n;
    PrimeProduct &x = moduli.x, &q = moduli.q;
    const std::uint32_t limit = elimination_prime_limit(backend);
    std::uint64_t draw = 0;
    std::vector<std::int32_t> b_mod_p(n * n);
    std::vector<std::uint32_t> inverse;
    const uint128 x_above = 2 * n * rho;
    int singular = 0;
    while (x.product <= x_above) {
        const auto p = static_cast<std::uint32_t>(pool_prime(limit, seed, draw++));
        if (is_taken(moduli, p)) continue;
        matrix_mod(b, p, reinterpret_cast<std::uint32_t*>(b_mod_p.data()), workers);
        std::uint32_t det = 0;
        if (!inverse_mod(backend, b_mod_p, static_cast<std::int32_t>(n), p, inverse, det)) {
            if (++singular == 3) return false;
            continue;
        }
        add_prime(x, p);
        moduli.inverses.emplace_back(inverse.begin(), inverse.end());
    }
    while (q.product <= 2 * rho + 1) {
        const auto p = static_cast<std::uint32_t>(pool_prime(limit, seed, draw++));
        if (!is_taken(moduli, p)) add_prime(q, p);
    }
    return true;
}

// The steps: the exponent e goes 1, 3, 7, ... and b^-1's entries, where b is
// unimodular, lie below 2^log2_rows; past them, two more steps.
int doubling_steps(const PrimeProduct& x, double log2_rows) {
    const double log2_x = std::log2(static_cast<double>(x.product));
    int steps = 2;
    for (double e = 1; e * log2_x < log2_rows + 2; e = 2 * e + 1) ++steps;
    return steps;
}

// The lifting of b^-1 as it stands: R exactly, M modulo X's primes, and the
// room the products of a step use.
struct InverseLifting {
    Backend backend;
    ReplacedMatrix b;
    std::size_t workers;
    Moduli moduli;
    std::vector<Reduction> to_q{};                // X's residues to each of Q's primes
    std::vector<std::uint32_t> x_inverse_mod_q{};  // X^-1 mod each of Q's primes
    ProductWork work{};
    Residues r_p{}, s_p{}, b_q{}, m_q{}, t_q{};
    std::vector<Residues> m{}, next{};  // M mod X's primes, R' mod Q's
    LargeVector<std::int64_t> r{};
};

// The lifting before its first step: M = B0, for R_0 = (I - b B0) / X.
InverseLifting start_lifting(Backend backend, const ReplacedMatrix& b, std::size_t workers, Moduli moduli) {
    InverseLifting l{.backend = backend, .b = b, .workers = workers, .moduli = std::move(moduli)};
    const PrimeProduct &x = l.moduli.x, &q = l.moduli.q;
    for (const std::uint32_t p : q.primes) l.to_q.push_back(reduction(x, p));
    for (const std::uint32_t p : q.primes)
        l.x_inverse_mod_q.push_back(
            static_cast<std::uint32_t>(inverse_mod(static_cast<std::uint64_t>(x.product % p), p)));
    l.m.resize(x.primes.size());
    l.next.resize(q.primes.size());
    l.r.resize(b.n * b.n);
    for (std::size_t i = 0; i < x.primes.size(); ++i) l.m[i] = l.moduli.inverses[i];
    return l;
}

// s = I: the S of R_0.
void identity(Residues& s, std::size_t n) {
    s.assign(n * n, 0);
    for (std::size_t i = 0; i < n; ++i) s[i * n + i] = 1;
}

// s = R^2 mod p, from R exactly.
void square_mod(InverseLifting& l, std::uint32_t p, Residues& s) {
    const std::size_t n = l.b.n;
    reduced(l.r, p, l.r_p, l.workers);
    s.resize(n * n);
    product_mod(l.backend, l.r_p.data(), l.r_p.data(), n, p, s.data(), l.workers, l.work);
}

// M = B0 R^2 modulo each of X's primes.
void next_m(InverseLifting& l) {
    const std::size_t n = l.b.n;
    for (std::size_t i = 0; i < l.moduli.x.primes.size(); ++i) {
        const std::uint32_t p = l.moduli.x.primes[i];
        square_mod(l, p, l.s_p);
        l.m[i].resize(n * n);
        product_mod(l.backend, l.moduli.inverses[i].data(), l.s_p.data(), n, p, l.m[i].data(), l.workers, l.work);
    }
}

// M mod Q's prime j, from its balanced residues modulo X's primes.
void m_mod_q(InverseLifting& l, std::size_t j) {
    const std::size_t n = l.b.n, kx = l.moduli.x.primes.size();
    const std::uint32_t p = l.moduli.q.primes[j];
    l.m_q.resize(n * n);
    run_in_shares(n * n, l.workers, [&](std::size_t first, std::size_t last) {
        std::uint32_t residues[8];
        for (std::size_t e = first; e < last; ++e) {
            for (std::size_t i = 0; i < kx; ++i) residues[i] = l.m[i][e];
            l.m_q[e] = balanced_mod(l.moduli.x, l.to_q[j], residues, p);
        }
    });
}

// R' = (S - b M) / X mod Q's prime j, S mod it in s_p: the division is exact
// (b M = S mod X), so it is a product by X^-1 mod the prime.
void next_r_mod_q(InverseLifting& l, std::size_t j) {
    const std::size_t n = l.b.n;
    const std::uint32_t p = l.moduli.q.primes[j];
    m_mod_q(l, j);
    l.b_q.resize(n * n);
    matrix_mod(l.b, p, l.b_q.data(), l.workers);
    l.t_q.resize(n * n);
    product_mod(l.backend, l.b_q.data(), l.m_q.data(), n, p, l.t_q.data(), l.workers, l.work);
    l.next[j].resize(n * n);
    run_in_shares(n * n, l.workers, [&](std::size_t first, std::size_t last) {
        for (std::size_t e = first; e < last; ++e)
            l.next[j][e] = static_cast<std::uint32_t>((l.s_p[e] + std::uint64_t{p} - l.t_q[e]) % p *
                                                      l.x_inverse_mod_q[j] % p);
    });
}

// R' exactly from its residues modulo Q's primes: |R'| < rho < Q / 2.
void r_from_residues(InverseLifting& l) {
    const std::size_t n = l.b.n, kq = l.moduli.q.primes.size();
    const PrimeProduct& q = l.moduli.q;
    run_in_shares(n * n, l.workers, [&](std::size_t first, std::size_t last) {
        std::uint32_t residues[8], digits[8];
        for (std::size_t e = first; e < last; ++e) {
            for (std::size_t j = 0; j < kq; ++j) residues[j] = l.next[j][e];
            garner_digits(q, residues, digits);
            const uint128 v = from_digits(q, digits);
            l.r[e] = v > q.product / 2 ? -static_cast<std::int64_t>(q.product - v) : static_cast<std::int64_t>(v);
        }
    });
}

// R' from S (the identity for R_0, R^2 after) and M, modulo each of Q's
// primes, then exactly.
void next_r(InverseLifting& l, bool first) {
    for (std::size_t j = 0; j < l.moduli.q.primes.size(); ++j) {
        if (first)
            identity(l.s_p, l.b.n);
        else
            square_mod(l, l.moduli.q.primes[j], l.s_p);
        next_r_mod_q(l, j);
    }
    r_from_residues(l);
}

}  // namespace

bool proves_unimodular(Backend backend, Entries a, std::int32_t order, std::size_t column,
                       std::span<const std::int64_t> by, std::uint64_t seed, std::size_t workers,
                       const ProgressReport& progress) {
    const auto n = static_cast<std::size_t>(std::max(0, order));
    if (n == 0) return true;
    if (!by.empty() && (by.size() != n || column >= n)) return false;
    const ReplacedMatrix b{a, n, by.empty() ? n : column, by};
    const RowBounds bounds = row_bounds(b);
    // Below 2^60, every R fits a 64-bit word and X (2 n rho) five primes.
    if (bounds.rho >= uint128{1} << 60) return false;
    Moduli moduli;
    if (!draw_moduli(backend, b, bounds.rho, seed, workers, moduli)) return false;
    const int steps = doubling_steps(moduli.x, bounds.log2_rows);

    InverseLifting lifting = start_lifting(backend, b, workers, std::move(moduli));
    next_r(lifting, true);
    // R' depends on R alone: once R repeats, it never reaches 0. Where b is
    // not unimodular, that is where it would have reached 0 if it were
    // (det 2, order 60: from the fifth step of seven).
    const LargeVector<std::int64_t>& r = lifting.r;
    LargeVector<std::int64_t> previous;
    for (int step = 0; step < steps; ++step) {
        if (std::all_of(r.begin(), r.end(), [](std::int64_t v) { return v == 0; })) return true;
        if (r == previous) return false;
        previous = r;
        next_m(lifting);
        next_r(lifting, false);
        if (progress) progress(static_cast<double>(step + 1) / steps);
    }
    return std::all_of(r.begin(), r.end(), [](std::int64_t v) { return v == 0; });
}

namespace {

// |w| < 2^128 as an int128.
int128 to_int128(const mpz_class& w) {
    const auto low = static_cast<uint128>(mpz_getlimbn(w.get_mpz_t(), 0));
    const auto high = mpz_size(w.get_mpz_t()) > 1 ? static_cast<uint128>(mpz_getlimbn(w.get_mpz_t(), 1)) : 0;
    const auto magnitude = static_cast<int128>(low | high << 64);
    return sgn(w) < 0 ? -magnitude : magnitude;
}

// The column j of E1, with u numerators_j = 1 mod s (u returned): the first
// whose numerator is prime to s, and with `times_two` one where the kernel
// vector k is 1, so that E2 can take it. n where none is.
std::size_t unit_column(std::span<const mpz_class> numerators, const mpz_class& s, bool times_two,
                        const std::vector<std::uint8_t>& k, mpz_class& u) {
    const std::size_t n = numerators.size();
    std::size_t j = n;
    mpz_class g;
    for (std::size_t c = 0; c < n && j == n; ++c) {
        if (times_two && k[c] == 0) continue;
        mpz_gcdext(g.get_mpz_t(), u.get_mpz_t(), nullptr, numerators[c].get_mpz_t(), s.get_mpz_t());
        if (g == 1) j = c;
    }
    return j;
}

// r = u numerators mod s, balanced, for E1's column r / s: below 2^79.
std::vector<int128> balanced_multiples(std::span<const mpz_class> numerators, const mpz_class& u,
                                       const mpz_class& s) {
    const mpz_class half = s / 2;
    std::vector<int128> r(numerators.size());
    mpz_class w;
    for (std::size_t c = 0; c < numerators.size(); ++c) {
        w = u * numerators[c];
        mpz_fdiv_r(w.get_mpz_t(), w.get_mpz_t(), s.get_mpz_t());
        if (w > half) w -= s;
        r[c] = to_int128(w);
    }
    return r;
}

// a E1's column j, a r / s, exactly; false where a r is not 0 mod s.
bool divided_column(Entries a, std::size_t n, const std::vector<int128>& r, const mpz_class& s,
                    std::vector<std::int64_t>& column) {
    const int128 divisor = to_int128(s);
    column.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        int128 sum = 0;
        for (std::size_t c = 0; c < n; ++c) sum += a[i * n + c] * r[c];
        if (sum % divisor != 0) return false;  // v does not solve a x = b mod s
        column[i] = static_cast<std::int64_t>(sum / divisor);
    }
    return true;
}

// a E1 E2's column j, (a E1) k / 2 from a E1's column j and a's other columns
// where k is 1; false where that sum is odd.
bool halved_column(Entries a, std::size_t n, const std::vector<std::uint8_t>& k, std::size_t j,
                   std::vector<std::int64_t>& column) {
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t sum = column[i];
        for (std::size_t c = 0; c < n; ++c)
            if (c != j && k[c] != 0) sum += a[i * n + c];
        if (sum % 2 != 0) return false;  // k is not a's kernel vector mod 2
        column[i] = sum / 2;
    }
    return true;
}

}  // namespace

bool proves_det_is_denominator(Backend backend, Entries a, std::int32_t order, std::span<const mpz_class> numerators,
                               const mpz_class& s, bool times_two, std::uint64_t seed, std::size_t workers,
                               const ProgressReport& progress) {
    const auto n = static_cast<std::size_t>(std::max(0, order));
    if (s == 1 && !times_two) return proves_unimodular(backend, a, order, n, {}, seed, workers, progress);
    // Below 2^80, a r's sums stay within 128 bits: n 2^31 2^79 < 2^127.
    if (numerators.size() != n || s < 1 || mpz_sizeinbase(s.get_mpz_t(), 2) > 80) return false;
    if (times_two && mpz_even_p(s.get_mpz_t())) return false;
    // Modulo 2, a k = 0 for the kernel vector k; E2, the identity with column
    // j replaced by k / 2 (k_j = 1), divides det by 2 as E1 below divides it
    // by s, and where s is odd, E1 is invertible mod 2 with (E1^-1 k)_j =
    // k_j: so a E1 E2 is a E1 with its column j replaced by a E1 k / 2.
    const std::vector<std::uint8_t> k = times_two ? kernel_vector_mod_2(a, order) : std::vector<std::uint8_t>{};
    if (times_two && k.empty()) return false;

    // a v = s b: with u v_j = 1 mod s and r = u v mod s (balanced), a r = 0
    // mod s, and with E1 the identity whose column j is r / s, a E1 is an
    // integer matrix (a with column j replaced by a r / s) of determinant
    // det a * r_j / s = det a / s.
    mpz_class u = 1;
    const std::size_t j = unit_column(numerators, s, times_two, k, u);
    if (j == n) return false;
    std::vector<int128> r = balanced_multiples(numerators, u, s);
    if (s == 1) {  // E1 = I: a's own column j
        r.assign(n, 0);
        r[j] = 1;
    }
    std::vector<std::int64_t> column;
    if (!divided_column(a, n, r, s, column)) return false;
    if (times_two && !halved_column(a, n, k, j, column)) return false;
    return proves_unimodular(backend, a, order, j, column, seed, workers, progress);
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "modular/wide_int.hpp"
#include "p_adic/lifting.hpp"
#include "parallel/parallel.hpp"

namespace {

// The lattice of the residues u_1 .. u_c mod M has the rows (w_d, u_1 w_y, ...,
// u_c w_y) and M w_y e_j; its vectors are (d w_d, (d u_1 mod M) w_y, ...), and
// the weights w_d, w_y (powers of two) make a vector within the bounds on d
// and on the numerators about as long in every entry.
constexpr std::size_t MOST_COMPONENTS = 4;
constexpr std::size_t MOST_DIMENSION = MOST_COMPONENTS + 1;

// Each round reduces the basis truncated to this many bits, in machine
// words, and applies the transformation it found to the basis it was given,
// a few multiplications by a word: two residues of 54 000 bits (order 1000)
// took about 1 600 rounds, 38 ms, on the whole basis, where a reduction on
// the full entries would move a bit or two a step (Lehmer's idea for the
// Euclidean algorithm, in a few dimensions).
constexpr int ROUND_BITS = 50;
// The transformation's entries stay below this, so that it times the
// truncated basis (below 2^50) stays within an int128, and each entry fits
// the 32-bit unsigned long that GMP's word functions take on Windows.
constexpr std::int64_t TRANSFORMATION_LIMIT = std::int64_t{1} << 30;
// A row is followed only while it is this many bits above the error that
// truncation leaves in it (the sum of its transformation's entries).
constexpr int PRECISION_BITS = 16;
// The rounds of a phase (reduce_phase) run on the basis truncated to this
// many bits, and the whole basis takes one product a phase: two residues of
// 270 000 bits (order 5000) 0.22 s against 0.68 s round by round, four
// 1.22 s against 3.06 s (4 000 and 12 000 bits did about as well).
constexpr std::size_t PHASE_BITS = 8000;
// Lovász's condition, as usual.
constexpr double DELTA = 0.99;

using Basis = std::array<std::array<mpz_class, MOST_DIMENSION>, MOST_DIMENSION>;

struct Round {
    std::size_t m = 0;
    bool exact = false;  // nothing truncated: every row stays precise
    std::array<std::array<int128, MOST_DIMENSION>, MOST_DIMENSION> v{};          // t times the truncation
    std::array<std::array<std::int64_t, MOST_DIMENSION>, MOST_DIMENSION> t{};   // the transformation
    std::array<std::array<double, MOST_DIMENSION>, MOST_DIMENSION> mu{};
    std::array<double, MOST_DIMENSION> norms{};  // squared, of the Gram-Schmidt vectors
};

double as_double(int128 x) { return static_cast<double>(x); }

void gram_schmidt(Round& r) {
    // Each int128 converted once: the conversion, a library call, took about
    // a tenth of the reduction's time when done in the inner loop.
    std::array<std::array<double, MOST_DIMENSION>, MOST_DIMENSION> v{}, star{};
    for (std::size_t i = 0; i < r.m; ++i)
        for (std::size_t k = 0; k < r.m; ++k) v[i][k] = as_double(r.v[i][k]);
    for (std::size_t i = 0; i < r.m; ++i) {
        star[i] = v[i];
        for (std::size_t j = 0; j < i; ++j) {
            double dot = 0;
            for (std::size_t k = 0; k < r.m; ++k) dot += v[i][k] * star[j][k];
            r.mu[i][j] = r.norms[j] > 0 ? dot / r.norms[j] : 0;
            for (std::size_t k = 0; k < r.m; ++k) star[i][k] -= r.mu[i][j] * star[j][k];
        }
        double norm = 0;
        for (std::size_t k = 0; k < r.m; ++k) norm += star[i][k] * star[i][k];
        r.norms[i] = norm;
    }
}

// Row i still well above its truncation error.
bool precise(const Round& r, std::size_t i) {
    if (r.exact) return true;
    double error = 0, norm = 0;
    for (std::size_t j = 0; j < r.m; ++j) error += std::abs(static_cast<double>(r.t[i][j]));
    for (std::size_t k = 0; k < r.m; ++k) norm = std::max(norm, std::abs(as_double(r.v[i][k])));
    return norm >= std::ldexp(error * static_cast<double>(r.m), PRECISION_BITS);
}

// Row k -= q row j, in v and t; false (nothing changed) when t would
// leave its range.
bool subtract(Round& r, std::size_t k, std::size_t j, std::int64_t q) {
    for (std::size_t i = 0; i < r.m; ++i) {
        const int128 entry = int128{r.t[k][i]} - int128{q} * r.t[j][i];
        if (entry >= TRANSFORMATION_LIMIT || entry <= -TRANSFORMATION_LIMIT) return false;
    }
    for (std::size_t i = 0; i < r.m; ++i) {
        r.t[k][i] -= q * r.t[j][i];
        r.v[k][i] -= int128{q} * r.v[j][i];
    }
    return true;
}

// LLL on the truncated rows while they stay precise; false when it could
// do nothing.
bool reduce_truncated(Round& r) {
    for (std::size_t i = 0; i < r.m; ++i)
        if (!precise(r, i)) return false;
    bool moved = false;
    std::size_t k = 1;
    for (int iteration = 0; k < r.m && iteration < 200 * static_cast<int>(r.m); ++iteration) {
        gram_schmidt(r);
        bool reduced = false;
        for (std::size_t j = k; j-- > 0;) {
            const double q = std::nearbyint(r.mu[k][j]);
            if (q == 0) continue;
            if (std::abs(q) >= static_cast<double>(TRANSFORMATION_LIMIT)) return moved;
            if (!subtract(r, k, j, static_cast<std::int64_t>(q))) return moved;
            for (std::size_t i = 0; i < j; ++i) r.mu[k][i] -= q * r.mu[j][i];
            r.mu[k][j] -= q;
            moved = reduced = true;
        }
        if (reduced) {
            if (!precise(r, k)) return moved;
            gram_schmidt(r);
        }
        if (r.norms[k] < (DELTA - r.mu[k][k - 1] * r.mu[k][k - 1]) * r.norms[k - 1]) {
            std::swap(r.v[k], r.v[k - 1]);
            std::swap(r.t[k], r.t[k - 1]);
            moved = true;
            k = std::max<std::size_t>(k - 1, 1);
        } else {
            ++k;
        }
    }
    return moved;
}

std::size_t bits(const mpz_class& z) { return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); }

std::size_t largest_bits(const Basis& basis, std::size_t m) {
    std::size_t largest = 0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < m; ++k) largest = std::max(largest, bits(basis[i][k]));
    return largest;
}

// The round's reduction of x's top ROUND_BITS (x exact where `exact_input`,
// else each entry within 1), in r; false when it could not move.
bool round_of(const Basis& x, std::size_t m, bool exact_input, Round& r) {
    r = Round{};
    const std::size_t largest = largest_bits(x, m);
    const std::size_t shift = largest > ROUND_BITS ? largest - ROUND_BITS : 0;
    r.m = m;
    r.exact = exact_input && shift == 0;
    mpz_class truncated;
    for (std::size_t i = 0; i < m; ++i) {
        r.t[i][i] = 1;
        for (std::size_t k = 0; k < m; ++k) {
            mpz_tdiv_q_2exp(truncated.get_mpz_t(), x[i][k].get_mpz_t(), shift);
            // below 2^50, so exact in a double (where long has 32 bits too)
            r.v[i][k] = static_cast<int128>(static_cast<std::int64_t>(mpz_get_d(truncated.get_mpz_t())));
        }
    }
    return reduce_truncated(r);
}

// x := t x, for the round's transformation t (entries below 2^30).
void apply(const Round& r, Basis& x, std::size_t m) {
    Basis next;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < m; ++k) {
            for (std::size_t j = 0; j < m; ++j) {
                const std::int64_t q = r.t[i][j];
                if (q > 0) mpz_addmul_ui(next[i][k].get_mpz_t(), x[j][k].get_mpz_t(), static_cast<unsigned long>(q));
                if (q < 0) mpz_submul_ui(next[i][k].get_mpz_t(), x[j][k].get_mpz_t(), static_cast<unsigned long>(-q));
            }
        }
    x = std::move(next);
}

// x := t x, both m x m, its m^2 entries side by side on up to `workers`
// threads: at order 5000 (four components of 226 000 bits) these products
// are about half of the reduction's time.
void apply(const Basis& t, Basis& x, std::size_t m, std::size_t workers) {
    Basis next;
    run_in_parallel(m * m, workers, [&](std::size_t entry) {
        const std::size_t i = entry / m, k = entry % m;
        for (std::size_t j = 0; j < m; ++j)
            if (sgn(t[i][j]) != 0) mpz_addmul(next[i][k].get_mpz_t(), t[i][j].get_mpz_t(), x[j][k].get_mpz_t());
    });
    x = std::move(next);
}

// Every row of top, which is t times a basis each of whose entries was
// within 1 of its true value, this far above the error it carries (m times
// the largest |t_ij| bounds it).
bool rows_precise(const Basis& top, const Basis& t, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i) {
        std::size_t error_bits = 0, row_bits = 0;
        for (std::size_t j = 0; j < m; ++j) error_bits = std::max(error_bits, bits(t[i][j]));
        for (std::size_t k = 0; k < m; ++k) row_bits = std::max(row_bits, bits(top[i][k]));
        if (row_bits < error_bits + PRECISION_BITS + 4) return false;  // m <= 5 < 2^3: room for m
    }
    return true;
}

// One phase: the rounds run on the basis truncated to its top PHASE_BITS,
// while its rows stay precise, their transformations gathered into one,
// which is then applied to the whole basis: a round then costs operations on
// PHASE_BITS, not on the whole, and the whole takes one product a phase.
// Where the basis is no longer than that, or the truncation lets no round
// through, a round on the whole basis as it is. False when nothing moved.
bool reduce_phase(Basis& basis, std::size_t m, std::size_t workers) {
    const std::size_t largest = largest_bits(basis, m);
    Round r;
    if (largest > PHASE_BITS + ROUND_BITS) {
        Basis top;
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t k = 0; k < m; ++k)
                mpz_tdiv_q_2exp(top[i][k].get_mpz_t(), basis[i][k].get_mpz_t(), largest - PHASE_BITS);
        Basis t;
        for (std::size_t i = 0; i < m; ++i) t[i][i] = 1;
        bool moved = false;
        for (std::size_t round = 0; round < 8 * PHASE_BITS && round_of(top, m, false, r); ++round) {
            Basis next_top = top, next_t = t;
            apply(r, next_top, m);
            apply(r, next_t, m);
            if (!rows_precise(next_top, next_t, m)) break;
            top = std::move(next_top);
            t = std::move(next_t);
            moved = true;
        }
        if (moved) {
            apply(t, basis, m, workers);
            return true;
        }
    }
    if (!round_of(basis, m, true, r)) return false;
    apply(r, basis, m);
    return true;
}

// The squared Euclidean length of a row.
mpz_class squared_length(const std::array<mpz_class, MOST_DIMENSION>& row, std::size_t m) {
    mpz_class sum;
    for (std::size_t k = 0; k < m; ++k) mpz_addmul(sum.get_mpz_t(), row[k].get_mpz_t(), row[k].get_mpz_t());
    return sum;
}

// True when every vector of the lattice outside the line of rows[0] is
// longer than sqrt(bound): so when the Gram-Schmidt vectors of rows 1 ..
// m-1, in this order, each have a squared length above bound (a vector
// sum_i a_i rows[i] with a_k != 0 for some k >= 1, k the last such, is at
// least |a_k| times as long as the k-th of them). Their squared lengths are
// G_k / G_(k-1), G_k the leading principal minors of the Gram matrix, found
// exactly by fraction-free elimination.
bool others_longer_than(const Basis& rows, std::size_t m, const mpz_class& bound) {
    std::array<std::array<mpz_class, MOST_DIMENSION>, MOST_DIMENSION> gram;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            mpz_class dot;
            for (std::size_t k = 0; k < m; ++k) mpz_addmul(dot.get_mpz_t(), rows[i][k].get_mpz_t(), rows[j][k].get_mpz_t());
            gram[i][j] = gram[j][i] = dot;
        }
    // Bareiss: after step k, gram[k][k] is the leading minor G_(k+1).
    mpz_class previous = 1;  // G_k before step k
    for (std::size_t k = 0; k < m; ++k) {
        if (k > 0 && gram[k][k] <= bound * previous) return false;
        if (sgn(gram[k][k]) <= 0) return false;
        for (std::size_t i = k + 1; i < m; ++i)
            for (std::size_t j = k + 1; j < m; ++j) {
                gram[i][j] = gram[i][j] * gram[k][k] - gram[i][k] * gram[k][j];
                mpz_divexact(gram[i][j].get_mpz_t(), gram[i][j].get_mpz_t(), previous.get_mpz_t());
            }
        previous = gram[k][k];
    }
    return true;
}

}  // namespace

// The lattice holds (Delta w_d, c_1 w_y, ..., c_c w_y) for any Delta, c_j
// with c_j = Delta u_j mod M; within the bounds its squared length is at
// most (c + 1) 2^(2 max(numerator_bits, denominator_bits)). Once reduced, the
// shortest row r is put first: when all vectors off its line are longer than
// that, the vector is t r for some integer t (r, a row of a basis, is
// primitive), so that Delta = t d, d = |r_0| / w_d.
bool shared_denominator(std::span<const mpz_class> residues, const mpz_class& modulus, std::size_t numerator_bits,
                        std::size_t denominator_bits, std::size_t workers, mpz_class& d) {
    const std::size_t c = std::min(residues.size(), MOST_COMPONENTS);
    const std::size_t m = c + 1;
    if (c == 0 || modulus <= 1) return false;
    const std::size_t weight_d = numerator_bits > denominator_bits ? numerator_bits - denominator_bits : 0;
    const std::size_t weight_y = denominator_bits > numerator_bits ? denominator_bits - numerator_bits : 0;
    Basis basis;
    basis[0][0] = mpz_class(1) << weight_d;
    for (std::size_t j = 1; j < m; ++j) {
        mpz_mod(basis[0][j].get_mpz_t(), residues[j - 1].get_mpz_t(), modulus.get_mpz_t());
        basis[0][j] <<= weight_y;
        basis[j][j] = modulus << weight_y;
    }
    // Each phase or round moves the basis by some bits of its c log2 M of reduction, or stops.
    const std::size_t most_rounds = 8 * c * (bits(modulus) + weight_y) + 64;
    for (std::size_t round = 0; round < most_rounds && reduce_phase(basis, m, workers); ++round) {
    }
    std::size_t shortest = 0;
    std::vector<mpz_class> lengths(m);
    for (std::size_t i = 0; i < m; ++i) {
        lengths[i] = squared_length(basis[i], m);
        if (lengths[i] < lengths[shortest]) shortest = i;
    }
    std::swap(basis[0], basis[shortest]);
    const mpz_class bound = mpz_class(static_cast<unsigned long>(m))
                            << (2 * std::max(numerator_bits, denominator_bits));
    if (!others_longer_than(basis, m, bound)) return false;
    // With Delta != 0 a multiple of d, r_0 = 0 would leave no such vector:
    // the residues were not of such fractions.
    d = abs(basis[0][0]) >> weight_d;
    return d != 0 && d <= (mpz_class(1) << denominator_bits);
}

#include <cstdlib>
#include <cstring>
#include <utility>

#include "finite_field/finite_field.hpp"
#include "finite_field/blas/residue_doubles.hpp"  // FMA_AND_BOTH_VECTOR_WIDTHS: arithmetic only, no BLAS call
#include "modular/crt.hpp"

namespace {

// Four residues of one entry, modulo four primes, in the lanes of a vector
// (GCC's and Clang's vector types: one AVX2 register, or two SSE2 halves).
// The helpers that pass them are always inlined into their callers' clones,
// so no call passes one across the ABI that GCC warns of.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = double __attribute__((vector_size(32)));

// t mod p, loosely balanced: for an integer |t| < 2^52 and 2^20 < p <
// 2^26, t less p times t / p rounded (by adding and subtracting 1.5 * 2^52).
// The rounding of t * (1 / p) misses t / p by less than 2^32 * 2^-52, so
// |r| < p / 2 + p 2^-20 < p / 2 + 64: a residue that is 0 mod p is 0, and a
// product of two stays below 2^50. For a double, or for Lanes lane by lane.
template <typename T>
[[gnu::always_inline]] inline T reduce_loosely(const T& t, const T& p, const T& inverse) {
    constexpr double ROUNDER = 0x1.8p52;
    return t - ((t * inverse + ROUNDER) - ROUNDER) * p;  // q p exact: an integer below 2^52
}

// Row i becomes pivot * row i - a[i][k] * row k, reduced: two products
// below 2^50, their difference exact in a double.
FMA_AND_BOTH_VECTOR_WIDTHS void eliminate_below(double* a, std::size_t n, std::size_t k, double p, double inverse) {
    const double* const row_k = a + k * n;
    const double pivot = row_k[k];
    for (std::size_t i = k + 1; i < n; ++i) {
        double* const row_i = a + i * n;
        const double below = row_i[k];
        for (std::size_t j = k + 1; j < n; ++j)
            row_i[j] = reduce_loosely(pivot * row_i[j] - below * row_k[j], p, inverse);
    }
}

[[gnu::always_inline]] inline Lanes load(const double* at) {
    Lanes v;  // copied, not cast: loads that break no aliasing rule
    std::memcpy(&v, at, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(double* at, const Lanes& v) { std::memcpy(at, &v, sizeof v); }

[[gnu::always_inline]] inline bool nonzero_in_every_lane(const Lanes& v) {
    return v[0] != 0 && v[1] != 0 && v[2] != 0 && v[3] != 0;
}

// Row i becomes pivot * row i - a[i][k] * row k in every lane.
[[gnu::always_inline]] inline void eliminate_below_in_lanes(double* a, std::size_t n, std::size_t k, const Lanes& p,
                                                            const Lanes& inverse) {
    const double* const row_k = a + 4 * k * n;
    const Lanes pivot = load(row_k + 4 * k);
    for (std::size_t i = k + 1; i < n; ++i) {
        double* const row_i = a + 4 * i * n;
        const Lanes below = load(row_i + 4 * k);
        for (std::size_t j = k + 1; j < n; ++j) {
            const Lanes t = pivot * load(row_i + 4 * j) - below * load(row_k + 4 * j);
            store(row_i + 4 * j, reduce_loosely(t, p, inverse));
        }
    }
}

// Row k's pivot where it is nonzero in every lane (1); else the first row
// below that is, swapped in for all four lanes (-1); 0 where none is.
[[gnu::always_inline]] inline int pivot_in_every_lane(double* a, std::size_t n, std::size_t k) {
    if (nonzero_in_every_lane(load(a + 4 * (k * n + k)))) return 1;
    std::size_t r = k + 1;
    while (r < n && !nonzero_in_every_lane(load(a + 4 * (r * n + k)))) ++r;
    if (r == n) return 0;
    for (std::size_t j = k; j < n; ++j) {
        const Lanes t = load(a + 4 * (k * n + j));
        store(a + 4 * (k * n + j), load(a + 4 * (r * n + j)));
        store(a + 4 * (r * n + j), t);
    }
    return -1;
}

std::uint64_t in_range(double v, std::uint64_t p) {
    const auto r = static_cast<std::int64_t>(v) % static_cast<std::int64_t>(p);
    return static_cast<std::uint64_t>(r < 0 ? r + static_cast<std::int64_t>(p) : r);
}

}  // namespace

// Elimination without division, as the word-size kernel's (plain/det_mod_word.cpp):
// step k multiplies the n - 1 - k rows below by pivot_k, so det a is the last
// pivot over prod_{m=1}^{n-2} (pivot_0 ... pivot_{m-1}), one inverse a prime.
// In doubles, 4 an instruction on AVX2: at order 30 a few microseconds, where
// the blocked LU's recursion and its division per pivot take several times that.
std::uint32_t det_mod_fraction_free(double* a, std::int32_t order, std::uint32_t p) {
    const auto n = static_cast<std::size_t>(order);
    const double dp = p, inverse = 1 / dp;
    bool negate = false;
    std::uint64_t pivots = 1, divisor = 1;  // pivot_0 ... pivot_{k-1}; the product of those
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (a[k * n + k] == 0) {
            std::size_t r = k + 1;
            while (r < n && a[r * n + k] == 0) ++r;
            if (r == n) return 0;
            for (std::size_t j = k; j < n; ++j) std::swap(a[k * n + j], a[r * n + j]);
            negate = !negate;
        }
        if (k >= 1) divisor = divisor * pivots % p;
        pivots = pivots * in_range(a[k * n + k], p) % p;
        eliminate_below(a, n, k, dp, inverse);
    }
    const std::uint64_t det = in_range(a[n * n - 1], p) * inverse_mod(divisor, p) % p;
    return static_cast<std::uint32_t>(negate && det != 0 ? p - det : det);
}

std::uint32_t det_mod_fraction_free(Entries entries, std::int32_t order, std::uint32_t p, LargeVector<double>& work) {
    const double dp = p, inverse = 1 / dp;
    work.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) work[i] = reduce_loosely<double>(entries[i], dp, inverse);
    return det_mod_fraction_free(work.data(), order, p);
}

// As above in each lane, the pivots' products kept in lanes too. A pivot
// that is 0 modulo one prime is replaced by the same row for all four; where
// no row below serves all four, false, and the caller takes the primes one
// at a time (a random matrix of order 12: about once in 2^20 tasks).
FMA_AND_BOTH_VECTOR_WIDTHS bool det_mod_fraction_free_4(double* a, std::int32_t order, const std::uint32_t* primes,
                                                        std::uint32_t* dets) {
    const auto n = static_cast<std::size_t>(order);
    const Lanes p = {static_cast<double>(primes[0]), static_cast<double>(primes[1]), static_cast<double>(primes[2]),
                     static_cast<double>(primes[3])};
    const Lanes inverse = 1 / p;
    int sign = 1;
    Lanes pivots = {1, 1, 1, 1}, divisor = {1, 1, 1, 1};
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const int swap = pivot_in_every_lane(a, n, k);
        if (swap == 0) return false;
        sign *= swap;
        if (k >= 1) divisor = reduce_loosely(divisor * pivots, p, inverse);
        pivots = reduce_loosely(pivots * load(a + 4 * (k * n + k)), p, inverse);
        eliminate_below_in_lanes(a, n, k, p, inverse);
    }
    const Lanes last = load(a + 4 * (n * n - 1));
    for (std::size_t l = 0; l < 4; ++l) {
        const std::uint64_t p_l = primes[l];
        const std::uint64_t det = in_range(last[l], p_l) * inverse_mod(in_range(divisor[l], p_l), p_l) % p_l;
        dets[l] = static_cast<std::uint32_t>(sign < 0 && det != 0 ? p_l - det : det);
    }
    return true;
}

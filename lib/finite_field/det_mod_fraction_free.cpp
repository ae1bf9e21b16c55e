#include <cstdlib>
#include <utility>

#include "finite_field/finite_field.hpp"
#include "finite_field/blas/residue_doubles.hpp"  // FMA_AND_BOTH_VECTOR_WIDTHS: arithmetic only, no BLAS call
#include "modular/crt.hpp"

namespace {

// t mod p, loosely balanced: for an integer |t| < 2^52 and 2^20 < p <
// 2^26, t less p times t / p rounded (by adding and subtracting 1.5 * 2^52).
// The rounding of t * (1 / p) misses t / p by less than 2^32 * 2^-52, so
// |r| < p / 2 + p 2^-20 < p / 2 + 64: a residue that is 0 mod p is 0, and a
// product of two stays below 2^50.
inline double reduce_loosely(double t, double p, double inverse) {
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
    for (std::size_t i = 0; i < entries.size(); ++i) work[i] = reduce_loosely(entries[i], dp, inverse);
    return det_mod_fraction_free(work.data(), order, p);
}

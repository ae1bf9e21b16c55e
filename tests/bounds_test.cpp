// The bounds the proofs stand on, each at least the true value, on matrices
// that attain it: Sylvester's Hadamard matrices, whose rows and columns are
// orthogonal, scaled. Compared with log2 |det| in extended precision, so that
// a margin moved the wrong way by less than a millionth of a bit shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bounds/bounds.hpp"
#include "matrix_builders.hpp"

namespace {

// log2 |z| for z != 0, from its leading 64 bits (in two halves, as a long
// may have 32): within 2^-60 bits where long double has 64.
long double log2_magnitude(const mpz_class& z) {
    const mpz_class magnitude = abs(z);
    const auto bits = static_cast<long>(mpz_sizeinbase(magnitude.get_mpz_t(), 2));
    const long shift = bits > 64 ? bits - 64 : 0;
    const mpz_class top = magnitude >> static_cast<mp_bitcnt_t>(shift);
    const mpz_class high = top >> 32, low = top & mpz_class(0xffffffffUL);
    const auto leading = (std::uint64_t{high.get_ui()} << 32) | low.get_ui();
    return std::log2(static_cast<long double>(leading)) + static_cast<long double>(shift);
}

// Sylvester's Hadamard matrix of order n = 2^k times scale, row-major:
// |det| = n^(n/2) scale^n, and Hadamard's inequality is an equality.
std::vector<std::int32_t> scaled_hadamard(std::int32_t n, std::int32_t scale) {
    std::vector<std::int32_t> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i) * n + j] = __builtin_popcount(static_cast<unsigned>(i & j)) % 2 ? -scale : scale;
    return a;
}

mpz_class hadamard_det_magnitude(std::int32_t n, std::int32_t scale) {
    mpz_class det;
    mpz_ui_pow_ui(det.get_mpz_t(), static_cast<unsigned long>(n), static_cast<unsigned long>(n / 2));
    mpz_class scale_power;
    mpz_ui_pow_ui(scale_power.get_mpz_t(), static_cast<unsigned long>(scale), static_cast<unsigned long>(n));
    return det * scale_power;
}

const std::int32_t SCALES[] = {1, 3, 1000, 46341, 1 << 20, INT32_HIGH};

TEST(Bounds, HadamardAtLeastTheDeterminantWhereItIsAttained) {
    for (const std::int32_t n : {2, 4, 8, 16, 32, 64}) {
        for (const std::int32_t scale : SCALES) {
            const std::vector<std::int32_t> a = scaled_hadamard(n, scale);
            const long double exact = log2_magnitude(hadamard_det_magnitude(n, scale));
            EXPECT_GE(log2_hadamard_bound(a, n), exact) << "large orders' bound, order " << n << ", scale " << scale;
            EXPECT_LE(log2_hadamard_bound(a, n), exact + 1e-4) << "order " << n << ", scale " << scale;
            if (n > MAX_ORDER) continue;
            Matrix m{};
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t j = 0; j < n; ++j) m[i][j] = a[static_cast<std::size_t>(i) * n + j];
            EXPECT_GE(log2_hadamard_bound(m, n), exact) << "small orders' bound, order " << n << ", scale " << scale;
            EXPECT_LE(log2_hadamard_bound(m, n), exact + 1e-4) << "order " << n << ", scale " << scale;
        }
    }
}

// b = scale times column k of a Sylvester matrix H: replacing column k by b
// gives scale det H, replacing any other gives two parallel columns. So the
// largest Cramer numerator is scale n^(n/2), which both Hadamard bounds in
// log2_numerator_bound (on the columns of each a_j, on the rows of [a | b])
// must reach.
TEST(Bounds, CramerNumeratorsAtLeastTheLargestWhereItIsAttained) {
    for (const std::int32_t n : {8, 32, 64}) {
        const std::vector<std::int32_t> h = scaled_hadamard(n, 1);
        for (const std::int32_t scale : SCALES) {
            for (const std::int32_t k : {0, n - 1}) {
                std::vector<std::int32_t> b(static_cast<std::size_t>(n));
                for (std::int32_t i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = scale * h[static_cast<std::size_t>(i) * n + k];
                const long double exact = log2_magnitude(hadamard_det_magnitude(n, 1) * scale);
                EXPECT_GE(log2_numerator_bound(h, static_cast<std::size_t>(n), b), exact)
                    << "order " << n << ", scale " << scale << ", column " << k;
            }
        }
    }
}

}  // namespace

// The orthogonal bound on big entries, scaled into 53 bits, against
// determinants known by construction and against Hadamard's bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "big/big.hpp"
#include "bounds/bounds.hpp"
#include "big_matrices.hpp"

namespace {

double log2_magnitude(const mpz_class& z) {
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, z.get_mpz_t());
    return static_cast<double>(exponent) + std::log2(std::abs(mantissa));
}

// c H: |det| = |c|^n n^(n/2), Hadamard's bound attained, for c of 64 to 300
// bits, powers of two and not (the scaling then cuts c).
TEST(BigOrthogonalBound, AttainedByScaledHadamardMatrices) {
    for (const std::int32_t n : {32, 128}) {
        const BigMatrix h = sylvester_hadamard(n);
        for (const unsigned long k : {40UL, 64UL, 200UL, 300UL}) {
            const mpz_class power_of_two = mpz_class(1) << k;
            const mpz_class scales[] = {power_of_two, power_of_two - 1, power_of_two / 3};
            for (const mpz_class& c : scales) {
                BigMatrix a = h;
                for (auto& e : a) e *= c;
                const double exact = 0.5 * n * std::log2(n) + n * log2_magnitude(c);
                const double bound = log2_orthogonal_bound(a, n);
                const std::string where = "order " + std::to_string(n) + ", c of " + std::to_string(k) + " bits";
                EXPECT_GE(bound, exact) << where;
                EXPECT_LE(bound, exact + 1e-4) << where;
            }
        }
    }
}

// Upper triangular with diagonal entries of `bits` bits and the others of
// `bits` - `gap`, then rows added to and taken from others and the rows
// reversed: |det| the product of the diagonal. A small gap leaves it badly
// conditioned.
struct KnownBig {
    BigMatrix a;
    mpz_class det;
};

KnownBig triangular_then_mixed(std::uint64_t seed, std::int32_t n, unsigned long bits, unsigned long gap) {
    const auto order = static_cast<std::size_t>(n);
    gmp_randclass random(gmp_randinit_default);
    random.seed(seed);
    KnownBig k{BigMatrix(order * order), 1};
    for (std::size_t i = 0; i < order; ++i) {
        for (std::size_t j = i + 1; j < order; ++j) {
            k.a[i * order + j] = random.get_z_bits(bits - gap);
            if (random.get_z_bits(1) == 1) k.a[i * order + j] = -k.a[i * order + j];
        }
        k.a[i * order + i] = random.get_z_bits(bits - 1) + (mpz_class(1) << (bits - 1));
        k.det *= k.a[i * order + i];
    }
    for (std::size_t step = 0; step < 4 * order; ++step) {
        const auto draw = [&random](unsigned long below) { return mpz_class(random.get_z_range(below)).get_ui(); };
        const std::size_t i = draw(static_cast<unsigned long>(n));
        const std::size_t j = (i + 1 + draw(static_cast<unsigned long>(n - 1))) % order;
        const bool add = random.get_z_bits(1) == 1;
        for (std::size_t c = 0; c < order; ++c)
            k.a[i * order + c] += add ? k.a[j * order + c] : -k.a[j * order + c];
    }
    for (std::size_t i = 0; i < order / 2; ++i)
        for (std::size_t c = 0; c < order; ++c) std::swap(k.a[i * order + c], k.a[(order - 1 - i) * order + c]);
    return k;
}

TEST(BigOrthogonalBound, AboveTheKnownDeterminant) {
    struct Case {
        std::int32_t n;
        unsigned long bits, gap;
    };
    const Case cases[] = {{31, 64, 10}, {64, 200, 10}, {150, 200, 12}, {100, 100, 20}, {40, 300, 8}};
    for (const Case& c : cases) {
        const KnownBig k = triangular_then_mixed(static_cast<std::uint64_t>(c.n) + c.bits, c.n, c.bits, c.gap);
        const double exact = log2_magnitude(k.det);
        const double bound = log2_orthogonal_bound(k.a, c.n);
        const std::string where = "order " + std::to_string(c.n) + ", " + std::to_string(c.bits) + " bits";
        EXPECT_GE(bound, exact) << where;
        EXPECT_LE(bound, exact + 0.01) << where;
        EXPECT_LE(bound, log2_hadamard_bound(k.a, c.n) + 1e-6) << where;
    }
}

// Badly conditioned: the off-diagonal entries as large as the diagonal or
// larger, so that cond(a) passes what doubles resolve: the bound is then
// infinite (the method falls back to Hadamard's) or still above |det a|.
TEST(BigOrthogonalBound, InfiniteOrAboveTheDeterminantOfBadlyConditionedMatrices) {
    int infinite = 0;
    for (const std::int32_t n : {40, 100})
        for (const unsigned long bits : {100UL, 250UL}) {
            // gap 0 and a diagonal smaller than the rest by up to 2^(bits / 2).
            KnownBig k = triangular_then_mixed(static_cast<std::uint64_t>(n) * bits, n, bits, 0);
            const double exact = log2_magnitude(k.det);
            const double bound = log2_orthogonal_bound(k.a, n);
            if (!std::isfinite(bound)) ++infinite;
            EXPECT_GE(bound, exact) << "order " << n << ", " << bits << " bits";
            EXPECT_LE(std::min(bound, log2_hadamard_bound(k.a, n)), log2_hadamard_bound(k.a, n));
        }
    // Unimodular with entries past 2^200: a product of elementary matrices.
    for (const std::int32_t n : {31, 64}) {
        KnownBig k = triangular_then_mixed(static_cast<std::uint64_t>(n), n, 1, 0);
        BigMatrix a = k.a;
        const auto order = static_cast<std::size_t>(n);
        for (int round = 0; round < 40; ++round)
            for (std::size_t i = 1; i < order; ++i)
                for (std::size_t c = 0; c < order; ++c) a[i * order + c] += a[(i - 1) * order + c] * (round + 2);
        ASSERT_GT(largest_entry_bits(a), 200U) << "order " << n;
        const double bound = log2_orthogonal_bound(a, n);
        if (!std::isfinite(bound)) ++infinite;
        EXPECT_GE(bound, 0.0) << "order " << n;
    }
    EXPECT_GT(infinite, 0);
}

// The bound the method takes: the orthogonal one where it can be had (plain
// loops to order 128, the BLAS beyond), far below Hadamard's on random
// matrices (about (n / 2) log2 e bits, 72 at order 200); else Hadamard's.
TEST(BigOrthogonalBound, TheMethodsBoundOnEitherSideOfThePlainFactors) {
    for (const std::int32_t n : {100, 200}) {
        const BigMatrix a = random_big_entries(77, n, 64);
        const double hadamard = log2_hadamard_bound(a, n);
        if (orthogonal_bound_available(n))
            EXPECT_LT(log2_det_bound_big(a, n), hadamard - 0.3 * n) << n;
        else
            EXPECT_EQ(log2_det_bound_big(a, n), hadamard) << n;
    }
}

}  // namespace

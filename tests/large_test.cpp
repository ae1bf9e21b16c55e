// The determinant beyond the small orders: values known by construction, the
// algebra of row swaps, and each large-order method against the others and
// against the small orders' algorithms where both apply.
#include "bounds/bounds.hpp"
#include "methods/methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dense_matrices.hpp"
#include "parallel/parallel.hpp"

namespace {

const std::int32_t ORDERS[] = {31, 32, 47, 64, 100, 150};

TEST(Large, KnownByConstruction) {
    Rng rng(21);
    for (const std::int32_t n : ORDERS) {
        const auto small = known_dense(rng, n, -9, 9, 40 * n);
        EXPECT_EQ(determinant(small.m.entries, n), small.det) << "small entries, order " << n;
        const auto full = known_dense(rng, n, INT32_LOW, INT32_HIGH, 0);
        EXPECT_EQ(determinant(full.m.entries, n), full.det) << "full-range entries, order " << n;
        const auto wide = known_dense(rng, n, -(1 << 24), 1 << 24, 20 * n);
        EXPECT_EQ(determinant(wide.m.entries, n), wide.det) << "wide entries, order " << n;
    }
}

TEST(Large, RankDeficientIsZero) {
    Rng rng(22);
    for (const std::int32_t n : ORDERS) {
        EXPECT_EQ(determinant(rank_deficient_dense(rng, n, 9).entries, n), 0) << "order " << n;
        EXPECT_EQ(determinant(rank_deficient_dense(rng, n, INT32_HIGH).entries, n), 0) << "full range, order " << n;
    }
}

TEST(Large, RowSwapNegates) {
    Rng rng(23);
    for (const std::int32_t n : ORDERS) {
        const DenseMatrix m = random_dense(rng, n, INT32_LOW, INT32_HIGH);
        DenseMatrix swapped = m;
        const auto i = random_entry(rng, 0, n - 1);
        const auto j = (i + 1 + random_entry(rng, 0, n - 2)) % n;
        for (std::int32_t c = 0; c < n; ++c) std::swap(swapped.at(i, c), swapped.at(j, c));
        const mpz_class d = determinant(m.entries, n);
        EXPECT_NE(d, 0) << "order " << n;
        EXPECT_EQ(determinant(swapped.entries, n), -d) << "order " << n;
    }
}

// At the small orders' limit both paths apply to the same matrix and must agree.
TEST(Large, AgreesWithTheSmallOrdersAtTheirLimit) {
    Rng rng(24);
    for (const std::int32_t n : {5, 29, 30}) {
        for (const std::int32_t range : {9, INT32_HIGH}) {
            const DenseMatrix m = random_dense(rng, n, -range, range);
            Matrix fixed{};
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t j = 0; j < n; ++j) fixed[i][j] = m.entries[static_cast<std::size_t>(i * n + j)];
            const mpz_class expected = determinant(fixed, n);
            EXPECT_EQ(determinant(m.entries, n), expected) << "order " << n;
            EXPECT_EQ(det_multimodular_large(m.entries, n, log2_hadamard_bound(m.entries, n), 0, {},
                                             Backend::plain, 2, {}),
                      expected)
                << "word primes, order " << n;
            EXPECT_EQ(det_divisor_then_primes(m.entries, n, fastest_backend(), 2, {}), expected) << "divisor, order " << n;
        }
    }
}

TEST(Large, MethodsAgreeAndDoNotDependOnTheThreads) {
    Rng rng(25);
    for (const std::int32_t n : {31, 40, 64}) {
        const DenseMatrix m = random_dense(rng, n, INT32_LOW, INT32_HIGH);
        const mpz_class reference = det_multimodular_large(m.entries, n, log2_hadamard_bound(m.entries, n), 0, {},
                                                           Backend::plain, 1, {});
        for (const std::size_t workers : {1u, 3u})
            EXPECT_EQ(det_divisor_then_primes(m.entries, n, fastest_backend(), workers, {}), reference)
                << "order " << n << ", " << workers << " threads";
    }
}

TEST(Large, ReportsProgressUpToTheEnd) {
    Rng rng(26);
    const std::int32_t n = 64;
    const DenseMatrix m = random_dense(rng, n, INT32_LOW, INT32_HIGH);
    std::vector<double> reported;
    determinant(m.entries, n, [&](double done) { reported.push_back(done); });
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_GE(reported.front(), 0.0);
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
}

}  // namespace

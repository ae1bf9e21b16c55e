#include "determinant.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "matrix_builders.hpp"
#include "wrapping_cofactor.hpp"

namespace {

struct KnownCase {
    const char* name;
    std::int32_t n;
    Matrix m;
    const char* det;
};

TEST(Determinant, KnownValues) {
    const KnownCase cases[] = {
        {"empty matrix", 0, matrix_of({{5}}), "1"},
        {"order 1", 1, matrix_of({{-7}}), "-7"},
        {"order 2", 2, matrix_of({{1, 2}, {3, 4}}), "-2"},
        {"order 3", 3, matrix_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), "-3"},
        {"order 3 singular", 3, matrix_of({{2, 0, 1}, {1, 3, 2}, {1, 1, 1}}), "0"},
        {"order 4", 4, matrix_of({{1, 2, 3, 4}, {5, 6, 7, 8}, {2, 6, 4, 8}, {3, 1, 1, 2}}), "72"},
        {"zero first column", 3, matrix_of({{0, 1, 2}, {0, 3, 4}, {0, 5, 7}}), "0"},
        {"zero pivot needs a swap", 3, matrix_of({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}), "-1"},
        {"2^32, beyond 32 bits", 2, matrix_of({{65536, 0}, {0, 65536}}), "4294967296"},
        {"2^31, beyond 32 bits", 2, matrix_of({{65536, 0}, {0, 32768}}), "2147483648"},
        {"extremes of order 2", 2, matrix_of({{INT32_LOW, INT32_LOW}, {INT32_HIGH, INT32_LOW}}),
         "9223372034707292160"},
        // A Hadamard matrix with two rows swapped, times 2^31 - 1: the order-4
        // formula's sum passes -2^127.
        {"order 4 below -2^127", 4,
         matrix_of({{INT32_HIGH, INT32_HIGH, INT32_HIGH, INT32_HIGH},
                    {INT32_HIGH, -INT32_HIGH, INT32_HIGH, -INT32_HIGH},
                    {INT32_HIGH, -INT32_HIGH, -INT32_HIGH, INT32_HIGH},
                    {INT32_HIGH, INT32_HIGH, -INT32_HIGH, -INT32_HIGH}}),
         "-340282366287113163791981764315006894096"},
    };
    for (const auto& c : cases) EXPECT_EQ(determinant(c.m, c.n), mpz_class(c.det)) << c.name;
}

TEST(Determinant, KnownByConstructionUpToOrder30) {
    Rng rng(1);
    for (std::int32_t n = 1; n <= MAX_ORDER; ++n) {
        const auto small = triangular_then_row_additions(rng, n, -50, 50, 40 * n);
        EXPECT_EQ(determinant(small.m, n), small.det) << "small entries, order " << n;
        const auto wide = triangular_then_row_additions(rng, n, -(1 << 24), 1 << 24, 40 * n);
        EXPECT_EQ(determinant(wide.m, n), wide.det) << "wide entries, order " << n;
        // Full range: the row additions rarely fit, so mix by row order instead.
        const auto full = rows_shuffled(rng, triangular_then_row_additions(rng, n, INT32_LOW, INT32_HIGH, 0), n);
        EXPECT_EQ(determinant(full.m, n), full.det) << "full-range entries, order " << n;
    }
}

TEST(Determinant, RankDeficientIsZero) {
    Rng rng(2);
    for (std::int32_t n = 2; n <= MAX_ORDER; ++n)
        EXPECT_EQ(determinant(rank_deficient(rng, n), n), 0) << "order " << n;
}

TEST(Determinant, RowSwapNegates) {
    Rng rng(3);
    for (std::int32_t n = 2; n <= MAX_ORDER; ++n) {
        const Matrix m = random_matrix(rng, n, INT32_LOW, INT32_HIGH);
        Matrix swapped = m;
        const auto i = random_entry(rng, 0, n - 1);
        const auto j = (i + 1 + random_entry(rng, 0, n - 2)) % n;
        std::swap(swapped[i], swapped[j]);
        const mpz_class d = determinant(m, n);
        EXPECT_NE(d, 0) << "order " << n;  // a random full-range matrix is practically never singular
        EXPECT_EQ(determinant(swapped, n), -d) << "order " << n;
    }
}

TEST(Determinant, ReadsOnlyTheLeadingBlockAndWritesNothing) {
    Rng rng(4);
    for (std::int32_t n = 0; n <= MAX_ORDER; ++n) {
        const Matrix cluttered = random_matrix(rng, MAX_ORDER, INT32_LOW, INT32_HIGH);
        Matrix clean{};
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j) clean[i][j] = cluttered[i][j];
        const Matrix before = cluttered;
        EXPECT_EQ(determinant(cluttered, n), determinant(clean, n)) << "order " << n;
        EXPECT_EQ(cluttered, before) << "order " << n;
    }
}

std::uint32_t low_32_bits(const mpz_class& value) {
    mpz_class r;
    mpz_fdiv_r_2exp(r.get_mpz_t(), value.get_mpz_t(), 32);
    return static_cast<std::uint32_t>(r.get_ui());
}

TEST(Determinant, AgreesWithTheWrappingCofactorExpansionModulo2To32) {
    Rng rng(5);
    for (std::int32_t n = 1; n <= 8; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            const auto range = trial % 2 == 0 ? 9 : INT32_HIGH;
            const Matrix m = random_matrix(rng, n, -range, range);
            EXPECT_EQ(low_32_bits(determinant(m, n)), wrapping_cofactor(m, n)) << "order " << n;
        }
    }
}

}  // namespace

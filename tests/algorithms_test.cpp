// Each determinant algorithm against the others and against values known by
// construction, on both sides of the dispatcher's thresholds.
#include "small/small.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bounds/bounds.hpp"
#include "matrix_builders.hpp"
#include "modular/word_primes.hpp"

namespace {

// Every algorithm that accepts (m, n) must give `expected`.
void expect_all_algorithms(const Matrix& m, std::int32_t n, const mpz_class& expected, const char* what) {
    const double bound = log2_hadamard_bound(m, n);
    EXPECT_EQ(det_bareiss_gmp(m, n), expected) << what << ", gmp, order " << n;
    EXPECT_EQ(det_multimodular(m, n, bound), expected) << what << ", multimodular, order " << n;
    if (n <= 4) {
        EXPECT_EQ(det_cofactor(m, n), expected) << what << ", cofactor, order " << n;
    }
    if (bound <= BAREISS_WORD_MAX_BITS) {
        EXPECT_EQ(det_bareiss_word(m, n), expected) << what << ", word, order " << n;
    }
}

// Sylvester's Hadamard matrix of order 2^k, every entry times `scale`; its
// determinant, n^(n/2) * scale^n with n = 2^k, attains Hadamard's bound.
KnownMatrix scaled_hadamard(std::int32_t n, std::int32_t scale) {
    KnownMatrix k{Matrix{}, 0};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) k.m[i][j] = __builtin_popcount(i & j) % 2 ? -scale : scale;
    mpz_class magnitude;
    mpz_ui_pow_ui(magnitude.get_mpz_t(), static_cast<unsigned long>(n), static_cast<unsigned long>(n / 2));
    mpz_class scale_power;
    mpz_pow_ui(scale_power.get_mpz_t(), mpz_class(scale).get_mpz_t(), static_cast<unsigned long>(n));
    // Each doubling [[H, H], [H, -H]] multiplies the determinant by (-2)^(half order)
    // and squares it, so the sign is negative only for order 2.
    k.det = (n == 2 ? -1 : 1) * magnitude * scale_power;
    return k;
}

TEST(Algorithms, AgreeOnRandomMatricesOfEveryOrderAndSize) {
    Rng rng(11);
    const std::int32_t ranges[] = {1, 9, 1000, 1 << 20, INT32_HIGH};
    for (std::int32_t n = 1; n <= MAX_ORDER; ++n) {
        for (const auto range : ranges) {
            const Matrix m = random_matrix(rng, n, -range, range);
            expect_all_algorithms(m, n, det_bareiss_gmp(m, n), "random");
        }
    }
}

TEST(Algorithms, AgreeAroundTheWordSizeBound) {
    // For each order, entry ranges that put Hadamard's bound just below and
    // just above the limit of the machine-word elimination.
    Rng rng(12);
    int below = 0;
    int above = 0;
    for (std::int32_t n = 5; n <= 14; ++n) {
        for (int trial = 0; trial < 200; ++trial) {
            const double bits_per_row = (BAREISS_WORD_MAX_BITS + (trial % 2 ? 1.5 : -1.5)) / n;
            const auto range = static_cast<std::int32_t>(std::exp2(bits_per_row) / std::sqrt(n / 3.0));
            if (range < 1) continue;
            const Matrix m = random_matrix(rng, n, -range, range);
            (log2_hadamard_bound(m, n) <= BAREISS_WORD_MAX_BITS ? below : above) += 1;
            expect_all_algorithms(m, n, det_bareiss_gmp(m, n), "near the bound");
        }
    }
    EXPECT_GT(below, 100);
    EXPECT_GT(above, 100);
}

TEST(Algorithms, KnownByConstruction) {
    Rng rng(13);
    for (std::int32_t n = 1; n <= MAX_ORDER; ++n) {
        const auto small = triangular_then_row_additions(rng, n, -20, 20, 30 * n);
        expect_all_algorithms(small.m, n, small.det, "triangular, small");
        const auto full = rows_shuffled(rng, triangular_then_row_additions(rng, n, INT32_LOW, INT32_HIGH, 0), n);
        expect_all_algorithms(full.m, n, full.det, "triangular, full range");
        if (n >= 2) expect_all_algorithms(rank_deficient(rng, n), n, 0, "rank deficient");
    }
}

TEST(Algorithms, Extremes) {
    for (std::int32_t n = 1; n <= MAX_ORDER; ++n) {
        Matrix lowest{};
        for (std::int32_t i = 0; i < n; ++i) lowest[i].fill(INT32_LOW);
        expect_all_algorithms(lowest, n, n == 1 ? mpz_class(INT32_LOW) : mpz_class(0), "all -2^31");

        // Rows that are multiples of one full-range row.
        Matrix multiples{};
        for (std::int32_t j = 0; j < n; ++j) multiples[0][j] = j % 2 ? INT32_HIGH : INT32_LOW + 1 + j;
        for (std::int32_t i = 1; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j) multiples[i][j] = i % 2 ? -multiples[0][j] : multiples[0][j];
        expect_all_algorithms(multiples, n, n == 1 ? mpz_class(multiples[0][0]) : mpz_class(0), "multiples of a row");
    }
    const struct {
        std::int32_t n;
        std::int32_t scale;
    } hadamards[] = {{2, INT32_HIGH}, {4, INT32_HIGH}, {4, -INT32_HIGH}, {8, 75}, {8, 76},
                     // Bounds of 62.1, 63.0, 63.9 and 64.1 bits: past the word elimination's limit.
                     {8, 77}, {8, 83}, {8, 90}, {8, 91}, {16, INT32_HIGH}};
    for (const auto& h : hadamards) {
        const auto k = scaled_hadamard(h.n, h.scale);
        expect_all_algorithms(k.m, h.n, k.det, "scaled Hadamard matrix");
        EXPECT_EQ(determinant(k.m, h.n), k.det) << "scaled Hadamard matrix, order " << h.n << ", scale " << h.scale;
    }
    EXPECT_LE(log2_hadamard_bound(scaled_hadamard(8, 75).m, 8), BAREISS_WORD_MAX_BITS)
        << "the word elimination is tried at its very bound";
}

TEST(Algorithms, WordPrimesAreDistinctPrimesWithTheirConstants) {
    mpz_class product = 1;
    for (const WordPrime& q : WORD_PRIMES) {
        const mpz_class p = mpz_of_u64(q.p);
        EXPECT_GT(mpz_probab_prime_p(p.get_mpz_t(), 40), 0) << q.p;
        EXPECT_GE(std::log2(static_cast<double>(q.p)), WORD_PRIME_BITS);
        EXPECT_LT(q.p, std::uint64_t{1} << 62);
        const mpz_class r = mpz_class(1) << 64;
        EXPECT_EQ((mpz_of_u64(q.minus_inverse) * p + 1) % r, 0) << q.p;
        EXPECT_EQ(mpz_of_u64(q.r_squared), (r * r) % p) << q.p;
        EXPECT_EQ((mpz_of_u64(q.crt_coefficient) * product) % p, 1) << q.p;
        EXPECT_NE(product % p, 0) << "repeated prime " << q.p;
        product *= p;
    }
    // Enough primes for the largest determinant: twice Hadamard's bound for
    // 30 x 30 entries of magnitude 2^31.
    Matrix extreme{};
    for (auto& row : extreme) row.fill(INT32_LOW);
    EXPECT_GT(mpz_sizeinbase(product.get_mpz_t(), 2) - 1, log2_hadamard_bound(extreme, MAX_ORDER) + 1);
}

}  // namespace

// The orthogonalised Hadamard bound against determinants known by
// construction, against the exact determinant, and against Hadamard's own
// bound, at orders beyond the fixed storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "bounds/bounds.hpp"
#include "matrix_builders.hpp"
#include "structured_matrices.hpp"

namespace {

using Flat = std::vector<std::int32_t>;

struct KnownFlat {
    Flat a;
    mpz_class det;
};

double log2_magnitude(const mpz_class& z) {
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, z.get_mpz_t());
    return static_cast<double>(exponent) + std::log2(std::abs(mantissa));
}

double bound_of(const Flat& a, std::int32_t n) { return log2_orthogonal_bound(a, n); }
double pivoted_bound_of(const Flat& a, std::int32_t n) { return log2_pivoted_orthogonal_bound(a, n); }

Flat random_flat(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high) {
    Flat a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto& entry : a) entry = random_entry(rng, low, high);
    return a;
}

// Upper triangular, the diagonal entries of magnitude diagonal / 2 to
// diagonal and random sign, the others in [-off_diagonal, off_diagonal]; then
// `additions` operations "row i += row j" or "row i -= row j" (i != j), each
// kept only when every entry stays within the 32-bit range; then the rows and
// the columns permuted at random. Only the sign of the determinant moves. A
// diagonal well above sqrt(n) times the other entries keeps the matrix well
// conditioned (a random triangular matrix is not).
KnownFlat triangular_then_mixed(Rng& rng, std::int32_t n, std::int32_t diagonal, std::int32_t off_diagonal,
                                int additions) {
    const auto order = static_cast<std::size_t>(n);
    KnownFlat k{Flat(order * order), 1};
    for (std::size_t i = 0; i < order; ++i) {
        for (std::size_t j = i + 1; j < order; ++j) k.a[i * order + j] = random_entry(rng, -off_diagonal, off_diagonal);
        k.a[i * order + i] = random_entry(rng, diagonal - diagonal / 2, diagonal) * (rng() & 1 ? 1 : -1);
        k.det *= k.a[i * order + i];
    }
    std::vector<std::int64_t> row(order);
    for (int addition = 0; addition < additions; ++addition) {
        const auto i = static_cast<std::size_t>(random_entry(rng, 0, n - 1));
        auto j = static_cast<std::size_t>(random_entry(rng, 0, n - 2));
        if (j >= i) ++j;
        const std::int64_t sign = rng() & 1 ? 1 : -1;
        bool fits = true;
        for (std::size_t c = 0; c < order && fits; ++c) {
            row[c] = k.a[i * order + c] + sign * k.a[j * order + c];
            fits = row[c] >= INT32_LOW && row[c] <= INT32_HIGH;
        }
        if (fits)
            for (std::size_t c = 0; c < order; ++c) k.a[i * order + c] = static_cast<std::int32_t>(row[c]);
    }
    std::vector<std::size_t> rows(order), columns(order);
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(columns.begin(), columns.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::shuffle(columns.begin(), columns.end(), rng);
    Flat mixed(order * order);
    for (std::size_t i = 0; i < order; ++i)
        for (std::size_t j = 0; j < order; ++j) mixed[i * order + j] = k.a[rows[i] * order + columns[j]];
    k.a = mixed;
    return k;
}

// Sylvester's Hadamard matrix of order n = 2^k times `scale`: |det| is
// n^(n/2) scale^n, Hadamard's bound attained.
Flat scaled_hadamard(std::int32_t n, std::int32_t scale) {
    Flat a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i * n + j)] = __builtin_popcount(i & j) % 2 ? -scale : scale;
    return a;
}

TEST(OrthogonalBound, AboveTheKnownDeterminant) {
    struct Case {
        std::int32_t n, diagonal, off_diagonal;
    };
    const Case cases[] = {
        {31, 9, 1},          {31, 1 << 30, 1 << 25}, {64, 100, 9},  {64, 1 << 30, 1 << 26}, {150, 1000, 50},
        {200, 200, 9},       {200, 1 << 30, 1 << 26}, {400, 1000, 20}, {400, 1 << 30, 1 << 25},
    };
    Rng rng(41);
    for (const auto& c : cases) {
        const KnownFlat k = triangular_then_mixed(rng, c.n, c.diagonal, c.off_diagonal, 4 * c.n);
        const double exact = log2_magnitude(k.det);
        const double bound = bound_of(k.a, c.n);
        const double hadamard = log2_hadamard_bound(k.a, c.n);
        EXPECT_GE(bound, exact) << "order " << c.n << ", diagonal " << c.diagonal;
        EXPECT_LE(bound, exact + 0.01) << "order " << c.n << ", diagonal " << c.diagonal;
        EXPECT_LE(bound, hadamard + 1e-6) << "order " << c.n << ", diagonal " << c.diagonal;
    }
}

TEST(OrthogonalBound, AttainedByScaledHadamardMatrices) {
    const std::int32_t scales[] = {1, 3, 1 << 20, INT32_HIGH};
    for (const std::int32_t n : {32, 64, 128}) {
        for (const auto scale : scales) {
            const double exact = 0.5 * n * std::log2(n) + n * std::log2(scale);
            const double bound = bound_of(scaled_hadamard(n, scale), n);
            EXPECT_GE(bound, exact) << "order " << n << ", scale " << scale;
            EXPECT_LE(bound, exact + 1e-4) << "order " << n << ", scale " << scale;
        }
    }
}

TEST(OrthogonalBound, WithinAHundredthOfABitOnRandomMatrices) {
    struct Case {
        std::int32_t n, range;
    };
    const Case cases[] = {{31, INT32_HIGH}, {40, 9}, {64, INT32_HIGH}, {100, 9}, {100, INT32_HIGH}, {150, 1}};
    Rng rng(42);
    for (const auto& c : cases) {
        const Flat a = random_flat(rng, c.n, -c.range, c.range);
        const double exact = log2_magnitude(determinant(a, c.n));
        const double bound = bound_of(a, c.n);
        EXPECT_GE(bound, exact) << "order " << c.n << ", range " << c.range;
        EXPECT_LE(bound, exact + 0.01) << "order " << c.n << ", range " << c.range;
        EXPECT_LE(bound, log2_hadamard_bound(a, c.n) + 1e-6) << "order " << c.n << ", range " << c.range;
    }
}

TEST(OrthogonalBound, AboveTheDeterminantAtTheSmallOrders) {
    Rng rng(45);
    int finite = 0;
    for (std::int32_t n = 1; n <= MAX_ORDER; ++n) {
        for (const std::int32_t range : {1, 9, INT32_HIGH}) {
            const Flat a = random_flat(rng, n, -range, range);
            const mpz_class det = determinant(a, n);
            if (det == 0) continue;  // any bound holds; +infinity is usual
            const double bound = bound_of(a, n);
            EXPECT_GE(bound, log2_magnitude(det)) << "order " << n << ", range " << range;
            if (std::isfinite(bound)) {
                ++finite;
                EXPECT_LE(bound, log2_magnitude(det) + 0.01) << "order " << n << ", range " << range;
            }
        }
    }
    EXPECT_GT(finite, 80);
}

// The bound on det a_j, a with column j replaced by b, for Cramer's rule:
// the same as on a_j written out (transposed: the bound on a_j takes its
// columns), and on a random matrix within a hundredth of a bit of log2 |det
// a_j|, even with b as small against a's columns as the lifting's (entries up
// to 2^10 against 2^31: a_j's rows would be ill-conditioned by the scales
// alone). The same on a unimodular matrix, through the pivoted factor.
TEST(OrthogonalBound, OfAColumnReplacedIsOfThatMatrix) {
    Rng rng(48);
    const std::int32_t n = 50;
    const auto order = static_cast<std::size_t>(n);
    const Flat random = random_flat(rng, n, INT32_LOW, INT32_HIGH);
    const Flat unimodular = dense_from_diagonal(rng, std::vector<std::int32_t>(order, 1)).m.entries;
    for (const std::int32_t b_range : {1024, 1 << 20}) {
        Flat b(order), c(order);
        for (auto& entry : b) entry = random_entry(rng, -b_range, b_range);
        for (auto& entry : c) entry = random_entry(rng, -b_range, b_range);
        for (const Flat* a : {&random, &unimodular}) {
            for (const std::size_t j : {std::size_t{0}, std::size_t{17}, order - 1}) {
                // Column j by b; and with it column k by c, k before j or after it.
                const std::size_t k = (j + 29) % order;
                for (const bool two : {false, true}) {
                    Flat replaced_transposed(order * order);
                    for (std::size_t i = 0; i < order; ++i)
                        for (std::size_t l = 0; l < order; ++l)
                            replaced_transposed[l * order + i] =
                                l == j ? b[i] : two && l == k ? c[i] : (*a)[i * order + l];
                    const ReplacedColumn both[] = {{j, b}, {k, c}};
                    const double bound = two ? log2_pivoted_orthogonal_bound(*a, n, both)
                                             : log2_pivoted_orthogonal_bound(*a, n, j, b);
                    const std::string where = "column " + std::to_string(j) + (two ? " and " + std::to_string(k) : "");
                    EXPECT_EQ(bound, pivoted_bound_of(replaced_transposed, n)) << where;
                    if (a == &unimodular) continue;
                    const double exact = log2_magnitude(determinant(replaced_transposed, n));
                    EXPECT_GE(bound, exact) << where << ", b up to " << b_range;
                    EXPECT_LE(bound, exact + 0.01) << where << ", b up to " << b_range;
                    EXPECT_EQ(bound, log2_orthogonal_bound(replaced_transposed, n)) << where;
                }
            }
        }
    }
}

// Rows made almost multiples of others by adding to them `factor` times
// another row (or half or a quarter of it, where the entries would leave 32
// bits), which keeps the determinant: from 2^23 on, past the point
// where the plain factor's pivots sink into the rounding (the plain bound
// may then be infinite), so that the pivoted factor runs, and the rows nearly
// dependent are its trailing columns with their projections. Both bounds
// must hold, and the pivoted one still be far below Hadamard's.
TEST(OrthogonalBound, AboveTheDeterminantOfBadlyConditionedMatrices) {
    Rng rng(43);
    struct Case {
        std::int32_t factor;
        int rows;  // made nearly dependent
    };
    const Case cases[] = {{1000, 1}, {1 << 16, 1}, {1 << 23, 1}, {1 << 23, 3}, {1 << 24, 2}};
    for (const auto& c : cases) {
        const std::int32_t n = 60;
        KnownFlat k = triangular_then_mixed(rng, n, 200, 9, 2 * n);
        const auto order = static_cast<std::size_t>(n);
        for (int r = 0; r < c.rows; ++r) {
            std::int32_t* target = &k.a[static_cast<std::size_t>(3 + 5 * r) * order];
            const std::int32_t* source = &k.a[static_cast<std::size_t>(17 + 5 * r) * order];
            // The factor halved until the row stays within 32 bits.
            std::int64_t factor = c.factor;
            const auto fits = [&] {
                for (std::size_t col = 0; col < order; ++col)
                    if (std::abs(target[col] + factor * source[col]) > INT32_HIGH) return false;
                return true;
            };
            while (!fits()) factor /= 2;
            ASSERT_GE(factor, c.factor / 4) << "factor " << c.factor << ", rows " << c.rows;
            for (std::size_t col = 0; col < order; ++col)
                target[col] = static_cast<std::int32_t>(target[col] + factor * source[col]);
        }
        const double exact = log2_magnitude(k.det);
        const double plain = bound_of(k.a, n);
        EXPECT_GE(plain, exact) << "factor " << c.factor << ", rows " << c.rows;
        if (c.factor == 1000) {
            EXPECT_TRUE(std::isfinite(plain));
        }
        const double bound = pivoted_bound_of(k.a, n);
        EXPECT_GE(bound, exact) << "factor " << c.factor << ", rows " << c.rows;
        if (pivoted_orthogonal_bound_available(n)) {
            EXPECT_LT(bound, log2_hadamard_bound(k.a, n) - 10 * c.rows) << "factor " << c.factor << ", rows " << c.rows;
        }
    }
}

// A small determinant under entries near 2^31: a unimodular matrix from
// elementary operations (and its first rows swapped, which must not move the
// bound), so ill-conditioned that the plain factor's pivots sink into the
// rounding. The pivoted factor takes off more than a sixth of Hadamard's
// bound there (0.813 to 0.818 of it at orders 64 and 150; leaving the
// trailing columns unprojected gives 0.86, a factor that is not of M 0.83).
TEST(OrthogonalBound, FarBelowHadamardOnUnimodularMatrices) {
    Rng rng(47);
    for (const std::int32_t n : {64, 150}) {
        if (!pivoted_orthogonal_bound_available(n)) continue;  // no pivoted factor in this BLAS
        const StructuredMatrix s = dense_from_diagonal(rng, std::vector<std::int32_t>(static_cast<std::size_t>(n), 1));
        Flat swapped = s.m.entries;
        std::swap_ranges(swapped.begin(), swapped.begin() + n, swapped.begin() + n);
        std::swap_ranges(swapped.begin(), swapped.begin() + n, swapped.begin() + 2 * n);
        const double hadamard = log2_hadamard_bound(s.m.entries, n);
        const double bound = pivoted_bound_of(s.m.entries, n);
        EXPECT_GE(bound, 0) << "order " << n;
        EXPECT_LT(bound, 0.825 * hadamard) << "order " << n;
        EXPECT_NEAR(pivoted_bound_of(swapped, n), bound, 1) << "order " << n;
    }
}

// Singular matrices, where any bound holds: the plain bound says it cannot be
// formed; the pivoted one takes Hadamard's term for each column that cannot
// be orthogonalised, so it is never above Hadamard's bound, and, with the
// dependent column pivoted last, the others orthogonalised, it is well below
// it where a has random rows (some (n / 2) log2 e = 58 bits at order 80).
TEST(OrthogonalBound, InfiniteOrAtMostHadamardsOnSingularMatrices) {
    Rng rng(44);
    const std::int32_t n = 80;
    const auto order = static_cast<std::size_t>(n);
    Flat zero_row = random_flat(rng, n, INT32_LOW, INT32_HIGH);
    std::fill_n(zero_row.begin() + 5 * n, n, 0);
    Flat repeated_row = random_flat(rng, n, INT32_LOW, INT32_HIGH);
    std::copy_n(repeated_row.begin() + 7 * n, n, repeated_row.begin() + 60 * n);
    Flat combination = random_flat(rng, n, -1000, 1000);
    for (std::size_t c = 0; c < order; ++c)
        combination[40 * order + c] = 7 * combination[2 * order + c] - 9 * combination[79 * order + c];
    Flat all_zero(order * order, 0);
    const Flat* cases[] = {&zero_row, &repeated_row, &combination, &all_zero};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bound_of(*cases[i], n), std::numeric_limits<double>::infinity()) << "case " << i;
        if (!pivoted_orthogonal_bound_available(n)) continue;
        const double bound = pivoted_bound_of(*cases[i], n);
        EXPECT_TRUE(std::isfinite(bound)) << "case " << i;
        EXPECT_LE(bound, log2_hadamard_bound(*cases[i], n) + 1e-6) << "case " << i;
        if (cases[i] != &all_zero) {
            EXPECT_LT(bound, log2_hadamard_bound(*cases[i], n) - 30) << "case " << i;
        }
    }
}

// Singular matrices whose Gram matrix still factors, its last pivot made of
// rounding noise alone: rank n - 1, with one row a small combination of two
// others, or a copy of one, at every range of entries. The plain bound must
// say it cannot be formed, not give a number from the noise. Then the same
// made nearly singular, one entry of that row moved by 1 towards zero, the
// determinant exact: a number from the noise would fall below it, and the
// pivoted bound must not.
TEST(OrthogonalBound, InfiniteOrAboveTheDeterminantWhereAPivotIsRoundingNoise) {
    Rng rng(46);
    for (const std::int32_t n : {31, 47, 64, 100}) {
        for (const std::int32_t range : {1, 9, 1000, 1 << 20, INT32_HIGH}) {
            for (int trial = 0; trial < 3; ++trial) {
                const auto order = static_cast<std::size_t>(n);
                Flat a = random_flat(rng, n, -range, range);
                const auto target = static_cast<std::size_t>(random_entry(rng, 0, n - 1));
                const auto s = (target + 1) % order, t = (target + 2) % order;
                const std::int32_t x = range <= (1 << 20) ? random_entry(rng, 1, 3) : 1;
                const std::int32_t y = range <= (1 << 20) ? random_entry(rng, -3, 3) : 0;
                for (std::size_t c = 0; c < order; ++c)
                    a[target * order + c] = x * a[s * order + c] + y * a[t * order + c];
                EXPECT_EQ(bound_of(a, n), std::numeric_limits<double>::infinity())
                    << "order " << n << ", range " << range << ", trial " << trial;
                std::int32_t& moved = a[target * order + static_cast<std::size_t>(random_entry(rng, 0, n - 1))];
                moved += moved > 0 ? -1 : 1;
                const mpz_class det = determinant(a, n);
                if (det == 0) continue;
                EXPECT_GE(pivoted_bound_of(a, n), log2_magnitude(det))
                    << "order " << n << ", range " << range << ", trial " << trial;
            }
        }
    }
}

}  // namespace

namespace {

std::vector<double> doubles_of(const Flat& a) { return {a.begin(), a.end()}; }

// Entries known within e of m: the bound covers m + E for every |E| <= e,
// here the extreme (m / 255) 255.5 = m + H / 2 for m = 255 H, |det| = 255.5^n
// n^(n/2); without E's term the bound is that of 255 H, n log2(255.5 / 255)
// (0.18 bits at order 64) short. With e = 0 it is the 32-bit bound exactly.
TEST(OrthogonalBound, CoversEveryMatrixWithinTheEntryError) {
    for (const std::int32_t n : {32, 64}) {
        const Flat m = scaled_hadamard(n, 255);
        const double exact = 0.5 * n * std::log2(n) + n * std::log2(255.5);
        const double bound = log2_orthogonal_bound(doubles_of(m), n, 0.5);
        EXPECT_GE(bound, exact) << "order " << n;
        EXPECT_LE(bound, exact + 0.5) << "order " << n;
        EXPECT_EQ(log2_orthogonal_bound(doubles_of(m), n, 0), bound_of(m, n)) << "order " << n;
    }
    Rng rng(49);
    const Flat a = random_flat(rng, 100, INT32_LOW, INT32_HIGH);
    EXPECT_EQ(log2_orthogonal_bound(doubles_of(a), 100, 0), bound_of(a, 100));
    // Not integers below 2^53: no bound.
    for (const double bad : {0.5, 0x1p53}) {
        std::vector<double> d = doubles_of(a);
        d[57] = bad;
        EXPECT_EQ(log2_orthogonal_bound(d, 100, 0), std::numeric_limits<double>::infinity()) << bad;
    }
}

}  // namespace

// The determinant beyond the small orders: values known by construction, the
// algebra of row swaps, and each large-order method against the others and
// against the small orders' algorithms where both apply.
#include "large/large_algorithms.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dense_matrices.hpp"
#include "large/parallel.hpp"
#include "modular/primes.hpp"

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
                                             word_prime_kernel(), 2, {}),
                      expected)
                << "word primes, order " << n;
            EXPECT_EQ(det_divisor_then_primes(m.entries, n, 2, {}), expected) << "divisor, order " << n;
        }
    }
}

TEST(Large, MethodsAgreeAndDoNotDependOnTheThreads) {
    Rng rng(25);
    for (const std::int32_t n : {31, 40, 64}) {
        const DenseMatrix m = random_dense(rng, n, INT32_LOW, INT32_HIGH);
        const mpz_class reference = det_multimodular_large(m.entries, n, log2_hadamard_bound(m.entries, n), 0, {},
                                                           word_prime_kernel(), 1, {});
        for (const std::size_t workers : {1u, 3u})
            EXPECT_EQ(det_divisor_then_primes(m.entries, n, workers, {}), reference)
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

// Primes below 2^12, their residues from the exact determinant: small
// enough that a 2 x 2 matrix can hold a value at any point between their
// products, which the stopping rule must pass by the sign bit.
constexpr std::uint64_t SMALL_PRIME_LIMIT = 1 << 12;

PrimeKernel exact_small_primes() {
    return {SMALL_PRIME_LIMIT,
            [](Entries a, std::int32_t n, std::uint64_t p) -> std::uint64_t {
                return mpz_fdiv_ui(determinant(a, n).get_mpz_t(), static_cast<unsigned long>(p));
            },
            nullptr};
}

// [[A, -B], [1, C]] with A = 2^31 - 1, C = det / A and B = det - A C: its
// determinant is det, for |det| < 2^61.
std::vector<std::int32_t> with_determinant(std::int64_t det) {
    const std::int64_t a = INT32_HIGH, c = det / a, b = det - a * c;
    return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(-b), 1, static_cast<std::int32_t>(c)};
}

struct QuotientCase {
    const char* what;
    std::int64_t quotient;
    std::int64_t divisor;  // 0: none known
    std::vector<Residue> known;
};

// A quotient q just above half the product P of the primes that first pass
// |q|: without the sign bit the rule stops at P, and the balanced residue is
// q -+ P. Both signs, alone and under a divisor, and after a known residue.
TEST(Large, StopsOnlyPastTwiceTheQuotientBound) {
    const std::vector<std::uint64_t> p = primes_below(SMALL_PRIME_LIMIT, 3);
    const auto two = static_cast<std::int64_t>(p[0] * p[1]);
    const auto three = static_cast<std::int64_t>(p[0] * p[1] * p[2]);
    const QuotientCase cases[] = {
        {"just above half of two primes", two / 2 + 1, 0, {}},
        {"just below minus half of two primes", -(two / 2 + 1), 0, {}},
        {"just below two primes", two - 1, 0, {}},
        {"minus just below two primes", -(two - 1), 0, {}},
        {"above half of two primes, under a divisor", two / 2 + 3, 5, {}},
        {"below minus half of two primes, under a divisor", -(two / 2 + 3), 5, {}},
        {"above half of one prime", static_cast<std::int64_t>(p[0]) / 2 + 1, 0, {}},
        {"below minus half of one prime", -(static_cast<std::int64_t>(p[0]) / 2 + 1), 0, {}},
        {"above half of three primes, with the first known", three / 2 + 1, 0, {{p[0], 0}}},
        {"below minus half of three primes, with the first known", -(three / 2 + 1), 0, {{p[0], 0}}},
    };
    for (const auto& c : cases) {
        const std::int64_t det = c.quotient * (c.divisor == 0 ? 1 : c.divisor);
        const std::vector<std::int32_t> a = with_determinant(det);
        std::vector<Residue> known = c.known;
        for (Residue& r : known) r.det = mpz_fdiv_ui(mpz_class(static_cast<long>(det)).get_mpz_t(), r.p);
        const double bound = std::log2(static_cast<double>(std::abs(c.quotient))) + 1e-9;  // |q| <= 2^bound
        EXPECT_EQ(det_multimodular_large(a, 2, bound, c.divisor, known, exact_small_primes(), 2, {}),
                  static_cast<long>(det))
            << c.what;
    }
}

// The primes that say nothing of the quotient are passed over: those that
// divide the divisor (whose residue of det a is 0), and those whose residue
// is known already, which would join the same prime twice.
TEST(Large, PassesOverPrimesThatDivideTheDivisorOrAreKnown) {
    const std::vector<std::uint64_t> p = primes_below(SMALL_PRIME_LIMIT, 4);
    const auto first = static_cast<std::int64_t>(p[0]), second = static_cast<std::int64_t>(p[1]);
    const QuotientCase cases[] = {
        {"the first prime divides the divisor", 100003, first, {}},
        {"the first two primes divide the divisor", -97, first * second, {}},
        {"the first prime known", 987654321, 0, {{p[0], 0}}},
        {"the second prime known", -987654321, 0, {{p[1], 0}}},
        {"a known prime divides the divisor", 100003, first, {{p[0], 0}, {p[2], 0}}},
        {"the first prime known, under a divisor", -77777, 3, {{p[0], 0}}},
    };
    for (const auto& c : cases) {
        const std::int64_t det = c.quotient * (c.divisor == 0 ? 1 : c.divisor);
        const std::vector<std::int32_t> a = with_determinant(det);
        std::vector<Residue> known = c.known;
        for (Residue& r : known) r.det = mpz_fdiv_ui(mpz_class(static_cast<long>(det)).get_mpz_t(), r.p);
        const double bound = std::log2(static_cast<double>(std::abs(c.quotient))) + 1e-9;
        EXPECT_EQ(det_multimodular_large(a, 2, bound, c.divisor, known, exact_small_primes(), 2, {}),
                  static_cast<long>(det))
            << c.what;
    }
}


}  // namespace

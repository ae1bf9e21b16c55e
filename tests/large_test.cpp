// The determinant beyond the small orders: values known by construction, the
// algebra of row swaps, and each large-order method against the others and
// against the small orders' algorithms where both apply.
#include "bounds/bounds.hpp"
#include "methods/methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "backends.hpp"
#include "dense_matrices.hpp"
#include "structured_matrices.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"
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

// A unimodular matrix under entries near 2^31: its orthogonal bound is
// infinite, so the lifting takes Hadamard's bound as loose and stops by half
// of its steps, where the solution is proven (the lifting of a nearly
// singular matrix reports the first 0.2 of the progress, so below 0.1
// there); the determinant is still 1
// (or -1, from the shuffle of rows).
TEST(Large, TheLiftingStopsByHalfWayOnANearlySingularMatrix) {
    if (!backend_has_blas(fastest_backend())) GTEST_SKIP() << "no BLAS: no orthogonal bound";
    Rng rng(27);
    const std::int32_t n = 120;
    const StructuredMatrix s = dense_from_diagonal(rng, std::vector<std::int32_t>(static_cast<std::size_t>(n), 1));
    double lifted = 0;
    const mpz_class det = det_divisor_then_primes(s.m.entries, n, fastest_backend(), 2, [&](double done) {
        if (done < 0.2) lifted = std::max(lifted, done);
    });
    EXPECT_EQ(det, *s.det);
    EXPECT_LE(lifted, 0.1 + 1e-9);
}

// B on the diagonal and -1 beside it in the first k rows, c_0 .. c_k in the
// last: the first k rows' minor without column j is B^j (-1)^(k-j), so the
// determinant, along the last row, is sum c_j B^j. With B = 2^30 and balanced
// digits, any |det| below 2^180.
std::vector<std::int32_t> with_determinant(const mpz_class& det) {
    constexpr std::int32_t k = 6, n = k + 1;
    std::vector<std::int32_t> a(static_cast<std::size_t>(n * n));
    for (std::int32_t i = 0; i < k; ++i) {
        a[static_cast<std::size_t>(i * n + i)] = 1 << 30;
        a[static_cast<std::size_t>(i * n + i + 1)] = -1;
    }
    mpz_class rest = det;
    for (std::int32_t j = 0; j <= k; ++j) {
        mpz_class digit = rest;
        if (j < k) {
            mpz_fdiv_r_2exp(digit.get_mpz_t(), rest.get_mpz_t(), 30);
            if (digit >= (1 << 29)) digit -= 1 << 30;
        }
        a[static_cast<std::size_t>(k * n + j)] = static_cast<std::int32_t>(digit.get_si());
        rest = (rest - digit) >> 30;
    }
    return a;
}

struct QuotientCase {
    const char* what;
    mpz_class quotient;
    mpz_class divisor;              // 0: none known
    std::vector<std::size_t> known;  // the residues known, by the index of their prime
};

// det a, for a of order 7 with the given determinant, from the quotient
// det / divisor and the residues known.
mpz_class from_quotient(const QuotientCase& c, Backend backend, const std::vector<std::uint64_t>& p) {
    const mpz_class det = c.quotient * (c.divisor == 0 ? mpz_class(1) : c.divisor);
    const std::vector<std::int32_t> a = with_determinant(det);
    std::vector<Residue> known;
    for (const std::size_t i : c.known) known.push_back({p[i], remainder_u64(det, p[i])});
    // |quotient| <= 2^bound, by a billionth of a bit (the double is within 2^-52 of it)
    const double bound = std::log2(std::abs(mpz_get_d(c.quotient.get_mpz_t()))) + 1e-9;
    return det_multimodular_large(a, 7, bound, c.divisor, known, backend, 2, {});
}

TEST(Large, AMatrixOfAnyDeterminant) {
    for (const char* det : {"0", "1", "-1", "1073741824", "-123456789012345678901234567890",
                            "1532495540865888858358347027150309183618739122183602175"})
        EXPECT_EQ(determinant(with_determinant(mpz_class(det)), 7), mpz_class(det)) << det;
}

// A quotient q just above half the product P of the primes that first pass
// |q|: without the sign bit the stopping rule stops at P, and the balanced
// residue is q -+ P. Both signs, alone, under a divisor, after a known
// residue, for the primes of every backend.
TEST(Large, StopsOnlyPastTwiceTheQuotientBound) {
    for (const Backend backend : every_backend()) {
        const std::vector<std::uint64_t> p = primes_below(det_prime_limit(backend), 3);
        const mpz_class one = mpz_of_u64(p[0]);
        const mpz_class two = one * mpz_of_u64(p[1]);
        const mpz_class three = two * mpz_of_u64(p[2]);
        const QuotientCase cases[] = {
            {"just above half of one prime", one / 2 + 1, 0, {}},
            {"just below minus half of one prime", -(one / 2 + 1), 0, {}},
            {"just above half of two primes", two / 2 + 1, 0, {}},
            {"just below minus half of two primes", -(two / 2 + 1), 0, {}},
            {"just below two primes", two - 1, 0, {}},
            {"minus just below two primes", -(two - 1), 0, {}},
            {"above half of two primes, under a divisor", two / 2 + 3, 5, {}},
            {"below minus half of two primes, under a divisor", -(two / 2 + 3), 5, {}},
            {"above half of three primes, the first known", three / 2 + 1, 0, {0}},
            {"below minus half of three primes, the first known", -(three / 2 + 1), 0, {0}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(from_quotient(c, backend, p), c.quotient * (c.divisor == 0 ? mpz_class(1) : c.divisor))
                << c.what << ", primes below " << det_prime_limit(backend);
    }
}

// The primes that say nothing of the quotient are passed over: those that
// divide the divisor (where det a is 0), and those whose residue is known
// already, which would join the same prime twice.
TEST(Large, PassesOverPrimesThatDivideTheDivisorOrAreKnown) {
    for (const Backend backend : every_backend()) {
        const std::vector<std::uint64_t> p = primes_below(det_prime_limit(backend), 3);
        const mpz_class first = mpz_of_u64(p[0]), second = mpz_of_u64(p[1]);
        const mpz_class two = first * second;
        const QuotientCase cases[] = {
            {"the first prime divides the divisor", 100003, first, {}},
            {"the first two primes divide the divisor", -97, two, {}},
            {"the first prime known", two - 12345, 0, {0}},
            {"the second prime known", -(two - 12345), 0, {1}},
            {"a known prime divides the divisor", two / 3, first, {0, 2}},
            {"the first prime known, under a divisor", -(two / 3), 3, {0}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(from_quotient(c, backend, p), c.quotient * (c.divisor == 0 ? mpz_class(1) : c.divisor))
                << c.what << ", primes below " << det_prime_limit(backend);
    }
}


// Scaled Hadamard matrices of order 32: |det| = 32^16 s^32 attains both
// bounds on det, and the divisor, which divides 32 s (a^-1 = a^T / (32 s^2)),
// leaves a quotient at its bound too. So the primes after the divisor must
// reach twice the bound exactly as stated; a bound a bit short leaves a
// quotient above half their product for about one scale in log2 p. Both
// signs (the first two rows swapped), on every backend.
TEST(Large, QuotientsAtTheirBoundOnHadamardMatrices) {
    const std::int32_t n = 32;
    for (const Backend backend : every_backend()) {
        for (std::int32_t s = 1; s <= 150; ++s) {
            std::vector<std::int32_t> a(static_cast<std::size_t>(n * n));
            for (std::int32_t i = 0; i < n; ++i)
                for (std::int32_t j = 0; j < n; ++j)
                    a[static_cast<std::size_t>(i * n + j)] = __builtin_popcount(static_cast<unsigned>(i & j)) % 2 ? -s : s;
            mpz_class det;
            mpz_ui_pow_ui(det.get_mpz_t(), static_cast<unsigned long>(s), static_cast<unsigned long>(n));
            det <<= 80;  // 32^16; det H_32 > 0
            EXPECT_EQ(det_divisor_then_primes(a, n, backend, 1, {}), det) << "scale " << s;
            std::swap_ranges(a.begin(), a.begin() + n, a.begin() + n);
            EXPECT_EQ(det_divisor_then_primes(a, n, backend, 1, {}), -det) << "scale " << s << ", rows swapped";
        }
    }
}


}  // namespace

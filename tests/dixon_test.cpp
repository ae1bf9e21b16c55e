// The inverse modulo a prime, and the divisor of the determinant from p-adic
// lifting, against matrices whose determinant is known by construction and
// against the library's determinant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bounds/bounds.hpp"
#include "finite_field/plain/plain_backend.hpp"
#include "p_adic/p_adic.hpp"
#include "p_adic/lifting.hpp"
#include "p_adic/row_dot_products.hpp"
#include "dense_matrices.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"

namespace {

using Entries32 = std::vector<std::int32_t>;

struct KnownEntries {
    Entries32 a;
    mpz_class det;
};

// Upper triangular with the given diagonal and off-diagonal entries of
// magnitude below 2^24, then 6n random operations "row i += row j" or
// "row i -= row j" (i != j), each kept only when every entry stays in the
// 32-bit range: the entries grow towards it, the rows fill in, and the
// determinant stays the diagonal's product. Then the rows are shuffled.
KnownEntries known_by_construction(Rng& rng, const std::vector<std::int32_t>& diagonal) {
    const auto n = static_cast<std::int32_t>(diagonal.size());
    const auto at = [n](std::int32_t i, std::int32_t j) { return static_cast<std::size_t>(i) * n + j; };
    KnownEntries k{Entries32(static_cast<std::size_t>(n) * n), 1};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i + 1; j < n; ++j) k.a[at(i, j)] = random_entry(rng, -(1 << 24), 1 << 24);
        k.a[at(i, i)] = diagonal[static_cast<std::size_t>(i)];
        k.det *= diagonal[static_cast<std::size_t>(i)];
    }
    add_rows_keeping_det(rng, k.a, n, INT32_LOW, INT32_HIGH, 6 * n);
    k.det *= shuffle_rows(rng, k.a, n);
    return k;
}

std::vector<std::int32_t> random_diagonal(Rng& rng, std::int32_t n, std::int32_t magnitude) {
    std::vector<std::int32_t> d(static_cast<std::size_t>(n));
    for (auto& v : d)
        while (v == 0) v = random_entry(rng, -magnitude, magnitude);
    return d;
}

std::uint64_t residue(const mpz_class& z, std::uint32_t p) { return mpz_fdiv_ui(z.get_mpz_t(), p); }

// (a * inverse) mod p == identity, by plain 64-bit arithmetic.
bool is_inverse_mod(const Entries32& a, std::int32_t order, std::uint32_t p,
                    const std::vector<std::uint32_t>& inverse) {
    const auto n = static_cast<std::size_t>(order);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            std::uint64_t sum = 0;
            for (std::size_t l = 0; l < n; ++l) {
                const std::int64_t entry = a[i * n + l] % static_cast<std::int64_t>(p);
                const auto reduced = static_cast<std::uint64_t>(entry < 0 ? entry + p : entry);
                sum = (sum + reduced * inverse[l * n + j]) % p;
            }
            if (sum != (i == j ? 1u : 0u)) return false;
        }
    return true;
}

// The largest prime below limit. (primes_below(limit, 1) starts at
// (limit - 1) | 1, which is limit itself for an odd limit.)
std::uint32_t prime_below(std::uint64_t limit) { return static_cast<std::uint32_t>(primes_below(limit - 1, 1)[0]); }

TEST(InverseModPlain, InvertsAndGivesTheDeterminant) {
    const struct {
        std::int32_t n;
        std::int32_t magnitude;
        std::uint32_t p;
    } cases[] = {
        {1, INT32_HIGH, 3},
        {2, 9, 5},
        {5, INT32_HIGH, 65521},
        {12, 9, 7},                              // zero pivots, row exchanges
        {30, INT32_HIGH, prime_below(1u << 23)},
        {31, INT32_HIGH, prime_below(dixon_prime_limit(31))},
        {40, 1000, prime_below(1u << 31)},       // above the limit: reductions between steps
        {64, INT32_HIGH, prime_below(dixon_prime_limit(64))},
        {80, 1, 3},
    };
    Rng rng(31);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 3; ++trial) {
            const Entries32 a = random_entries(rng, c.n, -c.magnitude, c.magnitude);
            std::vector<std::uint32_t> inverse;
            std::uint32_t det = 12345;
            const bool invertible = inverse_mod_plain(a, c.n, c.p, inverse, det);
            const std::uint64_t expected = residue(determinant(a, c.n), c.p);
            EXPECT_EQ(det, expected) << "order " << c.n << ", p " << c.p;
            EXPECT_EQ(invertible, expected != 0) << "order " << c.n << ", p " << c.p;
            if (invertible) {
                EXPECT_TRUE(is_inverse_mod(a, c.n, c.p, inverse)) << "order " << c.n << ", p " << c.p;
                EXPECT_TRUE(std::all_of(inverse.begin(), inverse.end(), [&](std::uint32_t v) { return v < c.p; }));
            }
        }
    }
}

TEST(InverseModPlain, PermutationNeedsExchangesEverywhere) {
    // The reversal permutation: every pivot is zero until rows are exchanged.
    const std::int32_t n = 33;
    Entries32 a(static_cast<std::size_t>(n) * n);
    for (std::int32_t i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + (n - 1 - i)] = 1;
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, n, 101, inverse, det));
    EXPECT_EQ(det, 1u) << "the reversal of 33 is even: 33 * 32 / 2 transpositions";
    EXPECT_TRUE(is_inverse_mod(a, n, 101, inverse));
}

TEST(InverseModPlain, SingularModP) {
    Rng rng(32);
    const std::uint32_t p = prime_below(1u << 23);
    // Rank deficient over the integers.
    const Matrix m = rank_deficient(rng, MAX_ORDER);
    Entries32 deficient;
    for (std::int32_t i = 0; i < MAX_ORDER; ++i)
        deficient.insert(deficient.end(), m[i].begin(), m[i].begin() + MAX_ORDER);
    // Nonsingular, with p on the diagonal of a triangular start.
    std::vector<std::int32_t> diagonal = random_diagonal(rng, 40, 1000);
    diagonal[17] = static_cast<std::int32_t>(p);
    const KnownEntries multiple = known_by_construction(rng, diagonal);
    for (const auto& [a, n] : {std::pair{deficient, MAX_ORDER}, std::pair{multiple.a, 40}}) {
        std::vector<std::uint32_t> inverse;
        std::uint32_t det = 1;
        EXPECT_FALSE(inverse_mod_plain(a, n, p, inverse, det)) << "order " << n;
        EXPECT_EQ(det, 0u);
    }
}

TEST(RowDotProducts, WrapLikeExactSumsModulo2To64) {
    // Every length around the vector width, rows that are not contiguous,
    // counts around the four rows taken together, and the extremes, whose
    // products 2^62 make the sums wrap.
    Rng rng(41);
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1003u}) {
        for (const std::size_t count : {1u, 3u, 4u, 5u, 9u}) {
            for (const bool extreme : {false, true}) {
                const std::size_t stride = length + 5;
                std::vector<std::int32_t> rows(count * stride), v(length);
                for (auto& x : rows) x = extreme ? INT32_LOW : random_entry(rng, INT32_LOW, INT32_HIGH);
                for (auto& x : v) x = extreme ? INT32_LOW : random_entry(rng, INT32_LOW, INT32_HIGH);
                std::vector<std::uint64_t> fast(count), plain(count);
                row_dot_products(rows.data(), stride, length, count, v.data(), fast.data());
                row_dot_products_plain(rows.data(), stride, length, count, v.data(), plain.data());
                for (std::size_t l = 0; l < count; ++l) {
                    uint128 exact = 0;
                    for (std::size_t j = 0; j < length; ++j)
                        exact += static_cast<uint128>(std::int64_t{rows[l * stride + j]} * v[j]);
                    EXPECT_EQ(fast[l], static_cast<std::uint64_t>(exact)) << length << " x " << count;
                    EXPECT_EQ(plain[l], static_cast<std::uint64_t>(exact)) << length << " x " << count;
                }
            }
        }
    }
}

TEST(PAdic, ValueOfDigitsIsTheSumOfPowers) {
    Rng rng(33);
    const std::uint32_t p = prime_below(1u << 27);
    for (const std::size_t count : {1u, 2u, 3u, 7u, 8u, 9u, 100u, 1025u}) {
        const std::size_t stride = 3;
        std::vector<std::int32_t> digits(count * stride);
        const auto half = static_cast<std::int32_t>(p / 2);
        for (auto& d : digits) d = random_entry(rng, -half, half);
        mpz_class expected = 0;
        for (std::size_t i = count; i-- > 0;) expected = expected * p + digits[i * stride + 1];
        EXPECT_EQ(p_adic_value(std::span(digits).subspan(1), stride, count, p, powers_of_p(p, count)), expected)
            << count << " digits";
    }
}

TEST(PAdic, RationalReconstruction) {
    const mpz_class modulus = mpz_class(1000003) * 1000033 * 1000037;  // about 2^60
    const mpz_class bound = mpz_class(1) << 29;                         // 2 * 2^29 * 2^29 < modulus
    const struct {
        const char* numerator;
        const char* denominator;
    } fractions[] = {{"0", "1"}, {"1", "1"}, {"-1", "1"}, {"536870912", "536870912"}, {"-536870911", "536870909"},
                     {"12345", "67890"}, {"-7", "3"}, {"3", "536870912"}};
    for (const auto& f : fractions) {
        const mpz_class a(f.numerator), b(f.denominator);
        mpz_class b_inverse;
        mpz_invert(b_inverse.get_mpz_t(), b.get_mpz_t(), modulus.get_mpz_t());
        mpz_class u = a * b_inverse % modulus;
        if (u < 0) u += modulus;
        mpz_class numerator, denominator;
        ASSERT_TRUE(rational_reconstruction(u, modulus, bound, bound, numerator, denominator)) << f.numerator;
        mpq_class found(numerator, denominator), expected(a, b);
        found.canonicalize();
        expected.canonicalize();
        EXPECT_EQ(found, expected) << f.numerator << " / " << f.denominator;
    }
    // 2^59 + 1 is no fraction of numerator and denominator below 2^29: the
    // candidate from the Euclidean algorithm fails the checks.
    mpz_class numerator, denominator;
    const mpz_class u = (mpz_class(1) << 59) + 12345;
    const bool found = rational_reconstruction(u, modulus, bound, bound, numerator, denominator);
    if (found) {
        EXPECT_LE(abs(numerator), bound);
        EXPECT_LE(denominator, bound);
        EXPECT_EQ((denominator * u - numerator) % modulus, 0);
    }
}

mpz_class divisor_of(const Entries32& a, std::int32_t n, std::size_t workers = 1, std::uint32_t p = 0) {
    if (p == 0) p = prime_below(dixon_prime_limit(n));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    while (!inverse_mod_plain(a, n, p, inverse, det)) p = prime_below(p);
    return dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), workers, {});
}

TEST(DixonDivisor, DividesTheDeterminantKnownByConstruction) {
    Rng rng(34);
    const struct {
        std::int32_t n;
        std::int32_t diagonal;  // magnitude of the diagonal entries
    } cases[] = {{1, INT32_HIGH}, {2, 5},           {5, INT32_HIGH},  {31, 1},   {31, INT32_HIGH},
                 {45, 1000},      {64, INT32_HIGH}, {100, 3},         {150, INT32_HIGH}, {300, 1 << 20}};
    for (const auto& c : cases) {
        const KnownEntries k = known_by_construction(rng, random_diagonal(rng, c.n, c.diagonal));
        const mpz_class d = divisor_of(k.a, c.n);
        EXPECT_GT(d, 0);
        EXPECT_TRUE(mpz_divisible_p(k.det.get_mpz_t(), d.get_mpz_t())) << "order " << c.n;
    }
}

TEST(DixonDivisor, IsMostOfTheDeterminantOfRandomMatrices) {
    Rng rng(35);
    for (const auto& [n, magnitude] : {std::pair{31, INT32_HIGH}, std::pair{40, 9}, std::pair{80, INT32_HIGH}}) {
        for (int trial = 0; trial < 3; ++trial) {
            const Entries32 a = random_entries(rng, n, -magnitude, magnitude);
            const mpz_class det = determinant(a, n);
            const mpz_class d = divisor_of(a, n);
            ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), d.get_mpz_t())) << "order " << n;
            EXPECT_LT(abs(det / d), 1 << 20) << "order " << n << ", det / divisor " << det / d;
        }
    }
}

TEST(DixonDivisor, TrueDivisorUnderALargeSmithForm) {
    // Columns scaled by 2, 4, 6 and 12 in turn: the determinant gains many
    // repeated factors that no single denominator can hold.
    Rng rng(36);
    const std::int32_t n = 60;
    KnownEntries k = known_by_construction(rng, random_diagonal(rng, n, 1 << 16));
    const std::int32_t scales[] = {2, 4, 6, 12};
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t s = scales[j % 4];
        for (std::int32_t i = 0; i < n; ++i) {
            auto& v = k.a[static_cast<std::size_t>(i) * n + j];
            v = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_LOW / s, INT32_HIGH / s) * s);
        }
    }
    // The clamping changed the matrix: its determinant comes from the library.
    const mpz_class det = determinant(k.a, n);
    const mpz_class d = divisor_of(k.a, n);
    ASSERT_NE(det, 0);
    EXPECT_TRUE(mpz_divisible_p(det.get_mpz_t(), d.get_mpz_t()));
    // Every entry is even, so are all n invariant factors, and the divisor,
    // which divides the last, misses at least 2^(n-1) of the determinant.
    const mpz_class quotient = det / d;
    EXPECT_TRUE(mpz_divisible_2exp_p(quotient.get_mpz_t(), n - 1)) << "det / divisor " << quotient;
}

TEST(DixonDivisor, SameForAnyNumberOfThreadsAndPrime) {
    Rng rng(37);
    const std::int32_t n = 97;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const mpz_class one = divisor_of(a, n, 1);
    EXPECT_EQ(divisor_of(a, n, 2), one);
    EXPECT_EQ(divisor_of(a, n, 3), one);
    EXPECT_EQ(divisor_of(a, n, 1000), one) << "more threads than rows";
    // Other primes, from the smallest (many steps) to one above the limit
    // (sums reduced within each row).
    const mpz_class det = determinant(a, n);
    for (const std::uint32_t p : {3u, 101u, 65537u, prime_below(1u << 31)}) {
        std::vector<std::uint32_t> inverse;
        std::uint32_t det_mod_p = 0;
        ASSERT_TRUE(inverse_mod_plain(a, n, p, inverse, det_mod_p)) << "p " << p;
        const mpz_class other = dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 2, {});
        EXPECT_TRUE(mpz_divisible_p(det.get_mpz_t(), other.get_mpz_t())) << "p " << p;
        EXPECT_GT(other, 1) << "p " << p;
    }
}

TEST(DixonDivisor, ModuloAProductOfPrimes) {
    // a^-1 modulo two primes joined by the Chinese remainder theorem: the
    // lifting works modulo their product as modulo a prime of that size.
    Rng rng(42);
    const std::int32_t n = 70;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::uint32_t p1 = prime_below(1u << 14), p2 = prime_below(p1);
    std::vector<std::uint32_t> inverse1, inverse2;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, n, p1, inverse1, det));
    ASSERT_TRUE(inverse_mod_plain(a, n, p2, inverse2, det));
    const std::uint64_t p1_inverse = inverse_mod(p1 % p2, p2);
    std::vector<std::uint32_t> inverse(inverse1.size());
    for (std::size_t i = 0; i < inverse.size(); ++i) {
        const std::uint64_t step = (inverse2[i] + p2 - inverse1[i] % p2) * p1_inverse % p2;
        inverse[i] = static_cast<std::uint32_t>(inverse1[i] + std::uint64_t{p1} * step);
    }
    const mpz_class d = dixon_divisor(a, n, p1 * p2, inverse, log2_hadamard_bound(a, n), 2, {});
    EXPECT_EQ(d, divisor_of(a, n)) << "the divisor depends on b, not on the modulus";
}

TEST(DixonDivisor, WrongInverseGivesOne) {
    Rng rng(38);
    const std::int32_t n = 50;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::uint32_t p = prime_below(dixon_prime_limit(n));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, n, p, inverse, det));
    inverse[n * 7 + 3] = (inverse[n * 7 + 3] + 1) % p;
    EXPECT_EQ(dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 2, {}), 1);
}

TEST(DixonDivisor, ReportsProgressUpToOne) {
    Rng rng(39);
    const std::int32_t n = 120;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::uint32_t p = prime_below(dixon_prime_limit(n));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, n, p, inverse, det));
    std::vector<double> reports;
    dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 3, [&](double done) { reports.push_back(done); });
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), 300u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GT(reports.front(), 0);
    EXPECT_EQ(reports.back(), 1);
}

TEST(DixonDivisor, PassesOnAnExceptionFromTheProgressReport) {
    Rng rng(40);
    const std::int32_t n = 64;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::uint32_t p = prime_below(dixon_prime_limit(n));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, n, p, inverse, det));
    int reports = 0;
    const auto stop_at_the_third = [&](double) {
        if (++reports == 3) throw std::runtime_error("stop");
    };
    EXPECT_THROW(dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 3, stop_at_the_third),
                 std::runtime_error);
    EXPECT_EQ(reports, 3);
}

}  // namespace

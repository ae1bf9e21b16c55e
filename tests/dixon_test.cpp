// The inverse modulo a prime, and the divisor of the determinant from p-adic
// lifting, against matrices whose determinant is known by construction and
// against the library's determinant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "bounds/bounds.hpp"
#include "finite_field/plain/plain_backend.hpp"
#include "p_adic/byte_residues.hpp"
#include "p_adic/p_adic.hpp"
#include "p_adic/lifting.hpp"
#include "p_adic/row_dot_products.hpp"
#include "backends.hpp"
#include "dense_matrices.hpp"
#include "methods/methods.hpp"
#include "structured_matrices.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"
#include "processes_by_threads.hpp"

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

// rows of `Entry` widened to 32 bits, against the exact sums modulo 2^64.
template <typename Entry>
void expect_exact_dot_products(Rng& rng, std::int32_t low, std::int32_t high) {
    // Every length around the vector width, rows that are not contiguous,
    // counts around the four rows taken together, and the extremes of the
    // width, whose products with INT32_LOW make the sums wrap.
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1003u}) {
        for (const std::size_t count : {1u, 3u, 4u, 5u, 9u}) {
            for (const bool extreme : {false, true}) {
                const std::size_t stride = length + 5;
                std::vector<Entry> rows(count * stride);
                std::vector<std::int32_t> v(length);
                for (auto& x : rows) x = static_cast<Entry>(extreme ? (rng() & 1 ? low : high) : random_entry(rng, low, high));
                for (auto& x : v) x = extreme ? INT32_LOW : random_entry(rng, INT32_LOW, INT32_HIGH);
                std::vector<std::uint64_t> fast(count), plain(count);
                row_dot_products(rows.data(), stride, length, count, v.data(), fast.data());
                row_dot_products_plain(rows.data(), stride, length, count, v.data(), plain.data());
                for (std::size_t l = 0; l < count; ++l) {
                    uint128 exact = 0;
                    for (std::size_t j = 0; j < length; ++j)
                        exact += static_cast<uint128>(std::int64_t{rows[l * stride + j]} * v[j]);
                    EXPECT_EQ(fast[l], static_cast<std::uint64_t>(exact)) << sizeof(Entry) << ": " << length << " x " << count;
                    EXPECT_EQ(plain[l], static_cast<std::uint64_t>(exact)) << sizeof(Entry) << ": " << length << " x " << count;
                }
            }
        }
    }
}

TEST(RowDotProducts, WrapLikeExactSumsModulo2To64InEveryWidth) {
    Rng rng(41);
    expect_exact_dot_products<std::int32_t>(rng, INT32_LOW, INT32_HIGH);
    expect_exact_dot_products<std::int16_t>(rng, INT16_MIN, INT16_MAX);
    expect_exact_dot_products<std::int8_t>(rng, INT8_MIN, INT8_MAX);
}

TEST(NarrowEntries, TheNarrowestWidthThatHoldsEveryEntry) {
    const struct {
        std::vector<std::int32_t> entries;
        int bits;
    } cases[] = {
        {{0, 1, -1}, 8},         {{-128, 127}, 8},        {{-129, 0}, 16},     {{0, 128}, 16},
        {{-32768, 32767}, 16},   {{-32769, 5}, 32},       {{32768}, 32},       {{INT32_LOW, INT32_HIGH}, 32},
    };
    for (const auto& c : cases) {
        const NarrowEntries narrow = narrow_entries(c.entries);
        EXPECT_EQ(narrow.bits, c.bits) << c.entries.front();
        // The entries themselves, in that width.
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const std::int64_t held = narrow.bits == 8    ? narrow.entries8[i]
                                      : narrow.bits == 16 ? narrow.entries16[i]
                                                          : narrow.entries32[i];
            EXPECT_EQ(held, c.entries[i]);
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
                     {"12345", "67890"}, {"-7", "3"}, {"3", "536870912"},
                     // the numerator at its bound: the first remainder not above it is the one
                     {"536870912", "3"}, {"-536870912", "536870911"}};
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
    // 3 / 999983 has its numerator within the bound but not its
    // denominator: no fraction meets both.
    {
        mpz_class three_over, numerator, denominator;
        mpz_invert(three_over.get_mpz_t(), mpz_class(999983).get_mpz_t(), modulus.get_mpz_t());
        three_over = three_over * 3 % modulus;
        EXPECT_FALSE(rational_reconstruction(three_over, modulus, bound, mpz_class(1) << 10, numerator, denominator))
            << numerator << " / " << denominator;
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

// u_j = c_j / delta mod modulus, in [0, modulus).
std::vector<mpz_class> residues_of_fractions(const std::vector<mpz_class>& numerators, const mpz_class& delta,
                                             const mpz_class& modulus) {
    mpz_class inverse;
    EXPECT_NE(mpz_invert(inverse.get_mpz_t(), delta.get_mpz_t(), modulus.get_mpz_t()), 0);
    std::vector<mpz_class> u;
    for (const mpz_class& c : numerators) {
        mpz_class r = c * inverse;
        mpz_mod(r.get_mpz_t(), r.get_mpz_t(), modulus.get_mpz_t());
        u.push_back(r);
    }
    return u;
}

TEST(SharedDenominator, TheDenominatorOfFractionsKnownByConstruction) {
    // c fractions c_j / delta, all below their bounds, modulo a power of a
    // prime a little above N D^(1/c): the proof holds, and gives delta over
    // its common factor with the numerators, the fractions' least common
    // denominator. Cases: equal bounds, the numerators' larger or smaller
    // (the lattice's weights), three and four components, a common factor,
    // and residues long enough that the reduction runs in phases, with its
    // products on three threads.
    gmp_randclass random(gmp_randinit_default);
    random.seed(71);
    const std::uint32_t p = prime_below(1u << 27);
    const struct {
        std::size_t denominator_bits, numerator_bits, components;
        unsigned long common;  // a factor of delta and of every c_j
    } cases[] = {{64, 64, 2, 1},    {2000, 2000, 2, 1}, {2000, 1900, 2, 1}, {1500, 2000, 2, 1},
                 {3000, 3000, 3, 1}, {3000, 3000, 4, 1}, {2000, 2000, 2, 30}, {20000, 20000, 2, 1},
                 {20000, 20000, 4, 1}};
    for (const auto& [denominator_bits, numerator_bits, components, common] : cases) {
        for (int trial = 0; trial < 3; ++trial) {
            mpz_class delta = random.get_z_bits(denominator_bits - 5) * static_cast<unsigned long>(common);
            if (trial == 1) delta = -delta;
            while (mpz_gcd_ui(nullptr, delta.get_mpz_t(), p) != 1) ++delta;
            std::vector<mpz_class> numerators(components);
            mpz_class g = delta;
            for (mpz_class& c : numerators) {
                c = (random.get_z_bits(numerator_bits - 5) - (mpz_class(1) << (numerator_bits - 6))) *
                    static_cast<unsigned long>(common);
                mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_mpz_t());
            }
            const double needed = static_cast<double>(numerator_bits) +
                                  static_cast<double>(denominator_bits) / static_cast<double>(components) + 24;
            mpz_class modulus;
            mpz_ui_pow_ui(modulus.get_mpz_t(), p, static_cast<unsigned long>(std::ceil(needed / std::log2(p))));
            mpz_class d;
            ASSERT_TRUE(shared_denominator(residues_of_fractions(numerators, delta, modulus), modulus,
                                           numerator_bits, denominator_bits, 3, d))
                << denominator_bits << " bits, " << components << " components";
            EXPECT_EQ(d, abs(delta) / g) << denominator_bits << " bits, " << components << " components";
        }
    }
}

TEST(SharedDenominator, DividesEveryDenominatorWithinTheBounds) {
    // Small enough to try every delta in 1 .. 2^7: whenever a d is
    // returned, each delta whose c_j = delta u_j mod M are all within 2^7 is
    // a multiple of it. Residues of fractions and arbitrary ones, modulo
    // 2^10 to 2^22, where below about 2^13 the lattice holds several such
    // vectors and no d is proven.
    Rng rng(72);
    const std::size_t bits = 7;
    const std::int64_t bound = 1 << bits;
    int proven = 0, several = 0;
    for (const std::int64_t modulus : {1021, 2187, 3125, 4093, 8191, 19683, 65537, 1048573, 4194301}) {
        for (int trial = 0; trial < 150; ++trial) {
            std::vector<mpz_class> u;
            if (trial % 2 == 0) {
                std::int64_t delta = 0;
                while (delta == 0 || std::gcd(delta, modulus) != 1) delta = random_entry(rng, 1, bound);
                u = residues_of_fractions({random_entry(rng, -bound, bound), random_entry(rng, -bound, bound)},
                                          mpz_class(static_cast<long>(delta)), mpz_class(static_cast<long>(modulus)));
            } else {
                u = {random_entry(rng, 0, static_cast<std::int32_t>(modulus - 1)),
                     random_entry(rng, 0, static_cast<std::int32_t>(modulus - 1))};
            }
            std::vector<std::int64_t> within;
            for (std::int64_t delta = 1; delta <= bound; ++delta) {
                bool all = true;
                for (const mpz_class& r : u) {
                    std::int64_t c = delta * r.get_si() % modulus;
                    if (c > modulus / 2) c -= modulus;
                    all &= std::abs(c) <= bound;
                }
                if (all) within.push_back(delta);
            }
            if (within.size() >= 2 && within[1] % within[0] != 0) ++several;
            mpz_class d;
            if (!shared_denominator(u, mpz_class(static_cast<long>(modulus)), bits, bits, 1, d)) continue;
            ++proven;
            for (const std::int64_t delta : within)
                EXPECT_EQ(delta % d.get_si(), 0) << "modulus " << modulus << ", d " << d << ", delta " << delta;
        }
    }
    EXPECT_GT(proven, 200);
    EXPECT_GT(several, 50) << "too few residues with several denominators to tell";
}

mpz_class divisor_of(const Entries32& a, std::int32_t n, std::size_t workers = 1, std::uint32_t p = 0) {
    if (p == 0) p = prime_below(dixon_prime_limit(n));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    while (!inverse_mod_plain(a, n, p, inverse, det)) p = prime_below(p);
    return dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), workers, {}).divisor;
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

// The bound from Cramer's rule, |det a| <= N / |x_j|, never below log2 |det
// a| (known by construction, or from primes alone over Hadamard's bound) and
// never above the bound given: on random matrices, a scaled Hadamard matrix
// (where Hadamard's bound is attained), a solution proven at a checkpoint,
// and the dense ones of small determinant, where the solution is so large
// that it takes off most of Hadamard's bound.
TEST(DixonDivisor, CramerBoundHoldsAndFallsWhereTheSolutionIsHuge) {
    Rng rng(64);
    const auto [p, q, r] = primes_below_2_23();
    std::vector<std::int32_t> unit_diagonal(100, 1), primes_diagonal(100, 1);
    primes_diagonal[0] = p, primes_diagonal[1] = q, primes_diagonal[2] = r;
    const StructuredMatrix six_bidiagonal = [] {
        StructuredMatrix s{{60, std::vector<std::int32_t>(3600)}, mpz_class(1)};
        for (std::int32_t i = 0; i < 60; ++i) {
            s.m.at(i, i) = 6;
            if (i + 1 < 60) s.m.at(i, i + 1) = -6;
            *s.det *= 6;
        }
        return s;
    }();
    const struct {
        const char* name;
        StructuredMatrix s;
        bool dense_small;  // the bound must fall well below Hadamard's
    } cases[] = {{"random", {random_dense(rng, 40, INT32_LOW, INT32_HIGH), std::nullopt}, false},
                 {"random, small entries", {random_dense(rng, 50, -9, 9), std::nullopt}, false},
                 {"Hadamard", scaled_hadamard(64, INT32_HIGH), false},
                 {"6 U, proven at a checkpoint", six_bidiagonal, false},
                 {"unimodular", dense_from_diagonal(rng, unit_diagonal), true},
                 {"det p q r", dense_from_diagonal(rng, primes_diagonal), true}};
    for (const auto& [name, s, dense_small] : cases) {
        const std::int32_t n = s.m.n;
        const Entries32& a = s.m.entries;
        const double hadamard = log2_hadamard_bound(a, n);
        const mpz_class det =
            s.det ? *s.det : det_multimodular_large(a, n, hadamard, 1, {}, Backend::plain, 2, {});
        std::uint32_t prime = prime_below(dixon_prime_limit(n));
        std::vector<std::uint32_t> inverse;
        std::uint32_t det_mod_p = 0;
        while (!inverse_mod_plain(a, n, prime, inverse, det_mod_p)) prime = prime_below(prime);
        const DixonDivisor found = dixon_divisor(a, n, prime, inverse, hadamard, 2, {});
        ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), found.divisor.get_mpz_t())) << name;
        long exponent = 0;
        const double mantissa = mpz_get_d_2exp(&exponent, det.get_mpz_t());
        const double log2_det = static_cast<double>(exponent) + std::log2(std::abs(mantissa));
        EXPECT_GE(found.log2_det_bound, log2_det) << name;
        EXPECT_LE(found.log2_det_bound, hadamard) << name;
        if (dense_small) {
            EXPECT_LT(found.log2_det_bound, 0.8 * hadamard) << name;
        }
#ifdef DETERMINANTE_HAVE_BLAS
        // Cramer's bound with the orthogonal bound on det a_j for N: within
        // the two bits that x_j's bit lengths lose where the orthogonal bound
        // is tight, and well below the lifting's where the solution is huge.
        if (fastest_backend() != Backend::blas) continue;
        ASSERT_LT(found.component, static_cast<std::size_t>(n)) << name;
        const double tighter = log2_orthogonal_cramer_bound(a, n, found);
        EXPECT_GE(tighter, log2_det) << name;
        if (dense_small) {
            if (pivoted_orthogonal_bound_available(n)) {
                EXPECT_LT(tighter, 0.7 * found.log2_det_bound) << name;
            }
        } else {
            EXPECT_LT(tighter, log2_det + 2.1) << name;
        }

        // Cramer's rule on two solutions, each proven whole where the
        // lifting stops early (the loose bound's checkpoints): never below
        // log2 |det|, and where the solution is huge, below the bound of one
        // solution by most of the next smallest singular value.
        const std::vector<std::int32_t> b = dixon_right_hand_side(static_cast<std::size_t>(n));
        const std::vector<std::int32_t> c = dixon_right_hand_side(static_cast<std::size_t>(n), 1);
        ASSERT_NE(b, c);
        const DixonDivisor first = dixon_divisor(a, n, prime, inverse, hadamard, true, 2, {});
        const DixonDivisor second = dixon_divisor(a, n, prime, inverse, c, hadamard, true, 2, {});
        ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), second.divisor.get_mpz_t())) << name;
        EXPECT_GE(second.log2_det_bound, log2_det) << name;
        const double two = log2_two_solution_cramer_bound(a, n, first, b, second, c);
        const bool whole = !first.numerators.empty() && !second.numerators.empty();
        if (!whole) {
            EXPECT_EQ(two, std::numeric_limits<double>::infinity()) << name;
            continue;
        }
        EXPECT_GE(two, log2_det) << name;
        if (dense_small && pivoted_orthogonal_bound_available(n)) {
            EXPECT_LT(two, log2_orthogonal_cramer_bound(a, n, first) - 20) << name;
        }
#endif
    }
}

// A small determinant under entries near 2^31 with Hadamard's bound, the
// bound known to be loose: the solution is proven at a checkpoint by half of
// the steps, where the lifting stops (the last progress report before 1 at
// most 0.5; at order 120 the solution needs a little more than three
// eighths); with the bound not known to be loose it goes on past half of
// them. The divisor divides det either way.
TEST(DixonDivisor, StopsByHalfTheStepsWhereTheBoundIsLoose) {
    Rng rng(65);
    for (const std::int32_t last : {1, -7}) {
        std::vector<std::int32_t> diagonal(120, 1);
        diagonal[0] = last;
        const StructuredMatrix s = dense_from_diagonal(rng, diagonal);
        const std::int32_t n = s.m.n;
        std::uint32_t prime = prime_below(dixon_prime_limit(n));
        std::vector<std::uint32_t> inverse;
        std::uint32_t det_mod_p = 0;
        while (!inverse_mod_plain(s.m.entries, n, prime, inverse, det_mod_p)) prime = prime_below(prime);
        for (const bool loose : {true, false}) {
            double before_the_end = 0;
            const DixonDivisor found =
                dixon_divisor(s.m.entries, n, prime, inverse, log2_hadamard_bound(s.m.entries, n), loose, 2,
                              [&](double done) { before_the_end = done < 1 ? done : before_the_end; });
            EXPECT_TRUE(mpz_divisible_p(s.det->get_mpz_t(), found.divisor.get_mpz_t())) << "det " << last;
            if (loose) {
                EXPECT_LE(before_the_end, 0.5) << "det " << last;
            } else {
                EXPECT_GT(before_the_end, 0.5) << "det " << last;
            }
        }
    }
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
        const mpz_class other = dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 2, {}).divisor;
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
    const mpz_class d = dixon_divisor(a, n, p1 * p2, inverse, log2_hadamard_bound(a, n), 2, {}).divisor;
    EXPECT_EQ(d, divisor_of(a, n)) << "the divisor depends on b, not on the modulus";
}

TEST(InverseModTwoPrimes, InvertsModuloTheProduct) {
    // On each backend: a C = I modulo p1 p2, det a modulo each prime, and the
    // divisor from lifting modulo their product the same as from one prime;
    // false when either prime divides det a.
    Rng rng(46);
    const std::int32_t n = 60;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const mpz_class det = determinant(a, n);
    for (const Backend backend : every_backend()) {
        for (const auto& [p1, p2] : {std::pair{prime_below(1u << 14), prime_below(prime_below(1u << 14))},
                                     std::pair{101u, prime_below(1u << 16)}}) {
            InverseModTwoPrimes two;
            ASSERT_TRUE(inverse_mod_two_primes(backend, a, n, p1, p2, two));
            EXPECT_TRUE(is_inverse_mod(a, n, p1 * p2, two.inverse));
            EXPECT_EQ(two.det1, residue(det, p1));
            EXPECT_EQ(two.det2, residue(det, p2));
            EXPECT_EQ(dixon_divisor(a, n, p1 * p2, two.inverse, log2_hadamard_bound(a, n), 2, {}).divisor,
                      divisor_of(a, n));
        }
        // A diagonal holding the second prime: the inverse modulo it fails.
        const std::uint32_t p1 = prime_below(1u << 12), p2 = prime_below(p1);
        std::vector<std::int32_t> diagonal = random_diagonal(rng, 40, 1000);
        diagonal[5] = static_cast<std::int32_t>(p2);
        const KnownEntries multiple = known_by_construction(rng, diagonal);
        InverseModTwoPrimes two;
        EXPECT_FALSE(inverse_mod_two_primes(backend, multiple.a, 40, p1, p2, two));
    }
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
    EXPECT_EQ(dixon_divisor(a, n, p, inverse, log2_hadamard_bound(a, n), 2, {}).divisor, 1);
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

// What the lifting promises, checked by the definition: every digit in
// [-(p-1)/2, (p-1)/2], and a (sum of y_i p^i) = b mod p^k, over the
// integers.
testing::AssertionResult solves_mod_p_power(const Entries32& a, std::size_t n, const std::vector<std::int32_t>& b,
                                            std::uint32_t p, std::size_t k, std::span<const std::int32_t> digits) {
    const std::int64_t half = (std::int64_t{p} - 1) / 2;
    for (std::size_t i = 0; i < digits.size(); ++i)
        if (digits[i] < -half || digits[i] > half)
            return testing::AssertionFailure() << "digit " << digits[i] << " at " << i << " outside the balanced range";
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), p, k);
    std::vector<mpz_class> x(n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = k; i-- > 0;) x[j] = x[j] * p + digits[i * n + j];
    for (std::size_t l = 0; l < n; ++l) {
        mpz_class sum = -b[l];
        for (std::size_t j = 0; j < n; ++j) sum += x[j] * a[l * n + j];
        if (!mpz_divisible_p(sum.get_mpz_t(), power.get_mpz_t()))
            return testing::AssertionFailure() << "row " << l << " not solved mod p^" << k;
    }
    return testing::AssertionSuccess();
}

std::vector<std::int32_t> random_vector(Rng& rng, std::int32_t size, std::int32_t low, std::int32_t high) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(size));
    for (auto& entry : v) entry = random_entry(rng, low, high);
    return v;
}

struct LiftingCase {
    const char* what;
    Entries32 a;
    std::vector<std::int32_t> b;
    std::uint32_t p;
};

// The cases where the remainders r_i come nearest their bound, max S_l / 2 +
// 1 + max |b| (S_l the sum of |a_lj| on row l): a small prime with b at the
// 32-bit limit, where r_1 is about b / p; and a single large entry, where r_i
// tends to a / 2 times a digit. Each must lift to the end, every digit
// balanced.
TEST(Lifting, RemaindersReachTheirBoundAndTheDigitsStayBalanced) {
    Rng rng(60);
    std::vector<LiftingCase> cases;
    const KnownDense unimodular = known_dense(rng, 40, -1, 1, 200);  // det +-1: invertible mod every p
    for (const std::uint32_t p : {3u, 5u, 101u})
        cases.push_back({"entries -1 .. 1, b at the limit", unimodular.m.entries, std::vector<std::int32_t>(40, INT32_HIGH), p});
    std::vector<std::int32_t> alternating(40);
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? INT32_LOW + 1 : INT32_HIGH;
    cases.push_back({"entries -1 .. 1, b alternating at the limits", unimodular.m.entries, alternating, 3});
    for (const std::int32_t entry : {INT32_HIGH, INT32_LOW + 1, 1 << 30})
        for (const std::int32_t b : {1, -1, 12345, INT32_HIGH})
            for (const std::uint32_t p : {3u, 7u, 65537u})
                cases.push_back({"one entry", {entry}, {b}, p});
    const Entries32 full = random_entries(rng, 40, INT32_LOW, INT32_HIGH);
    cases.push_back({"full range", full, random_vector(rng, 40, INT32_LOW, INT32_HIGH), prime_below(dixon_prime_limit(40))});
    cases.push_back({"full range, p above the limit", full, random_vector(rng, 40, INT32_LOW, INT32_HIGH),
                     prime_below(1u << 31)});
    for (const auto& c : cases) {
        const auto n = static_cast<std::int32_t>(c.b.size());
        std::vector<std::uint32_t> inverse;
        std::uint32_t det = 0;
        ASSERT_TRUE(inverse_mod_plain(c.a, n, c.p, inverse, det)) << c.what << ", p " << c.p;
        const std::size_t k = 30;
        PAdicLifting lifting = start_p_adic_lifting(c.a, n, c.p, inverse, c.b);
        ASSERT_TRUE(lift_p_adic_digits(lifting, k, k, 2, {})) << c.what << ", p " << c.p;
        EXPECT_TRUE(solves_mod_p_power(c.a, static_cast<std::size_t>(n), c.b, c.p, k, lifting.digits))
            << c.what << ", p " << c.p;
    }
}

// One entry of a^-1 mod p off by one, wherever it is: the first step's
// division by p is inexact in the rows that meet it, and the lifting says so.
TEST(Lifting, AWrongInverseIsCaught) {
    Rng rng(61);
    const std::int32_t n = 50;
    const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::vector<std::int32_t> b = random_vector(rng, n, -1024, 1024);
    for (const std::uint32_t p : {101u, prime_below(dixon_prime_limit(n))}) {
        std::vector<std::uint32_t> inverse;
        std::uint32_t det = 0;
        ASSERT_TRUE(inverse_mod_plain(a, n, p, inverse, det));
        for (const std::size_t at : {std::size_t{0}, std::size_t{7 * n + 3}, inverse.size() - 1}) {
            std::vector<std::uint32_t> wrong = inverse;
            wrong[at] = (wrong[at] + 1) % p;
            PAdicLifting lifting = start_p_adic_lifting(a, n, p, wrong, b);
            double reached = 0;
            EXPECT_FALSE(lift_p_adic_digits(lifting, 400, 400, 3, [&](double done) { reached = done; }))
                << "p " << p << ", entry " << at;
            EXPECT_LT(reached, 0.1) << "every thread stops at the step that found it, p " << p << ", entry " << at;
        }
    }
}

// The rows' split follows the workers' speeds: a slower worker gives rows
// away, halfway at a time and never below half an equal share, and the edges
// always cover 0 .. n in order.
TEST(Lifting, TheRowsSplitFollowsTheWorkersSpeeds) {
    const struct {
        const char* what;
        std::vector<std::size_t> edges;
        std::vector<double> busy;
        std::vector<std::size_t> expected;
    } cases[] = {
        {"equal speeds", {0, 25, 50, 75, 100}, {1, 1, 1, 1}, {0, 25, 50, 75, 100}},
        // Speeds 25, 25, 25, 12.5 rows a second: targets 28.6 and 14.3 rows,
        // halfway 26.8 and 19.6.
        {"the last twice as slow", {0, 25, 50, 75, 100}, {1, 1, 1, 2}, {0, 27, 54, 80, 100}},
        // Speeds 50, 25, 25, 25: targets 40 and 20 rows, halfway 32.5 and 22.5.
        {"the first twice as fast", {0, 25, 50, 75, 100}, {0.5, 1, 1, 1}, {0, 33, 55, 78, 100}},
        // Halfway to nothing is 10 rows, raised to half an equal share, 25,
        // against 90: 25 / 115 of the rows.
        {"a slow one keeps half an equal share", {0, 20, 100}, {1e6, 1}, {0, 22, 100}},
        {"nothing measured", {0, 10, 30}, {0, 0}, {0, 10, 30}},
        {"one worker", {0, 7}, {3}, {0, 7}},
    };
    for (const auto& c : cases) EXPECT_EQ(rebalanced_rows(c.edges, c.busy), c.expected) << c.what;

    // Unequal splits over many rounds: always ordered, from 0 to n, and a
    // constant speed ratio settles near its split.
    std::vector<std::size_t> edges = {0, 1, 2, 997, 1000};
    for (int round = 0; round < 30; ++round) {
        std::vector<double> busy(4);
        for (std::size_t w = 0; w < 4; ++w)
            busy[w] = static_cast<double>(edges[w + 1] - edges[w]) * (1 + static_cast<double>(w) / 4);
        edges = rebalanced_rows(edges, busy);
        ASSERT_EQ(edges.size(), 5u);
        EXPECT_EQ(edges.front(), 0u);
        EXPECT_EQ(edges.back(), 1000u);
        EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end())) << "round " << round;
    }
    // Speeds 1, 4/5, 2/3, 4/7 share 1000 rows as 329, 263, 219, 188.
    EXPECT_NEAR(static_cast<double>(edges[1]), 329, 3);
    EXPECT_NEAR(static_cast<double>(edges[2]), 593, 3);
    EXPECT_NEAR(static_cast<double>(edges[3]), 812, 3);
}

namespace {

// a x = b with full-range entries and b in [-1024, 1024] from `seed`, and
// a^-1 mod the largest prime the lifting takes at order n.
struct RandomSystem {
    Entries32 a;
    std::vector<std::int32_t> b;
    std::uint32_t p;
    std::vector<std::uint32_t> inverse;
};
RandomSystem random_system(std::uint64_t seed, std::int32_t n) {
    Rng rng(seed);
    RandomSystem s{random_entries(rng, n, INT32_LOW, INT32_HIGH), random_vector(rng, n, -1024, 1024),
                   prime_below(dixon_prime_limit(n)), {}};
    std::uint32_t det = 0;
    EXPECT_TRUE(inverse_mod_plain(s.a, n, s.p, s.inverse, det));
    return s;
}

// Its lifting on one thread, 500 steps: the digits every split must give.
PAdicLifting lifted_alone(const RandomSystem& s, std::int32_t n) {
    PAdicLifting alone = start_p_adic_lifting(s.a, n, s.p, s.inverse, s.b);
    EXPECT_TRUE(lift_p_adic_digits(alone, 500, 500, 1, {}));
    return alone;
}

}  // namespace

// Whatever the split, each row's digits are those of the lifting on one
// thread: through many re-splittings, on as many workers as the order allows.
TEST(Lifting, TheSameDigitsOnAnyNumberOfWorkers) {
    const std::int32_t n = 60;
    const RandomSystem system = random_system(62, n);
    const auto& [a, b, p, inverse] = system;
    const PAdicLifting alone = lifted_alone(system, n);
    for (const std::size_t workers : {2, 5, 60}) {
        PAdicLifting shared = start_p_adic_lifting(a, n, p, inverse, b);
        // In two calls, as the checkpoints make them.
        ASSERT_TRUE(lift_p_adic_digits(shared, 170, 500, workers, {}));
        ASSERT_TRUE(lift_p_adic_digits(shared, 500, 500, workers, {}));
        EXPECT_TRUE(std::equal(alone.digits.begin(), alone.digits.end(), shared.digits.begin(), shared.digits.end()))
            << workers << " workers";
        EXPECT_EQ(alone.remainders, shared.remainders) << workers << " workers";
    }
}


// With the rows in blocks over processes (stood in for by threads with
// vectors of their own), the digits of process 0 are those of the lifting
// alone, the remainders of every block too, over calls that continue the
// blocks held; and the divisor and solution the same. A process short of
// memory gets no rows, and meets the others all the same.
TEST(LiftingByRows, TheSameDigitsOnAnyNumberOfProcesses) {
    const std::int32_t n = 60;
    const RandomSystem system = random_system(63, n);
    const auto& [a, b, p, inverse] = system;
    const PAdicLifting alone = lifted_alone(system, n);
    const DixonDivisor whole = dixon_divisor(a, n, p, inverse, b, 2000, false, 1, {});
    const std::vector<std::vector<std::size_t>> runs = {{1, 1}, {2, 1, 3}, {1, 1, 1, 1, 1}, {1, 1, 1}};
    for (const std::vector<std::size_t>& threads : runs) {
        const bool short_of_memory = &threads == &runs.back();  // process 1
        ProcessesByThreads processes(threads, short_of_memory ? std::vector<std::size_t>{1} : std::vector<std::size_t>{});
        PAdicLifting shared = start_p_adic_lifting(a, n, p, inverse, b);
        shared.elsewhere = &processes.rows();
        ASSERT_TRUE(lift_p_adic_digits(shared, 170, 500, threads[0], {}));
        ASSERT_TRUE(lift_p_adic_digits(shared, 500, 500, threads[0], {}));
        EXPECT_TRUE(std::equal(alone.digits.begin(), alone.digits.end(), shared.digits.begin(), shared.digits.end()))
            << threads.size() << " processes";
        for (std::size_t k = 0; k < threads.size(); ++k)
            for (std::size_t l = shared.edges[k]; l < shared.edges[k + 1]; ++l)
                EXPECT_EQ((k == 0 ? shared : processes.held(k)).remainders[l], alone.remainders[l]) << "row " << l;
        if (short_of_memory) {
            EXPECT_EQ(shared.edges[1], shared.edges[2]) << "rows for a process short of memory";
        }
        const DixonDivisor found = dixon_divisor(a, n, p, inverse, b, 2000, false, threads[0], {}, 0, &processes.rows());
        EXPECT_EQ(found.divisor, whole.divisor);
        EXPECT_EQ(found.numerators, whole.numerators);
    }
}

// a = diag(a1, a2) and C wrong in a2's block alone: only the rows of a2,
// the second process's, see an inexact division, and all processes stop at
// that step with the lifting failed; and a progress report that throws on
// process 0 stops them all too (else they would wait at the next meeting).
TEST(LiftingByRows, AnyProcessStopsThemAll) {
    Rng rng(64);
    const std::size_t half = 30, n = 2 * half;
    Entries32 a(n * n, 0);
    for (std::size_t block = 0; block < 2; ++block)
        for (std::size_t i = 0; i < half; ++i)
            for (std::size_t j = 0; j < half; ++j)
                a[(block * half + i) * n + block * half + j] = random_entry(rng, -1000, 1000);
    const std::vector<std::int32_t> b = random_vector(rng, n, -1024, 1024);
    const std::uint32_t p = prime_below(dixon_prime_limit(static_cast<std::int32_t>(n)));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    ASSERT_TRUE(inverse_mod_plain(a, static_cast<std::int32_t>(n), p, inverse, det));
    inverse[half * n + half] = (inverse[half * n + half] + 1) % p;
    {
        ProcessesByThreads processes({1, 1});
        PAdicLifting lifting = start_p_adic_lifting(a, static_cast<std::int32_t>(n), p, inverse, b);
        lifting.elsewhere = &processes.rows();
        EXPECT_FALSE(lift_p_adic_digits(lifting, 50, 50, 1, {}));
        EXPECT_LT(lifting.steps, 50u);
    }
    ASSERT_TRUE(inverse_mod_plain(a, static_cast<std::int32_t>(n), p, inverse, det));
    ProcessesByThreads processes({2, 1, 1});
    PAdicLifting lifting = start_p_adic_lifting(a, static_cast<std::int32_t>(n), p, inverse, b);
    lifting.elsewhere = &processes.rows();
    const ProgressReport stop = [](double done) {
        if (done >= 0.5) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(lift_p_adic_digits(lifting, 400, 400, 2, stop), std::runtime_error);
    EXPECT_LT(lifting.steps, 400u);
}

// Column 3 a multiple of the prime q = 65521: q divides det a, and the
// denominator of x_3 = (a^-1 b)_3 but of no other component (but by a chance
// of about 1/q). The four components that dixon_divisor takes hold it; the
// first alone would miss it every time.
TEST(DixonDivisor, TheFirstFourComponentsAllCount) {
    Rng rng(62);
    const std::int32_t n = 40, q = 65521;
    for (int trial = 0; trial < 8; ++trial) {
        Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
        for (std::int32_t i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + 3] = q * random_entry(rng, -32767, 32767);
        const mpz_class det = determinant(a, n);
        const mpz_class d = divisor_of(a, n);
        ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), d.get_mpz_t()));
        EXPECT_TRUE(mpz_divisible_ui_p(d.get_mpz_t(), q)) << "trial " << trial << ", det / divisor " << det / d;
    }
}

// [I 0; C M] with M random: x = a^-1 b has its first four components b's
// own, integral, so that the components taken from the first give the
// divisor 1; from the fifth on, they give most of det a = det M. A run that
// draws the first component cannot be defeated by such a matrix.
TEST(DixonDivisor, TheComponentsTakenFromTheOneGiven) {
    Rng rng(64);
    const std::int32_t n = 60, k = 4;
    Entries32 a = random_entries(rng, n, -(1 << 20), 1 << 20);
    for (std::int32_t i = 0; i < k; ++i)
        for (std::int32_t j = 0; j < n; ++j) a[static_cast<std::size_t>(i) * n + j] = i == j ? 1 : 0;
    const mpz_class det = determinant(a, n);
    std::uint32_t p = prime_below(dixon_prime_limit(n)), det_mod_p = 0;
    std::vector<std::uint32_t> inverse;
    while (!inverse_mod_plain(a, n, p, inverse, det_mod_p)) p = prime_below(p);
    const std::vector<std::int32_t> b = dixon_right_hand_side(static_cast<std::size_t>(n));
    const double bound = log2_hadamard_bound(a, n);
    const auto divisor = [&](std::size_t first) {
        return dixon_divisor(a, n, p, inverse, b, bound, false, 1, {}, first).divisor;
    };
    EXPECT_EQ(divisor(0), 1);
    for (const std::size_t first : {std::size_t{4}, std::size_t{30}, std::size_t{58}}) {
        const mpz_class d = divisor(first);
        ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), d.get_mpz_t())) << "from component " << first;
        EXPECT_LT(abs(det / d), 1 << 20) << "from component " << first << ", det / divisor " << det / d;
    }
}

#ifdef DETERMINANTE_HAVE_BLAS
// Under the bound det_divisor_then_primes uses (the orthogonal bound where it
// is smaller, within a hundredth of a bit of log2 |det|), the divisor is
// still most of det, and the lifting's own prime is enough for the rest: a
// bound on det rounded the wrong way would leave it 1 on about half of them.
TEST(DixonDivisor, MostOfTheDeterminantUnderTheBoundTheMethodUses) {
    if (fastest_backend() != Backend::blas) GTEST_SKIP() << "no BLAS at run time";
    set_backend_threads(Backend::blas, 1);
    Rng rng(63);
    for (std::int32_t n = 40; n < 60; ++n) {
        const Entries32 a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
        const double bound = std::min(log2_hadamard_bound(a, n), log2_orthogonal_bound(a, n));
        std::uint32_t p = prime_below(std::min(elimination_prime_limit(Backend::blas), dixon_prime_limit(n)));
        std::vector<std::uint32_t> inverse;
        std::uint32_t det_mod_p = 0;
        while (!inverse_mod_plain(a, n, p, inverse, det_mod_p)) p = prime_below(p);
        const mpz_class d = dixon_divisor(a, n, p, inverse, bound, 2, {}).divisor;
        const mpz_class det = determinant(a, n);
        ASSERT_TRUE(mpz_divisible_p(det.get_mpz_t(), d.get_mpz_t())) << "order " << n;
        EXPECT_LT(abs(det / d), 1 << 20) << "order " << n << ", det / divisor " << det / d;
        const double quotient_bits = bound - static_cast<double>(mpz_sizeinbase(d.get_mpz_t(), 2) - 1);
        EXPECT_LT(quotient_bits + 1, std::log2(p)) << "order " << n << ": more primes than the lifting's";
    }
}
#endif

// A 2 x 2 block with the given entries beside a block of order n - 2 with
// entries in [low, high], known by construction; the rows then shuffled.
KnownEntries with_corner_block(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high,
                               const std::int32_t (&corner)[4]) {
    const KnownDense rest = known_dense(rng, n - 2, low, high, 6 * n);
    const auto at = [n](std::int32_t i, std::int32_t j) { return static_cast<std::size_t>(i) * n + j; };
    KnownEntries k{Entries32(static_cast<std::size_t>(n) * n), rest.det};
    k.a[at(0, 0)] = corner[0], k.a[at(0, 1)] = corner[1], k.a[at(1, 0)] = corner[2], k.a[at(1, 1)] = corner[3];
    // Through to_mpz: GMP takes no 64-bit word where long has 32 bits (Windows).
    k.det *= to_mpz(int128{corner[0]} * corner[3] - int128{corner[1]} * corner[2]);
    for (std::int32_t i = 0; i < n - 2; ++i)
        for (std::int32_t j = 0; j < n - 2; ++j) k.a[at(i + 2, j + 2)] = rest.m.entries[static_cast<std::size_t>(i) * (n - 2) + j];
    k.det *= shuffle_rows(rng, k.a, n);
    return k;
}

TEST(DixonDivisor, NarrowWidthsAtTheirLimits) {
    const struct {
        std::int32_t low, high;
        std::int32_t corner[4];
        int bits;
    } cases[] = {
        {-128, 127, {-128, 127, 127, -128}, 8},
        {-128, 127, {128, 127, 127, -128}, 16},  // one entry beyond
        {-128, 127, {-129, 127, 127, -128}, 16},
        {-32768, 32767, {-32768, 32767, 32767, -32768}, 16},
        {-32768, 32767, {32768, 32767, 32767, -32768}, 32},
        {-32768, 32767, {-32769, 32767, 32767, -32768}, 32},
    };
    Rng rng(43);
    const std::int32_t n = 72;
    for (const auto& c : cases) {
        const KnownEntries k = with_corner_block(rng, n, c.low, c.high, c.corner);
        EXPECT_EQ(narrow_entries(k.a).bits, c.bits) << c.corner[0];
        const mpz_class d = divisor_of(k.a, n);
        EXPECT_GT(d, 1) << c.corner[0];
        EXPECT_TRUE(mpz_divisible_p(k.det.get_mpz_t(), d.get_mpz_t())) << c.corner[0];
        EXPECT_EQ(determinant(k.a, n), k.det) << c.corner[0];
    }
}

// Order n, 1 on the diagonal but for `last` at the end, -2 above it: the
// inverse holds 2^(j-i), so x = a^-1 b has entries near 2^n |b|, far above
// b, while S = 3 and det a = last.
Entries32 doubling_bidiagonal(std::int32_t n, std::int32_t last) {
    Entries32 a(static_cast<std::size_t>(n) * n);
    for (std::int32_t i = 0; i < n; ++i) {
        a[static_cast<std::size_t>(i) * n + i] = i + 1 == n ? last : 1;
        if (i + 1 < n) a[static_cast<std::size_t>(i) * n + i + 1] = -2;
    }
    return a;
}

// a v == d b, exactly.
bool solves(const Entries32& a, std::int32_t order, const std::vector<std::int32_t>& b, const IntegerSolution& s) {
    const auto n = static_cast<std::size_t>(order);
    for (std::size_t l = 0; l < n; ++l) {
        mpz_class sum = -s.denominator * b[l];
        for (std::size_t j = 0; j < n; ++j) sum += s.numerators[j] * a[l * n + j];
        if (sum != 0) return false;
    }
    return true;
}

std::vector<std::uint32_t> inverse_of(const Entries32& a, std::int32_t n, std::uint32_t p) {
    std::vector<std::uint32_t> inverse;
    std::uint32_t det = 0;
    EXPECT_TRUE(inverse_mod_plain(a, n, p, inverse, det));
    return inverse;
}

// Order 24, upper triangular with 1 on the diagonal and -2 above it, so that
// the solution of det 1 grows as 2^n and S max |v| is far above d B, and on
// the first row also 16 entries -2^31: its magnitudes sum to S = 2^35 + 3,
// which cut to 32 bits would be 3.
Entries32 row_sum_past_32_bits() {
    const std::size_t n = 24;
    Entries32 a(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i * n + i] = 1;
        if (i + 1 < n) a[i * n + i + 1] = -2;
    }
    for (std::size_t j = 2; j < 18; ++j) a[j] = INT32_LOW;
    return a;
}

TEST(IntegerSolution, AcceptedOnlyWhenItSolvesExactly) {
    // At every precision: a candidate is accepted only with a v = d b. The
    // true d is accepted exactly from the precision where S max |v| + d B <
    // M (its residues, in (-M/2, M/2], are the numerators once M > 2 max
    // |v|, and without the factor S the check would take them earlier, as it
    // would with S cut to 32 bits: S is about 2^35 for the full-range
    // matrix); d + M, which gives the same residues, is refused at every
    // precision (by the term d B).
    Rng rng(44);
    const struct {
        Entries32 a;
        std::int32_t n;
    } systems[] = {{doubling_bidiagonal(40, 3), 40}, {random_entries(rng, 30, -9, 9), 30},
                   {random_entries(rng, 24, INT32_LOW, INT32_HIGH), 24},
                   {row_sum_past_32_bits(), 24}};
    const std::uint32_t p = prime_below(1u << 20);
    for (const auto& [a, n] : systems) {
        std::vector<std::int32_t> b(static_cast<std::size_t>(n));
        for (auto& v : b) v = random_entry(rng, -1000, 1000);
        // The true solution, from all the steps, for the check at each one.
        PAdicLifting whole = start_p_adic_lifting(a, n, p, inverse_of(a, n, p), b);
        ASSERT_TRUE(lift_p_adic_digits(whole, 200, 200, 1, {}));
        IntegerSolution truth;
        ASSERT_TRUE(solution_at_checkpoint(whole, mpz_class(1) << 2000, 1, truth));
        ASSERT_TRUE(solves(a, n, b, truth));
        mpz_class largest_v;
        for (const mpz_class& v : truth.numerators) largest_v = std::max(largest_v, mpz_class(abs(v)));

        PAdicLifting lifting = start_p_adic_lifting(a, n, p, inverse_of(a, n, p), b);
        mpz_class d;  // the true denominator, once found
        bool refused_first = false;
        int accepted = 0;
        mpz_class row_sums_bound = 0;  // S = max_l sum_j |a_lj|
        for (std::int32_t l = 0; l < n; ++l) {
            mpz_class sum = 0;
            for (std::int32_t j = 0; j < n; ++j) sum += abs(mpz_class(a[static_cast<std::size_t>(l) * n + j]));
            row_sums_bound = std::max(row_sums_bound, sum);
        }
        std::int32_t largest_b = 0;
        for (const std::int32_t v : b) largest_b = std::max(largest_b, std::abs(v));
        for (std::size_t steps = 1; steps <= 200; ++steps) {
            ASSERT_TRUE(lift_p_adic_digits(lifting, steps, 200, 1, {}));
            IntegerSolution at_checkpoint, given;
            if (solution_at_checkpoint(lifting, mpz_class(1) << 2000, 2, at_checkpoint)) {
                ASSERT_TRUE(solves(a, n, b, at_checkpoint)) << "order " << n << ", " << steps << " steps";
                if (d == 0) d = at_checkpoint.denominator;
                EXPECT_EQ(at_checkpoint.denominator, d);
            } else if (d == 0) {
                refused_first = true;
            }
            mpz_class modulus;
            mpz_ui_pow_ui(modulus.get_mpz_t(), p, steps);
            const bool within = row_sums_bound * largest_v + truth.denominator * largest_b < modulus;
            EXPECT_EQ(solution_for_denominator(lifting, truth.denominator, 1, given), within)
                << "order " << n << ", " << steps << " steps";
            if (d == 0) continue;
            EXPECT_FALSE(solution_for_denominator(lifting, d + modulus, 2, given)) << steps << " steps";
            if (solution_for_denominator(lifting, d, 3, given)) {
                ASSERT_TRUE(solves(a, n, b, given)) << "order " << n << ", " << steps << " steps";
                if (++accepted == 5) break;
            }
        }
        EXPECT_NE(d, 0) << "order " << n;
        EXPECT_TRUE(refused_first) << "order " << n << ": solved from the first step";
    }
}

TEST(IntegerSolution, WrongDenominatorsAreRefused) {
    Rng rng(45);
    const std::int32_t n = 30;
    const KnownEntries k = known_by_construction(rng, random_diagonal(rng, n, 1000));
    std::vector<std::int32_t> b(n);
    for (auto& v : b) v = random_entry(rng, -1000, 1000);
    const std::uint32_t p = prime_below(1u << 22);
    PAdicLifting lifting = start_p_adic_lifting(k.a, n, p, inverse_of(k.a, n, p), b);
    ASSERT_TRUE(lift_p_adic_digits(lifting, 400, 400, 1, {}));
    IntegerSolution s;
    ASSERT_TRUE(solution_at_checkpoint(lifting, mpz_class(1) << 2000, 1, s));
    EXPECT_TRUE(solves(k.a, n, b, s));
    EXPECT_TRUE(mpz_divisible_p(k.det.get_mpz_t(), s.denominator.get_mpz_t()));
    IntegerSolution wrong;
    for (const mpz_class& d : {mpz_class(s.denominator + 1), mpz_class(s.denominator - 1), mpz_class(1)})
        if (d > 0 && d != s.denominator) {
            EXPECT_FALSE(solution_for_denominator(lifting, d, 1, wrong)) << d;
        }
    // A multiple of the denominator solves it too, and is reduced to it.
    ASSERT_TRUE(solution_for_denominator(lifting, s.denominator * 7, 1, wrong));
    EXPECT_EQ(wrong.denominator, s.denominator);
}

TEST(DixonDivisor, StopsEarlyOnASmallSolution) {
    // a = 6 U, U with 1 on the diagonal and -1 above it: det a = 6^n, while
    // x = U^-1 b / 6 has numerators below n max |b| and denominator 6, far
    // below the bounds (Hadamard's, about 3.1 n bits for each): the
    // checkpoint at an eighth of the steps has the solution.
    const std::int32_t n = 60;
    Entries32 a(static_cast<std::size_t>(n) * n);
    for (std::int32_t i = 0; i < n; ++i) {
        a[static_cast<std::size_t>(i) * n + i] = 6;
        if (i + 1 < n) a[static_cast<std::size_t>(i) * n + i + 1] = -6;
    }
    std::vector<double> reports;
    const std::uint32_t p = prime_below(dixon_prime_limit(n));
    const mpz_class d = dixon_divisor(a, n, p, inverse_of(a, n, p), log2_hadamard_bound(a, n), 1,
                                      [&](double done) { reports.push_back(done); })
                            .divisor;
    EXPECT_EQ(d, 6);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 1);
    EXPECT_LE(reports[reports.size() - 2], 0.25);
    mpz_class det;
    mpz_ui_pow_ui(det.get_mpz_t(), 6, n);
    EXPECT_EQ(determinant(a, n), det);
}

// The unimodularity certificate, against determinants known by construction
// (dense, entries near 2^31, so that the inverse's entries have thousands of
// bits), on every backend at hand.

TEST(UnimodularCertificate, ProvesTheDeterminantWhereItIsTheDenominator) {
    // det 2's denominator is 1 for some right-hand sides: the matrix of
    // determinant det a / 1 = 2 is then not unimodular, and only its factor 2
    // from the kernel mod 2 proves it.
    int proven = 0;
    for (const Backend backend : every_backend()) {
        for (const char* name : {"unimodular", "det2", "det-7", "lifting-primes"}) {
            for (const std::int32_t n : {40, 90}) {
                const StructuredMatrix s = *structured_matrix(name, n, 5);
                const std::uint32_t p = prime_below(1u << 22);
                std::vector<std::uint32_t> inverse;
                std::uint32_t det = 0;
                ASSERT_TRUE(inverse_mod(backend, s.m.entries, n, p, inverse, det));
                const DixonDivisor lifted =
                    dixon_divisor(s.m.entries, n, p, inverse, log2_hadamard_bound(s.m.entries, n), true, 2, {});
                ASSERT_FALSE(lifted.numerators.empty()) << name << ", order " << n;
                const bool expected = abs(*s.det) == lifted.denominator;
                EXPECT_EQ(proves_det_is_denominator(backend, s.m.entries, n, lifted.numerators, lifted.denominator,
                                                    false, 2, {}),
                          expected)
                    << name << ", order " << n << ", denominator " << lifted.denominator;
                proven += expected;
                // With the factor 2 from the kernel mod 2: only det 2 over an
                // odd denominator.
                const bool twice = abs(*s.det) == 2 * lifted.denominator && lifted.denominator % 2 == 1;
                EXPECT_EQ(proves_det_is_denominator(backend, s.m.entries, n, lifted.numerators, lifted.denominator,
                                                    true, 2, {}),
                          twice)
                    << name << ", order " << n << ", twice the denominator " << lifted.denominator;
                proven += twice;
            }
        }
    }
    EXPECT_GE(proven, 8 * static_cast<int>(every_backend().size()));
}

// The certificate's residues against the integers themselves: every integer
// of (-P / 2, P / 2) in a wide range about 0 (P = 181 * 179 * 173, some
// 5.6 million, and 251 * 241 * 239, the largest primes VNNI takes) goes to
// its digits and to its residues modulo further primes, small and large;
// exact multiples are where a float quotient falls short.
TEST(ByteResidues, DigitsAndResiduesOfBalancedIntegers) {
    const std::vector<std::uint32_t> sets[] = {{181, 179, 173}, {251, 241, 239}};
    for (const std::vector<std::uint32_t>& primes : sets) {
        BytePrimes m;
        for (const std::uint32_t p : primes) add_prime(m, p);
        const auto half = static_cast<std::int64_t>(m.product / 2);
        std::vector<std::int64_t> xs;
        for (std::int64_t x = -half; x <= half; x += 7) xs.push_back(x);
        std::vector<Bytes> r(3, Bytes(xs.size()));
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t e = 0; e < xs.size(); ++e) {
                const std::int64_t p = m.primes[i];
                r[i][e] = static_cast<std::uint8_t>((xs[e] % p + p) % p);
            }
        Bytes above;
        to_digits(m, r, above, 3);
        const std::int64_t p0 = primes[0], p1 = primes[1];
        for (std::size_t e = 0; e < xs.size(); ++e) {
            const std::int64_t value = r[0][e] + p0 * (r[1][e] + p1 * std::int64_t{r[2][e]});
            ASSERT_EQ(value - (above[e] ? static_cast<std::int64_t>(m.product) : 0), xs[e]);
        }
        for (const std::uint32_t q : {3u, 41u, 43u, 131u, 167u, 233u}) {
            Bytes out;
            digits_mod(m, r, above, q, out, 3);
            for (std::size_t e = 0; e < xs.size(); ++e)
                ASSERT_EQ(out[e], (xs[e] % q + q) % q) << xs[e] << " mod " << q;
        }
    }
    for (const std::uint32_t p : {3u, 41u, 181u, 251u}) {
        Bytes s, t, out;
        for (std::uint32_t a = 0; a < p * p; ++a) {
            s.push_back(static_cast<std::uint8_t>(a / p));
            t.push_back(static_cast<std::uint8_t>(a % p));
        }
        difference_times(s, t, p - 2, p, out, 2);
        for (std::size_t e = 0; e < s.size(); ++e) ASSERT_EQ(out[e], (s[e] + p - t[e]) * (p - 2) % p);
    }
}

TEST(UnimodularCertificate, ProvesNoMatrixOfAnotherDeterminant) {
    Rng rng(43);
    const Entries32 random = random_entries(rng, 30, INT32_LOW, INT32_HIGH);
    const struct {
        const char* what;
        std::int32_t n;
        Entries32 a;
        bool unimodular;
    } cases[] = {
        {"det 1", 2, {2, 1, 1, 1}, true},
        {"det -1", 2, {0, 1, 1, 0}, true},
        {"det 2", 2, {2, 0, 0, 1}, false},
        {"singular", 2, {1, 2, 2, 4}, false},
        {"det 2, dense", 60, structured_matrix("det2", 60, 9)->m.entries, false},
        {"det -7, dense", 60, structured_matrix("det-7", 60, 9)->m.entries, false},
        {"unimodular, dense", 60, structured_matrix("unimodular", 60, 9)->m.entries, true},
        {"random", 30, random, false},
    };
    for (const Backend backend : every_backend())
        for (const auto& c : cases)
            EXPECT_EQ(proves_unimodular(backend, c.a, c.n, static_cast<std::size_t>(c.n), {}, 2, {}), c.unimodular)
                << c.what;
}

TEST(UnimodularCertificate, StopsWhereTheResidueRepeats) {
    // Det 2: the residue settles on a matrix that is not 0 by the fifth of
    // the seven steps at most, and then repeats; progress is reported once a
    // step.
    for (const Backend backend : every_backend()) {
        const Entries32 a = structured_matrix("det2", 60, 9)->m.entries;
        std::vector<double> reported;
        EXPECT_FALSE(proves_unimodular(backend, a, 60, 60, {}, 2, [&](double done) { reported.push_back(done); }));
        ASSERT_FALSE(reported.empty());
        EXPECT_LT(reported.back(), 0.9);
    }
}

TEST(UnimodularCertificate, TheColumnReplacedIsTheOneProven) {
    // diag(2, 1) with column 0 replaced by (1, 0) is the identity; by (1, 1),
    // det 1 too; by (2, 0), det 2.
    const Entries32 a{2, 0, 0, 1};
    const std::int64_t identity[] = {1, 0}, shear[] = {1, 1}, doubled[] = {2, 0};
    for (const Backend backend : every_backend()) {
        EXPECT_TRUE(proves_unimodular(backend, a, 2, 0, identity, 1, {}));
        EXPECT_TRUE(proves_unimodular(backend, a, 2, 0, shear, 1, {}));
        EXPECT_FALSE(proves_unimodular(backend, a, 2, 0, doubled, 1, {}));
    }
}

TEST(UnimodularCertificate, TheFactorTwoFromAColumnWhereTheKernelVectorIsOne) {
    // det 2 over a denominator of 1 (whose numerators then do not matter),
    // its columns exchanged so that the kernel vector mod 2 is 0 in the first.
    for (const Backend backend : every_backend()) {
        for (const std::uint64_t seed : {3, 4}) {
            Entries32 a = structured_matrix("det2", 50, seed)->m.entries;
            const std::vector<std::uint8_t> k = kernel_vector_mod_2(a, 50);
            ASSERT_FALSE(k.empty());
            const auto zero = static_cast<std::size_t>(std::find(k.begin(), k.end(), 0) - k.begin());
            ASSERT_LT(zero, k.size());
            for (std::size_t i = 0; i < 50; ++i) std::swap(a[i * 50], a[i * 50 + zero]);
            const std::vector<mpz_class> numerators(50, 0);
            EXPECT_TRUE(proves_det_is_denominator(backend, a, 50, numerators, 1, true, 1, {})) << seed;
            EXPECT_FALSE(proves_det_is_denominator(backend, a, 50, numerators, 1, false, 1, {})) << seed;
        }
    }
}

TEST(UnimodularCertificate, NumeratorsThatDoNotSolveModTheDenominatorAreRefused) {
    // a = [[2, 1], [1, 1]] has det 1. Numerators (1, 0) over 2 do not solve
    // a x = b (a (1, 0) = (2, 1) is odd in its second entry); rounded, the
    // column would make the identity's shear, unimodular, and "prove" |det a|
    // = 2. Over a = diag(2, 1), where they do solve it, |det a| = 2 is proven.
    const mpz_class numerators[] = {1, 0};
    for (const Backend backend : every_backend()) {
        EXPECT_FALSE(proves_det_is_denominator(backend, Entries32{2, 1, 1, 1}, 2, numerators, 2, false, 1, {}));
        EXPECT_TRUE(proves_det_is_denominator(backend, Entries32{2, 0, 0, 1}, 2, numerators, 2, false, 1, {}));
    }
}

TEST(UnimodularCertificate, TheMethodWithItGivesTheDeterminant) {
    // The certificate tried at a small order: where it proves |det| = D the
    // sign comes from det mod the lifting's prime (det -7); where it cannot
    // (det 2 over a denominator of 1, a random matrix), the primes decide.
    Rng rng(44);
    const Entries32 random = random_entries(rng, 50, INT32_LOW, INT32_HIGH);
    for (const Backend backend : every_backend()) {
        for (const char* name : {"unimodular", "det2", "det-7", "lifting-primes"}) {
            const StructuredMatrix s = *structured_matrix(name, 70, 11);
            EXPECT_EQ(det_divisor_then_primes(s.m.entries, 70, backend, 2, {}, {17, true}), *s.det) << name;
        }
        EXPECT_EQ(det_divisor_then_primes(random, 50, backend, 2, {}, {17, true}), determinant(random, 50));
    }
}

}  // namespace

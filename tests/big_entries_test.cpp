// determinant() on entries of any size and on fractions, against
// determinants known by construction and against a second algorithm.
#include "determinant.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends.hpp"
#include "big/big.hpp"
#include "big_matrices.hpp"
#include "matrix_builders.hpp"
#include "modular/primes.hpp"

namespace {

mpz_class power(const mpz_class& base, unsigned long e) {
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), base.get_mpz_t(), e);
    return r;
}

mpz_class big_det(const BigMatrix& a, std::int32_t n) { return determinant(std::span<const mpz_class>(a), n); }

// det(c A) = c^n det A, c of 200 bits, det A by the 32-bit method: at the
// orders of Bareiss, of the primes, and beyond MAX_ORDER.
TEST(BigEntries, ScaledByA200BitConstant) {
    const mpz_class c = (mpz_class(1) << 200) - 187;
    for (const std::int32_t n : {1, 2, 5, 10, 11, 20, 31, 60}) {
        Rng rng(static_cast<std::uint64_t>(n));
        const std::vector<std::int32_t> a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
        BigMatrix scaled = big_of(a);
        for (auto& e : scaled) e *= c;
        EXPECT_EQ(big_det(scaled, n), power(c, static_cast<unsigned long>(n)) * determinant(a, n)) << "order " << n;
    }
}

// Big entries in block-triangular form, rows and columns shuffled by one
// permutation (det unchanged): an upper triangular matrix (det the
// diagonal's product), two blocks on the diagonal of a zero matrix (det the
// product of theirs, by Bareiss), and two rows whose entries lie in one
// column, so that no permutation gives a zero-free diagonal (det 0).
TEST(BigEntries, BlockTriangularFormsShuffled) {
    struct Case {
        const char* name;
        BigMatrix a;
        std::int32_t n;
        mpz_class det;
    };
    std::vector<Case> cases;
    {
        const std::int32_t n = 60;
        BigMatrix t = random_big_entries(1, n, 100);
        mpz_class det = 1;
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j) {
                mpz_class& e = t[static_cast<std::size_t>(i * n + j)];
                if (j < i) e = 0;
                if (j == i && e == 0) e = 1;
                if (j == i) det *= e;
            }
        cases.push_back({"triangular", t, n, det});
    }
    {
        const std::int32_t k = 20, m = 25, n = k + m;
        const BigMatrix b = random_big_entries(2, k, 120), c = random_big_entries(3, m, 90);
        BigMatrix d(static_cast<std::size_t>(n * n));
        for (std::int32_t i = 0; i < k; ++i)
            for (std::int32_t j = 0; j < k; ++j) d[static_cast<std::size_t>(i * n + j)] = b[static_cast<std::size_t>(i * k + j)];
        for (std::int32_t i = 0; i < m; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                d[static_cast<std::size_t>((k + i) * n + j)] =
                    j < k ? mpz_class(0) : c[static_cast<std::size_t>(i * m + j - k)];
        cases.push_back({"two blocks", d, n, det_bareiss_big(b, k) * det_bareiss_big(c, m)});
    }
    {
        const std::int32_t n = 40;
        BigMatrix s = random_big_entries(4, n, 100);
        for (std::int32_t j = 1; j < n; ++j) s[static_cast<std::size_t>(j)] = s[static_cast<std::size_t>(n + j)] = 0;
        cases.push_back({"structurally singular", s, n, 0});
    }
    for (const Case& c : cases) {
        Rng rng(9);
        std::vector<std::int32_t> order(static_cast<std::size_t>(c.n));
        for (std::int32_t i = 0; i < c.n; ++i) order[static_cast<std::size_t>(i)] = i;
        for (std::int32_t i = c.n - 1; i > 0; --i)
            std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(random_entry(rng, 0, i))]);
        BigMatrix shuffled(c.a.size());
        for (std::int32_t i = 0; i < c.n; ++i)
            for (std::int32_t j = 0; j < c.n; ++j)
                shuffled[static_cast<std::size_t>(i * c.n + j)] =
                    c.a[static_cast<std::size_t>(order[static_cast<std::size_t>(i)] * c.n + order[static_cast<std::size_t>(j)])];
        ASSERT_TRUE(block_triangular_form_big(shuffled, c.n)) << c.name;
        EXPECT_EQ(big_det(shuffled, c.n), c.det) << c.name;
    }
}

// Rows and then columns scaled by big factors: det = the factors' product
// times det A, whether A is 32-bit (then taken by the 32-bit methods once
// the factors are out) or big itself; a zero column, among big entries,
// gives 0.
TEST(BigEntries, RowAndColumnFactorsComeOut) {
    for (const unsigned long bits : {20ul, 100ul}) {
        for (const std::int32_t n : {20, 45}) {
            const auto order = static_cast<std::size_t>(n);
            const BigMatrix a = random_big_entries(bits + static_cast<std::uint64_t>(n), n, bits);
            BigMatrix scaled = a;
            mpz_class product = 1;
            for (std::size_t i = 0; i < order; ++i) {
                const auto u = static_cast<unsigned long>(i);  // as gmpxx takes it on Windows too
                const mpz_class r = (mpz_class(1) << (64 + u)) + 3 * u, c = (mpz_class(1) << 70) - 2 * u - 1;
                product *= r * c;
                for (std::size_t k = 0; k < order; ++k) {
                    scaled[i * order + k] *= r;
                    scaled[k * order + i] *= c;
                }
            }
            EXPECT_EQ(big_det(scaled, n), product * det_bareiss_big(a, n)) << bits << " bits, order " << n;
            for (std::size_t i = 0; i < order; ++i) scaled[i * order + 7] = 0;
            EXPECT_EQ(big_det(scaled, n), 0) << bits << " bits, order " << n << ", a zero column";
        }
    }
}

// (n-1)! ... 1!, as the Hilbert matrix's determinant needs.
mpz_class superfactorial(unsigned long n) {
    mpz_class product = 1, factorial = 1;
    for (unsigned long i = 1; i < n; ++i) {
        factorial *= i;
        product *= factorial;
    }
    return product;
}

// det H_n = c_n^4 / c_2n with c_n = 1! 2! ... (n-1)!: for order 12, 1 over
// a number of 80 digits.
TEST(BigEntries, HilbertMatrixOfOrder12) {
    const std::int32_t n = 12;
    std::vector<mpq_class> h;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) h.emplace_back(1, i + j + 1);
    mpq_class expected(power(superfactorial(12), 4), superfactorial(24));
    expected.canonicalize();
    EXPECT_EQ(expected.get_num(), 1);
    EXPECT_EQ(determinant(std::span<const mpq_class>(h), n), expected);
}

// det(A / q) = det A / q^n, q a large odd number, so that no row's
// denominators cancel; and the result canonical.
TEST(BigEntries, DividedByAFraction) {
    const mpz_class q = power(7, 40) * 3;
    for (const std::int32_t n : {1, 3, 12, 40}) {
        Rng rng(static_cast<std::uint64_t>(n) + 100);
        const std::vector<std::int32_t> a = random_entries(rng, n, -1000, 1000);
        std::vector<mpq_class> f;
        for (const std::int32_t e : a) {
            f.emplace_back(e, q);
            f.back().canonicalize();
        }
        mpq_class expected(determinant(a, n), power(q, static_cast<unsigned long>(n)));
        expected.canonicalize();
        const mpq_class det = determinant(std::span<const mpq_class>(f), n);
        EXPECT_EQ(det, expected) << "order " << n;
        EXPECT_EQ(gcd(det.get_num(), det.get_den()), 1);
    }
}

// Halves and thirds in the same rows: each row's lcm, not the product of its
// denominators, and a determinant that is an integer after all.
TEST(BigEntries, FractionsGivingAnInteger) {
    const std::vector<mpq_class> a = {mpq_class(1, 2), mpq_class(1, 3), mpq_class(1, 2), mpq_class(-1, 3)};
    EXPECT_EQ(determinant(std::span<const mpq_class>(a), 2), mpq_class(-1, 3));
    const std::vector<mpq_class> b = {mpq_class(3, 2), mpq_class(1, 2), mpq_class(1, 2), mpq_class(3, 2)};
    EXPECT_EQ(determinant(std::span<const mpq_class>(b), 2), mpq_class(2));
}

// A row the sum of two others, every entry of about 300 bits: det 0 at
// every order, whichever algorithm takes it.
TEST(BigEntries, SingularWith300BitEntries) {
    for (const std::int32_t n : {3, 8, 11, 25, 40}) {
        BigMatrix a = random_big_entries(static_cast<std::uint64_t>(n), n, 300);
        const auto order = static_cast<std::size_t>(n);
        for (std::size_t j = 0; j < order; ++j) a[(order - 1) * order + j] = a[j] + a[order + j];
        EXPECT_EQ(big_det(a, n), 0) << "order " << n;
    }
}

// Entries at the edges of 32 and 64 bits, in a triangular matrix turned by
// row additions: det the diagonal's product. Each case's entries are all
// the one value v beside the diagonal's.
struct EdgeCase {
    const char* name;
    mpz_class value;
};

TEST(BigEntries, EdgesOf32And64Bits) {
    const mpz_class two_63 = mpz_class(1) << 63;
    const EdgeCase cases[] = {
        {"2^63", two_63}, {"-2^63", -two_63}, {"2^63-1", two_63 - 1}, {"-2^63-1", -two_63 - 1},
        {"2^64", two_63 * 2}, {"2^64-1", two_63 * 2 - 1}, {"-2^31-1", mpz_class(INT32_LOW) - 1},
        {"2^31", mpz_class(INT32_HIGH) + 1}, {"-2^31", mpz_class(INT32_LOW)},
    };
    for (const EdgeCase& c : cases)
        for (const std::int32_t n : {2, 7, 15}) {
            const auto order = static_cast<std::size_t>(n);
            BigMatrix a(order * order, 0);
            mpz_class expected = 1;
            for (std::size_t i = 0; i < order; ++i) {
                for (std::size_t j = i + 1; j < order; ++j) a[i * order + j] = c.value;
                a[i * order + i] = i % 2 == 0 ? c.value : mpz_class(c.value + 1);
                expected *= a[i * order + i];
            }
            // Row i += row i + 1 (the row below, already final): the
            // determinant stays, and the entries grow past the edge.
            for (std::size_t i = 0; i + 1 < order; ++i)
                for (std::size_t j = 0; j < order; ++j) a[i * order + j] += a[(i + 1) * order + j];
            EXPECT_EQ(big_det(a, n), expected) << c.name << ", order " << n;
            EXPECT_EQ(det_bareiss_big(a, n), expected) << c.name << ", order " << n;
        }
}

// Entries given as GMP integers that fit 32 bits take the 32-bit method:
// the same determinant as the int32 call, small and large orders.
TEST(BigEntries, ThirtyTwoBitEntriesAsGmpIntegers) {
    for (const std::int32_t n : {4, 30, 31, 90}) {
        Rng rng(static_cast<std::uint64_t>(n) + 7);
        std::vector<std::int32_t> a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
        a[0] = INT32_LOW;
        EXPECT_EQ(big_det(big_of(a), n), determinant(a, n)) << "order " << n;
    }
}

// The primes against Bareiss over GMP, on both backends, at orders around
// the switch between them.
TEST(BigEntries, PrimesAgainstBareiss) {
    for (const Backend backend : every_backend())
        for (const std::int32_t n : {1, 2, 9, 10, 11, 16, 17, 40}) {
            const BigMatrix a = random_big_entries(static_cast<std::uint64_t>(n) + 50, n, 150);
            EXPECT_EQ(det_multimodular_big(a, n, log2_hadamard_bound(a, n), backend, 2, {}), det_bareiss_big(a, n))
                << "order " << n;
        }
}

// The first column's entries each a multiple of one of the first four primes
// the small orders take (the largest below 2^26): the kernel that runs four
// primes at once finds no row whose pivot serves them all, and the four go
// one at a time.
TEST(BigEntries, PrimesWhereNoPivotServesFourAtOnce) {
    const std::int32_t n = 12;
    BigMatrix a = random_big_entries(12, n, 100);
    const std::span<const std::uint32_t> first = sieved_primes().first(4);
    for (std::size_t i = 0; i < 12; ++i) a[i * 12] = mpz_class(first[i % 4]) * a[i * 12 + 1];
    EXPECT_EQ(determinant(std::span<const mpz_class>(a), n), det_bareiss_big(a, n));
    EXPECT_EQ(det_multimodular_big(a, n, log2_hadamard_bound(a, n), Backend::plain, 1, {}), det_bareiss_big(a, n));
}

// The cofactor expansions against Bareiss up to order 4, on entries of
// several sizes and signs; a row swap negates, and a row that is the sum of
// the others gives 0.
TEST(BigEntries, CofactorsAgainstBareiss) {
    for (const unsigned long bits : {10ul, 100ul, 300ul})
        for (std::int32_t n = 1; n <= COFACTOR_BIG_MAX_ORDER; ++n) {
            const auto order = static_cast<std::size_t>(n);
            BigMatrix a = random_big_entries(bits + order, n, bits);
            const mpz_class det = det_bareiss_big(a, n);
            EXPECT_EQ(det_cofactor_big(a, n), det) << bits << " bits, order " << n;
            if (n < 2) continue;
            for (std::size_t j = 0; j < order; ++j) std::swap(a[j], a[order + j]);
            EXPECT_EQ(det_cofactor_big(a, n), -det) << bits << " bits, order " << n << ", swapped";
            for (std::size_t j = 0; j < order; ++j) {
                a[j] = 0;
                for (std::size_t i = 1; i < order; ++i) a[j] += a[i * order + j];
            }
            EXPECT_EQ(det_cofactor_big(a, n), 0) << bits << " bits, order " << n << ", singular";
        }
}

// The residues from 16-bit pieces in doubles against GMP's, on entries
// whose pieces are all 0xffff up to the most pieces a double's sums hold
// (2^(16 * 2048) - 1), their negatives, 0, and powers of 2 at the pieces'
// edges; 13 entries (a block of 8 and a partial one), 1 to 4 primes.
TEST(BigEntries, ResiduesFromPiecesInDoubles) {
    const auto most = static_cast<unsigned long>(16 * MAX_PIECES_IN_DOUBLES);
    BigMatrix a;
    for (const unsigned long bits : {0ul, 16ul, 17ul, 1000ul, most}) {
        const mpz_class ones = power(2, bits) - 1;
        a.push_back(ones);
        a.push_back(-ones);
    }
    a.push_back(power(2, most - 1));
    a.push_back(-power(2, 16 * 100));
    a.push_back(-1);
    ASSERT_EQ(a.size(), 13u);
    ASSERT_EQ(largest_entry_bits(a), 16 * MAX_PIECES_IN_DOUBLES);
    const BigPieces pieces = pieces_of(a);
    const std::vector<std::uint32_t> primes = {67108859, 67108837, 1048583, 33554393};
    for (std::size_t count = 1; count <= primes.size(); ++count) {
        std::vector<double> out(count * pieces.stride);
        residues_in_doubles(pieces, std::span(primes).first(count), out.data());
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t e = 0; e < a.size(); ++e) {
                const double r = out[k * pieces.stride + e];
                ASSERT_LE(2 * std::abs(r), primes[k]) << "prime " << primes[k] << " entry " << e;
                mpz_class difference = a[e] - static_cast<long>(r);
                EXPECT_TRUE(mpz_divisible_ui_p(difference.get_mpz_t(), primes[k]))
                    << "prime " << primes[k] << " entry " << e;
            }
    }
}

// residues_mod against GMP's remainders, on both of its ways: primes below
// 2^26 (through the pieces in doubles) and up to 2^31, and entries past what
// a double's sums hold, which take the words whatever the prime. The
// entries: 64-bit edges, p and p / 2 themselves, the longest entries the
// doubles take, and 2500 random ones of
// up to 300 bits, so that the threads' chunks end inside the matrix.
TEST(BigEntries, ResiduesModPrimesAgainstGmp) {
    const std::vector<std::uint32_t> primes = {3, 1048583, 8388593, 67108859, 67108879, 2147483629};
    BigMatrix edges;
    for (const std::uint32_t p : primes) {
        edges.push_back(p);
        edges.push_back(-mpz_class(p / 2));
        edges.push_back(mpz_class(p / 2) + 1);
    }
    for (const mpz_class& e : BigMatrix{power(2, 63), -power(2, 63), power(2, 64), -power(2, 31) - 1, power(2, 64) - 1})
        edges.push_back(e);
    // The longest entries the doubles take, their pieces 0xffff where 2^(16 j)
    // mod p (balanced) is positive and 0 elsewhere: the sums reach their bound.
    for (const std::uint32_t p : primes) {
        mpz_class aligned = 0, piece = 1;
        for (std::size_t j = 0; j < MAX_PIECES_IN_DOUBLES; ++j, piece <<= 16) {
            const mpz_class power_mod_p = piece % p;
            if (2 * power_mod_p < p) aligned += 0xffff * piece;
        }
        edges.push_back(aligned);
    }
    const BigMatrix random = random_big_entries(70, 50, 300);
    for (const bool past_doubles : {false, true}) {
        BigMatrix a = edges;
        a.insert(a.end(), random.begin(), random.end());
        if (past_doubles) a.push_back(-power(2, 16 * MAX_PIECES_IN_DOUBLES + 5) + 12345);
        std::vector<std::vector<std::int32_t>> residues;
        for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {  // the small primes, then the large
            const std::span<const std::uint32_t> some = std::span(primes).subspan(first, 3);
            residues_mod(a, some, residues, 3);
            for (std::size_t k = 0; k < some.size(); ++k)
                for (std::size_t e = 0; e < a.size(); ++e) {
                    const std::int32_t r = residues[k][e];
                    ASSERT_LE(2 * static_cast<std::int64_t>(std::abs(r)), some[k] - 1) << some[k] << " entry " << e;
                    const mpz_class difference = a[e] - r;
                    ASSERT_TRUE(mpz_divisible_ui_p(difference.get_mpz_t(), some[k])) << some[k] << " entry " << e;
                }
        }
    }
}

// Bareiss gives up where its minors grow past the limit (random entries, at
// the first entry, before or after a row swap) and not where they stay short (a product of unit
// triangular factors, whose Schur complements are again such products).
TEST(BigEntries, BareissWhileItsMinorsStayShort) {
    const BigMatrix random = random_big_entries(60, 20, 300);
    EXPECT_FALSE(det_bareiss_big_within(random, 20, 300 + 32).has_value());
    BigMatrix zero_corner = random;  // the first pivot from row 1: the loop's own check decides
    zero_corner[0] = 0;
    EXPECT_FALSE(det_bareiss_big_within(zero_corner, 20, 300 + 32).has_value());
    const std::vector<mpz_class> diagonal = {-7, 3};
    const BigMatrix product = lower_times_upper(61, 30, 300, diagonal);
    ASSERT_GT(largest_entry_bits(product), 500u);
    const std::optional<mpz_class> det = det_bareiss_big_within(product, 30, largest_entry_bits(product) + 32);
    ASSERT_TRUE(det.has_value());
    EXPECT_EQ(*det, -21);
    EXPECT_EQ(big_det(product, 30), -21);
    // Leading minors of -1 and 1, whose division is by a sign alone.
    const BigMatrix signs = lower_times_upper(62, 30, 300, {-1, 1, -1, -1});
    EXPECT_EQ(det_bareiss_big(signs, 30), -1);
    EXPECT_EQ(big_det(signs, 30), -1);
}

// Hadamard's bound is reached by c H, H a Hadamard matrix: |det| = c^n
// n^(n/2). The primes then stop just past twice the bound; with c over a
// range of sizes the primes' product lands anywhere in its last prime's
// range, and some just above |det|: a bound or a margin any smaller gives
// a wrong determinant in some of these cases.
TEST(BigEntries, HadamardBoundReachedByScaledHadamardMatrices) {
    const std::int32_t n = 16;
    const BigMatrix h = sylvester_hadamard(n);
    const mpz_class det_h = big_det(h, n);
    ASSERT_EQ(abs(det_h), power(2, 32));
    for (const Backend backend : every_backend())
        for (unsigned long k = 40; k < 200; ++k) {
            const mpz_class c = (mpz_class(1) << k) + 1;
            BigMatrix a = h;
            for (auto& e : a) e *= c;
            const double bound = log2_hadamard_bound(a, n);
            EXPECT_EQ(det_multimodular_big(a, n, bound, backend, 1, {}), power(c, 16) * det_h) << "c = 2^" << k << " + 1";
        }
}

// The memory estimate grows with the entries, and at 32 bits is the 32-bit
// method's with the entries as GMP integers beside.
TEST(BigEntries, MemoryGrowsWithTheEntries) {
    for (const std::int32_t n : {10, 100, 1000}) {
        EXPECT_GE(memory_needed(n, 32), memory_needed(n));
        EXPECT_LT(memory_needed(n, 32), memory_needed(n, 64));
        EXPECT_LT(memory_needed(n, 64), memory_needed(n, 1024));
        EXPECT_GE(memory_needed(n, 1024), static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * 128);
    }
}

}  // namespace

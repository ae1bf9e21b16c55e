// The small orders' kernel modulo a prime against the exact determinant
// (Bareiss over GMP) reduced mod p, on full-range entries, on matrices that
// need row swaps, and on matrices singular mod p but not over the integers.
#include "finite_field/finite_field.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "dense_matrices.hpp"
#include "matrix_builders.hpp"
#include "modular/primes.hpp"
#include "small/small.hpp"

namespace {

// The smallest and the largest primes the kernel takes, and one between.
const std::uint32_t PRIMES[] = {static_cast<std::uint32_t>(primes_below((1u << 20) + 40, 1).at(0)),
                                static_cast<std::uint32_t>(primes_below(50'000'000, 1).at(0)),
                                static_cast<std::uint32_t>(primes_below(FRACTION_FREE_PRIME_LIMIT, 1).at(0))};

mpz_class exact(const std::vector<std::int32_t>& a, std::int32_t n) {
    const std::vector<mpz_class> big(a.begin(), a.end());
    return det_bareiss_big(big, n);
}

std::uint32_t exact_mod(const std::vector<std::int32_t>& a, std::int32_t n, std::uint32_t p) {
    mpz_class r = exact(a, n) % p;
    if (r < 0) r += p;
    return static_cast<std::uint32_t>(r.get_ui());
}

std::uint32_t kernel(const std::vector<std::int32_t>& a, std::int32_t n, std::uint32_t p) {
    LargeVector<double> work;
    return det_mod_fraction_free(a, n, p, work);
}

// The four-prime kernel on the same matrix, the lanes' residues balanced;
// nothing where it declines (a pivot 0 modulo some of the primes only).
const std::uint32_t FOUR[] = {PRIMES[0], PRIMES[1], PRIMES[2],
                              static_cast<std::uint32_t>(primes_below(1u << 25, 1).at(0))};

std::optional<std::vector<std::uint32_t>> kernel_in_lanes(const std::vector<std::int32_t>& a, std::int32_t n) {
    std::vector<double> lanes(4 * a.size());
    for (std::size_t e = 0; e < a.size(); ++e)
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int64_t p = FOUR[k];
            std::int64_t r = a[e] % p;
            if (2 * r > p) r -= p;
            if (2 * r < -p) r += p;
            lanes[4 * e + k] = static_cast<double>(r);
        }
    std::vector<std::uint32_t> dets(4);
    if (!det_mod_fraction_free_4(lanes.data(), n, FOUR, dets.data())) return std::nullopt;
    return dets;
}

void expect_lanes_exact(const std::vector<std::int32_t>& a, std::int32_t n, const char* what) {
    const std::optional<std::vector<std::uint32_t>> dets = kernel_in_lanes(a, n);
    ASSERT_TRUE(dets) << what << " n " << n;
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ((*dets)[k], exact_mod(a, n, FOUR[k])) << what << " p " << FOUR[k] << " n " << n;
}

TEST(FieldKernels, FractionFreeAgreesWithTheExactDeterminant) {
    Rng rng(7);
    for (const std::uint32_t p : PRIMES) {
        ASSERT_TRUE(p > (1u << 20) && p < FRACTION_FREE_PRIME_LIMIT && is_prime_u64(p));
        for (const std::int32_t n : {1, 2, 3, 5, 17, 30, 64}) {
            std::vector<std::int32_t> a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
            a[0] = INT32_LOW;
            EXPECT_EQ(kernel(a, n, p), exact_mod(a, n, p)) << "p " << p << " n " << n;
            if (p == PRIMES[0]) expect_lanes_exact(a, n, "random");
            // Zeros above the diagonal's first entries: the pivots come from
            // rows further down, each swap negating.
            for (std::int32_t i = 0; i + 1 < n; ++i)
                for (std::int32_t j = 0; j <= i; ++j) a[static_cast<std::size_t>(i * n + j)] = 0;
            EXPECT_EQ(kernel(a, n, p), exact_mod(a, n, p)) << "swaps, p " << p << " n " << n;
            if (p == PRIMES[0]) expect_lanes_exact(a, n, "swaps");
        }
    }
}

// The last row is the first plus p times a row of 0s and 1s: det a = 0
// mod p where det a is not 0, and the pivot 0 mod p appears only at the end.
TEST(FieldKernels, FractionFreeSeesASingularMatrixModP) {
    Rng rng(8);
    for (const std::uint32_t p : PRIMES)
        for (const std::int32_t n : {2, 17, 64}) {
            std::vector<std::int32_t> a = random_entries(rng, n, -1000, 1000);
            const auto order = static_cast<std::size_t>(n), last = (order - 1) * order;
            for (std::size_t j = 0; j < order; ++j)
                a[last + j] = a[j] + static_cast<std::int32_t>(p) * random_entry(rng, 0, 1);
            ASSERT_NE(exact(a, n), 0) << "p " << p << " n " << n;
            EXPECT_EQ(kernel(a, n, p), 0u) << "p " << p << " n " << n;
            expect_lanes_exact(a, n, "singular mod one prime");  // 0 in p's lane alone
        }
}

// A pivot 0 modulo one prime only: row 0 is passed over for the first row
// below that is nonzero modulo all four (a swap, for all four lanes), and
// where no row is, the kernel declines. Orders 2 and 17.
TEST(FieldKernels, FractionFreeInLanesSwapsForAllOrDeclines) {
    Rng rng(9);
    for (const std::int32_t n : {2, 17}) {
        const auto order = static_cast<std::size_t>(n);
        std::vector<std::int32_t> a = random_entries(rng, n, -1000, 1000);
        for (std::size_t i = 0; i < order; ++i)
            a[i * order] = static_cast<std::int32_t>(FOUR[i % 4]) * (i % 2 == 0 ? 1 : -1);
        if (n > 2) {
            a[(order - 1) * order] = 7;  // the only row that serves: the last
            expect_lanes_exact(a, n, "one row serves");
        }
        a[(order - 1) * order] = static_cast<std::int32_t>(FOUR[(order - 1) % 4]);  // none serves
        EXPECT_FALSE(kernel_in_lanes(a, n)) << "n " << n;
    }
}

}  // namespace

namespace {

// Residues in bytes, and the same product in 64-bit sums of words.
std::vector<std::uint8_t> word_product(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                       std::size_t n, std::uint32_t p) {
    std::vector<std::uint8_t> c(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            std::uint64_t sum = 0;
            for (std::size_t k = 0; k < n; ++k) sum += std::uint64_t{a[i * n + k]} * b[k * n + j];
            c[i * n + j] = static_cast<std::uint8_t>(sum % p);
        }
    return c;
}

}  // namespace

// Orders on both sides of the kernels' panels (4 and 12 rows, 16 and 32
// columns, groups of 4), the largest byte primes (251 for VNNI, which AVX2
// leaves to the portable loops; 181 for AVX2) and small ones, random
// residues and all p - 1 (the largest pair sums, against saturation), on
// every kernel this processor runs and on several threads.
TEST(FieldKernels, BytePrimeProductsAgreeWithWordSums) {
    Rng rng(11);
    const std::uint32_t primes[] = {static_cast<std::uint32_t>(primes_below(VNNI_BYTE_PRIME_LIMIT, 1).at(0)),
                                    static_cast<std::uint32_t>(primes_below(BYTE_PRIME_LIMIT, 1).at(0)), 131, 2, 3};
    for (const std::size_t n : {1, 3, 5, 13, 17, 33, 50, 97}) {
        for (const std::uint32_t p : primes) {
            for (const bool largest : {false, true}) {
                const auto residue = [&] {
                    const std::int32_t r = largest ? p - 1 : random_entry(rng, 0, static_cast<std::int32_t>(p) - 1);
                    return static_cast<std::uint8_t>(r);
                };
                std::vector<std::uint8_t> a(n * n), b(n * n);
                for (std::size_t e = 0; e < n * n; ++e) a[e] = residue(), b[e] = residue();
                const std::vector<std::uint8_t> expected = word_product(a, b, n, p);
                for (const ByteKernel k : {ByteKernel::fastest, ByteKernel::avx2, ByteKernel::portable}) {
                    std::vector<std::uint8_t> c(n * n, 7);
                    ByteProductWork work;
                    product_mod_byte_prime(a.data(), b.data(), n, p, c.data(), 3, work, k);
                    ASSERT_EQ(c, expected) << "order " << n << ", p " << p << ", kernel " << static_cast<int>(k);
                }
            }
        }
    }
}

namespace {

// diag(d) under random row and column additions, which keep its Smith form:
// its rank mod p is the number of d_i that p does not divide.
std::vector<std::int32_t> diagonal_mixed(Rng& rng, const std::vector<std::int32_t>& d) {
    const auto n = static_cast<std::int32_t>(d.size());
    std::vector<std::int32_t> a(d.size() * d.size(), 0), t(a.size());
    for (std::int32_t i = 0; i < n; ++i) a[static_cast<std::size_t>(i * n + i)] = d[static_cast<std::size_t>(i)];
    for (int pass = 0; pass < 2; ++pass) {
        add_rows_keeping_det(rng, a, n, -(1 << 24), 1 << 24, 30 * n);
        for (std::size_t i = 0; i < d.size(); ++i)
            for (std::size_t j = 0; j < d.size(); ++j) t[j * d.size() + i] = a[i * d.size() + j];
        a.swap(t);
    }
    return a;
}

// Rows `count` .. n - 1 replaced by sums of two rows before them, balanced
// mod p: the rank mod p is at most `count`.
std::vector<std::int32_t> rows_summed_mod(Rng& rng, std::int32_t n, std::int32_t count, std::int64_t p) {
    std::vector<std::int32_t> a = random_entries(rng, n, INT32_MIN / 2, INT32_MAX / 2);
    for (std::int32_t i = count; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            std::int64_t v = (std::int64_t{a[static_cast<std::size_t>((i - count) * n + j)]} +
                              a[static_cast<std::size_t>((i - count + 1) % count * n + j)]) % p;
            if (v > p / 2) v -= p;
            if (v < -p / 2) v += p;
            a[static_cast<std::size_t>(i * n + j)] = static_cast<std::int32_t>(v);
        }
    return a;
}

}  // namespace

// The rank mod p against constructions: multiples of p on a diagonal under
// unimodular mixing, for primes whose sums are reduced every few steps or
// seldom; rows that are sums of others mod a prime near 2^31 and mod one
// near 2^32 (reduced at every step); orders over several panels of
// columns, on one thread and three; full rank; order 1.
TEST(FieldKernels, RankModAPrimeByConstruction) {
    Rng rng(13);
    const auto with_multiples = [](std::int32_t n, std::int32_t every, std::int32_t p) {
        std::vector<std::int32_t> d(static_cast<std::size_t>(n), 1);
        for (std::int32_t i = 0; i < n; i += every) d[static_cast<std::size_t>(i)] = i % 2 == 0 ? p : 2 * p;
        return d;
    };
    const struct {
        const char* what;
        std::vector<std::int32_t> a;
        std::int32_t n;
        std::uint32_t p;
        std::int32_t rank;
    } cases[] = {
        {"3 divides 8 of 40", diagonal_mixed(rng, with_multiples(40, 5, 3)), 40, 3, 32},
        {"1000003 divides 7 of 70", diagonal_mixed(rng, with_multiples(70, 10, 1000003)), 70, 1000003, 63},
        {"1000003 divides 15 of 150, over three panels", diagonal_mixed(rng, with_multiples(150, 10, 1000003)), 150,
         1000003, 135},
        {"rows summed mod 65521, over three panels", rows_summed_mod(rng, 140, 100, 65521), 140, 65521, 100},
        {"rows summed mod 4294967291, over three panels", rows_summed_mod(rng, 140, 90, 4294967291), 140,
         4294967291u, 90},
        {"rows summed mod 2147483629", rows_summed_mod(rng, 30, 27, 2147483629), 30, 2147483629u, 27},
        {"rows summed mod 4294967291", rows_summed_mod(rng, 30, 26, 4294967291), 30, 4294967291u, 26},
        {"full rank mod 4294967291", random_entries(rng, 30, INT32_MIN, INT32_MAX), 30, 4294967291u, 30},
        {"order 1, 0 mod p", {2 * 1000003}, 1, 1000003, 0},
        {"order 1, not 0 mod p", {5}, 1, 1000003, 1},
    };
    for (const auto& c : cases)
        for (const std::size_t workers : {1, 3}) EXPECT_EQ(rank_mod(c.a, c.n, c.p, workers), c.rank) << c.what;
}

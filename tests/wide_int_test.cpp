// The wide-integer helpers against GMP reading decimal text, at the edges of
// their ranges. Where long has 32 bits (64-bit Windows), GMP's *_ui calls
// cannot take a 64-bit word and wide_int.hpp takes its other paths: under
// Wine this is the test that runs them directly (the determinant tests reach
// them too, through the multimodular algorithm and the cofactor formulas).
#include "modular/wide_int.hpp"
#include "modular/primes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
static_assert(!LONG_HOLDS_64_BITS, "64-bit Windows has a 32-bit long: these tests run the other paths there");
#endif

constexpr std::uint64_t WORDS[] = {
    0,           1,           2,           0x7fffffff,          0x80000000,          0xffffffff,
    0x100000000, 0x100000001, 0x1fffffffffffffff, 0x3fffffffffffffc7, 0x7fffffffffffffff, 0x8000000000000000,
    0xffffffffffffffff,
};

mpz_class decimal(std::uint64_t v) { return mpz_class(std::to_string(v)); }

const mpz_class TWO_TO_64 = mpz_class("18446744073709551616");

// Integers of every size and sign.
std::vector<mpz_class> integers() {
    std::vector<mpz_class> values;
    for (const char* text : {"0", "1", "2147483648", "4294967296", "18446744073709551615", "18446744073709551616",
                             "340282366920938463463374607431768211457",
                             "1606938044258990275541962092341162602522202993782792835301377"}) {
        values.emplace_back(text);
        values.emplace_back(-mpz_class(text));
    }
    return values;
}

TEST(WideInt, WordsConvertExactly) {
    for (const std::uint64_t v : WORDS) EXPECT_EQ(mpz_of_u64(v), decimal(v)) << v;
}

TEST(WideInt, RemainderIsTheLeastNonNegativeOne) {
    for (const mpz_class& z : integers())
        for (const std::uint64_t d : WORDS) {
            if (d == 0) continue;
            const std::uint64_t r = remainder_u64(z, d);
            EXPECT_LT(r, d) << z << " mod " << d;
            const mpz_class difference = z - decimal(r);
            EXPECT_NE(mpz_divisible_p(difference.get_mpz_t(), decimal(d).get_mpz_t()), 0) << z << " mod " << d;
        }
}

TEST(WideInt, ProductsOfWords) {
    for (const mpz_class& z : integers())
        for (const std::uint64_t b : WORDS) {
            mpz_class sum = z;
            add_product_u64(sum, z + 3, b);
            EXPECT_EQ(sum, z + (z + 3) * decimal(b)) << z << " + (" << z << " + 3) * " << b;
            mpz_class product = z;
            multiply_u64(product, b);
            EXPECT_EQ(product, z * decimal(b)) << z << " * " << b;
        }
}

// high * 2^64 + low, as an int128 and as its value read from decimal text.
struct Wide {
    int128 value;
    mpz_class expected;
};

Wide wide(std::int64_t high, std::uint64_t low) {
    const int128 value = static_cast<int128>(static_cast<uint128>(static_cast<int128>(high)) << 64 | low);
    return {value, mpz_class(std::to_string(high)) * TWO_TO_64 + decimal(low)};
}

TEST(WideInt, Int128ConvertsExactly) {
    constexpr std::int64_t HIGHS[] = {0, 1, -1, 2, -2, std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t high : HIGHS)
        for (const std::uint64_t low : WORDS) {
            const Wide w = wide(high, low);
            EXPECT_EQ(to_mpz(w.value), w.expected) << w.expected;
        }
}

TEST(WideInt, SumsBeyondInt128Carry) {
    const Wide terms[] = {wide(std::numeric_limits<std::int64_t>::max(), 0xffffffffffffffff),
                          wide(std::numeric_limits<std::int64_t>::max(), 0xffffffffffffffff),
                          wide(std::numeric_limits<std::int64_t>::max(), 1),
                          wide(std::numeric_limits<std::int64_t>::min(), 0),
                          wide(std::numeric_limits<std::int64_t>::min(), 0),
                          wide(std::numeric_limits<std::int64_t>::min(), 0),
                          wide(std::numeric_limits<std::int64_t>::min(), 0),
                          wide(0, 5)};
    WideSum sum;
    mpz_class expected = 0;
    for (const Wide& term : terms) {
        add(sum, term.value);
        expected += term.expected;
        EXPECT_EQ(to_mpz(sum), expected);
    }
}

// Miller-Rabin against a sieve up to 2^20, and on the strong pseudoprimes
// that fool each set of bases short of the one taken (2047 base 2;
// 3215031751 bases 2, 3, 5, 7, where the word path's 61 decides;
// 4759123141 bases 2, 7, 61, just above 2^32; 3825123056546413051 bases
// 2 to 23) and the primes on each side of 2^32.
TEST(Primes, MillerRabinIsExact) {
    constexpr std::uint64_t LIMIT = 1 << 20;
    std::vector<bool> composite(LIMIT, false);
    for (std::uint64_t i = 2; i * i < LIMIT; ++i)
        if (!composite[i])
            for (std::uint64_t j = i * i; j < LIMIT; j += i) composite[j] = true;
    for (std::uint64_t n = 2; n < LIMIT; ++n) ASSERT_EQ(is_prime_u64(n), !composite[n]) << n;
    for (const std::uint64_t n : {2047ULL, 1373653ULL, 25326001ULL, 3215031751ULL, 4759123141ULL,
                                  3825123056546413051ULL, 4294967297ULL})
        EXPECT_FALSE(is_prime_u64(n)) << n;
    for (const std::uint64_t n : {4294967291ULL, 4294967311ULL, 2305843009213693951ULL, 18446744073709551557ULL})
        EXPECT_TRUE(is_prime_u64(n)) << n;
}

// The compiler's sieve against Miller-Rabin one candidate at a time: the
// same primes in the same order, none left out (the quotient's primes, and
// so its residues, are those of either).
TEST(Primes, SievedAreTheLargestBelowTheirLimit) {
    const std::vector<std::uint64_t> expected = primes_below(SIEVED_PRIMES_LIMIT, SIEVED_PRIME_COUNT);
    const std::span<const std::uint32_t> sieved = sieved_primes();
    ASSERT_EQ(sieved.size(), expected.size());
    for (std::size_t i = 0; i < sieved.size(); ++i) ASSERT_EQ(sieved[i], expected[i]) << i;
}

// The distinct primes of words: by trial division, by rho on products of
// two primes near 2^32 and on a square, and of primes themselves.
TEST(Primes, FactorsOfWords) {
    const struct {
        std::uint64_t n;
        std::vector<std::uint64_t> primes;
    } cases[] = {
        {1, {}},
        {2, {2}},
        {std::uint64_t{1} << 63, {2}},
        {561, {3, 11, 17}},
        {4294967291ULL * 4294967279ULL, {4294967279ULL, 4294967291ULL}},
        {1000003ULL * 1000003ULL * 3, {3, 1000003}},
        {3825123056546413051ULL, {149491, 747451, 34233211}},
        {18446744073709551557ULL, {18446744073709551557ULL}},
        {12157665459056928801ULL, {3}},
    };
    for (const auto& c : cases) EXPECT_EQ(prime_factors(c.n), c.primes) << c.n;
}

}  // namespace

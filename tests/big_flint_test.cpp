// determinant() on entries of any size and on fractions against FLINT's
// fmpz_mat_det and fmpq_mat_det, which share no code with ours.
#include "determinant.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include "big_matrices.hpp"
#include "flint_oracle.hpp"

namespace {

mpz_class flint_det(const BigMatrix& a, std::int32_t n) {
    return ::flint_det(n, [&](fmpz* entry, std::int32_t i, std::int32_t j) {
        fmpz_set_mpz(entry, a[static_cast<std::size_t>(i * n + j)].get_mpz_t());
    });
}

mpq_class flint_det(const std::vector<mpq_class>& a, std::int32_t n) {
    fmpq_mat_t m;
    fmpq_mat_init(m, n, n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            fmpq_set_mpq(fmpq_mat_entry(m, i, j), a[static_cast<std::size_t>(i * n + j)].get_mpq_t());
    fmpq_t d;
    fmpq_init(d);
    fmpq_mat_det(d, m);
    mpq_class result;
    fmpq_get_mpq(result.get_mpq_t(), d);
    fmpq_clear(d);
    fmpq_mat_clear(m);
    return result;
}

struct BigCase {
    std::int32_t n;
    unsigned long bits;
};

class BigFlintAgreement : public testing::TestWithParam<BigCase> {};

TEST_P(BigFlintAgreement, SameDeterminant) {
    const BigCase c = GetParam();
    const BigMatrix a = random_big_entries(static_cast<std::uint64_t>(c.n) * 7919 + c.bits, c.n, c.bits);
    EXPECT_EQ(determinant(std::span<const mpz_class>(a), c.n), flint_det(a, c.n));
}

// Fractions: random numerators over random denominators of a third of the
// bits, not reduced by hand (mpq_class keeps them canonical).
class BigFlintFractions : public testing::TestWithParam<BigCase> {};

TEST_P(BigFlintFractions, SameDeterminant) {
    const BigCase c = GetParam();
    const BigMatrix num = random_big_entries(static_cast<std::uint64_t>(c.n) + c.bits, c.n, c.bits);
    const BigMatrix den = random_big_entries(static_cast<std::uint64_t>(c.n) + c.bits + 1, c.n, c.bits / 3 + 1);
    std::vector<mpq_class> a;
    for (std::size_t i = 0; i < num.size(); ++i) {
        a.emplace_back(num[i], sgn(den[i]) == 0 ? mpz_class(1) : mpz_class(abs(den[i])));
        a.back().canonicalize();
    }
    EXPECT_EQ(determinant(std::span<const mpq_class>(a), c.n), flint_det(a, c.n));
}

// Where the orthogonal bound is attained or nearly (c H) or takes the
// fallback (a badly conditioned matrix of 200-bit entries, a times 2^150
// plus a small one), the primes after the divisor still give FLINT's.
TEST(BigFlintAgreement, WhereTheOrthogonalBoundIsTightOrFallsBack) {
    const std::int32_t n = 64;
    const BigMatrix h = sylvester_hadamard(n);
    for (const unsigned long k : {64UL, 201UL}) {
        BigMatrix a = h;
        const mpz_class c = (mpz_class(1) << k) / 3;
        for (auto& e : a) e *= c;
        EXPECT_EQ(determinant(std::span<const mpz_class>(a), n), flint_det(a, n)) << "c of " << k << " bits";
    }
    const std::int32_t m = 60;
    BigMatrix a = random_big_entries(91, m, 50);
    const BigMatrix small = random_big_entries(92, m, 20);
    for (std::size_t j = 0; j < static_cast<std::size_t>(m); ++j) a[5 * m + j] = a[7 * m + j] + a[9 * m + j];
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] << 150) + small[i];
    EXPECT_EQ(determinant(std::span<const mpz_class>(a), m), flint_det(a, m)) << "nearly singular";
}

std::string case_name(const testing::TestParamInfo<BigCase>& info) {
    return "order" + std::to_string(info.param.n) + "_" + std::to_string(info.param.bits) + "bits";
}

INSTANTIATE_TEST_SUITE_P(RandomBigEntries, BigFlintAgreement,
                         testing::Values(BigCase{2, 64}, BigCase{5, 1024}, BigCase{10, 256}, BigCase{11, 256},
                                         BigCase{20, 33}, BigCase{20, 64}, BigCase{30, 1024}, BigCase{31, 64},
                                         BigCase{50, 256}, BigCase{100, 64}, BigCase{100, 200}),
                         case_name);

// FLINT's fractions take seconds from order 50 with 256 bits.
INSTANTIATE_TEST_SUITE_P(RandomFractions, BigFlintFractions,
                         testing::Values(BigCase{2, 64}, BigCase{5, 1024}, BigCase{11, 256}, BigCase{20, 33},
                                         BigCase{31, 64}, BigCase{40, 128}),
                         case_name);

}  // namespace

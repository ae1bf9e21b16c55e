// The pieces of dixon_divisor and kernel_vector_proves_singular (p_adic.hpp):
// the p-adic lifting of a solution of a x = b, its digits turned into
// integers, and rational reconstruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"

// The p-adic digits of the solution x of a x = b: y_0 = C b mod p and
// r_{i+1} = (r_i - a y_i) / p, y_{i+1} = C r_{i+1} mod p, with C = inverse =
// a^-1 mod p, so that a (y_0 + y_1 p + ... + y_{k-1} p^(k-1)) = b - p^k r_k
// and x = sum y_i p^i mod p^k. Digit y_i of component j, in
// [-(p-1)/2, (p-1)/2], is digits[i * n + j], for i < iterations. For an odd
// p below 2^31, prime or not, and |b_j| < 2^31. With C = a^-1 mod p every
// division by p is exact, and its quotient below max_l sum_j |a_lj| / 2 + 1 +
// max |b_j|; a quotient beyond that bound shows that C is not a^-1 mod p, and
// the lifting stops and returns false. (A wrong C is caught so with near
// certainty, not by proof: each inexact quotient, computed modulo 2^64,
// passes the bound only when the dividend is one of about 70 residues mod p.)
bool lift_p_adic_digits(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                        std::span<const std::int32_t> b, std::size_t iterations, std::size_t workers,
                        const ProgressReport& progress, std::vector<std::int32_t>& digits);

// powers[t] = p^(2^t) for every t with 2^t < count, as p_adic_value needs.
std::vector<mpz_class> powers_of_p(std::uint32_t p, std::size_t count);

// sum over i < count of digits[i * stride] * p^i, by pairs of digits, then
// pairs of pairs: a few multiplications of the full size instead of count.
mpz_class p_adic_value(std::span<const std::int32_t> digits, std::size_t stride, std::size_t count,
                       std::uint32_t p, const std::vector<mpz_class>& powers);

// A fraction numerator / denominator with |numerator| <= numerator_bound,
// 0 < denominator <= denominator_bound and numerator = denominator * u mod
// modulus, for 0 <= u < modulus and 2 * numerator_bound * denominator_bound
// < modulus; all such fractions are equal (Wang), though not always in
// lowest terms. False if there is none. Found by the extended Euclidean
// algorithm, and checked against these conditions before it is returned.
bool rational_reconstruction(const mpz_class& u, const mpz_class& modulus, const mpz_class& numerator_bound,
                             const mpz_class& denominator_bound, mpz_class& numerator, mpz_class& denominator);

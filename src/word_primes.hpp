// Primes just below 2^62, with what Montgomery multiplication and the
// Chinese remainder theorem need of each, all computed by the compiler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wide_int.hpp"

struct WordPrime {
    std::uint64_t p;
    std::uint64_t minus_inverse;    // -p^-1 mod 2^64
    std::uint64_t r_squared;        // 2^128 mod p, to enter Montgomery form
    std::uint64_t crt_coefficient;  // (product of the primes before this one)^-1 mod p
};

// Enough for the largest determinant the program accepts: 30 x 30 with
// entries of magnitude 2^31 is below 2^1004, and 2 |det| below 17 primes.
inline constexpr std::size_t WORD_PRIME_COUNT = 18;

namespace word_primes_detail {

constexpr std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return static_cast<std::uint64_t>(uint128{a} * b % p);
}

constexpr std::uint64_t pow_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p) {
    std::uint64_t result = 1;
    for (; exponent; exponent >>= 1, base = mul_mod(base, base, p))
        if (exponent & 1) result = mul_mod(result, base, p);
    return result;
}

// Miller-Rabin with the first twelve primes as bases: exact below 3.3 * 10^24.
constexpr bool is_prime(std::uint64_t n) {
    constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (std::uint64_t b : bases)
        if (n % b == 0) return n == b;
    std::uint64_t d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2) ++s;
    for (std::uint64_t b : bases) {
        std::uint64_t x = pow_mod(b, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int r = 1; r < s && composite; ++r) {
            x = mul_mod(x, x, n);
            composite = x != n - 1;
        }
        if (composite) return false;
    }
    return true;
}

constexpr std::array<WordPrime, WORD_PRIME_COUNT> make_table() {
    std::array<WordPrime, WORD_PRIME_COUNT> table{};
    std::uint64_t candidate = (std::uint64_t{1} << 62) - 1;
    for (auto& entry : table) {
        while (!is_prime(candidate)) candidate -= 2;
        const std::uint64_t p = candidate;
        candidate -= 2;
        std::uint64_t inverse = p;  // Newton's iteration for p^-1 mod 2^64
        for (int step = 0; step < 5; ++step) inverse *= 2 - p * inverse;
        const std::uint64_t r = static_cast<std::uint64_t>((uint128{1} << 64) % p);
        std::uint64_t product = 1;
        for (const auto* before = table.data(); before != &entry; ++before)
            product = mul_mod(product, before->p % p, p);
        entry = {p, -inverse, mul_mod(r, r, p), pow_mod(product, p - 2, p)};
    }
    return table;
}

}  // namespace word_primes_detail

inline constexpr std::array<WordPrime, WORD_PRIME_COUNT> WORD_PRIMES = word_primes_detail::make_table();

// Every prime is above 2^61.999, so each adds at least this many bits to the
// modulus.
inline constexpr double WORD_PRIME_BITS = 61.999;

// Montgomery multiplication: a * b / 2^64 mod p, for a, b < p.
inline std::uint64_t montgomery_reduce(uint128 t, const WordPrime& q) {
    const std::uint64_t m = static_cast<std::uint64_t>(t) * q.minus_inverse;
    const auto r = static_cast<std::uint64_t>((t + uint128{m} * q.p) >> 64);
    return r >= q.p ? r - q.p : r;
}

inline std::uint64_t montgomery_multiply(std::uint64_t a, std::uint64_t b, const WordPrime& q) {
    return montgomery_reduce(uint128{a} * b, q);
}

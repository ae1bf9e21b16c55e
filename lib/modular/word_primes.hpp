// Primes just below 2^62, with what Montgomery multiplication and the
// Chinese remainder theorem need of each, all computed by the compiler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "modular/primes.hpp"
#include "modular/wide_int.hpp"

struct WordPrime {
    std::uint64_t p;
    std::uint64_t minus_inverse;    // -p^-1 mod 2^64
    std::uint64_t r_squared;        // 2^128 mod p, to enter Montgomery form
    std::uint64_t crt_coefficient;  // (product of the primes before this one)^-1 mod p
};

// Enough for the largest determinant the program accepts: 30 x 30 with
// entries of magnitude 2^31 is below 2^1004, and 2 |det| below 17 primes.
inline constexpr std::size_t WORD_PRIME_COUNT = 18;

// p with its Montgomery constants; crt_coefficient is left 0. For an odd
// prime p below 2^63.
constexpr WordPrime montgomery_prime(std::uint64_t p) {
    std::uint64_t inverse = p;  // Newton's iteration for p^-1 mod 2^64
    for (int step = 0; step < 5; ++step) inverse *= 2 - p * inverse;
    const std::uint64_t r = static_cast<std::uint64_t>((uint128{1} << 64) % p);
    return {p, -inverse, primes_detail::mul_mod(r, r, p), 0};
}

namespace word_primes_detail {

using primes_detail::mul_mod;
using primes_detail::pow_mod;

constexpr std::array<WordPrime, WORD_PRIME_COUNT> make_table() {
    std::array<WordPrime, WORD_PRIME_COUNT> table{};
    std::uint64_t candidate = (std::uint64_t{1} << 62) - 1;
    for (auto& entry : table) {
        while (!is_prime_u64(candidate)) candidate -= 2;
        const std::uint64_t p = candidate;
        candidate -= 2;
        std::uint64_t product = 1;
        for (const auto* before = table.data(); before != &entry; ++before)
            product = mul_mod(product, before->p % p, p);
        entry = montgomery_prime(p);
        entry.crt_coefficient = pow_mod(product, p - 2, p);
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

// The same value, for t < p * 2^64, without the 128-bit sum: the low word of
// t + m * p is 0 by the choice of m, so its carry is 1 exactly when t's low
// word is not 0. It needs fewer registers, which keeps p in one in the
// x86-64-v3 copy of the order-30 kernel (with the sum, GCC reloads p from the
// stack on every step). Where registers suffice, in the large orders' loop,
// it measured slower, so that loop keeps montgomery_reduce.
inline std::uint64_t montgomery_reduce_by_carry(uint128 t, const WordPrime& q) {
    const auto low = static_cast<std::uint64_t>(t);
    const std::uint64_t m = low * q.minus_inverse;
    const std::uint64_t r = static_cast<std::uint64_t>(t >> 64) +
                            static_cast<std::uint64_t>((uint128{m} * q.p) >> 64) + (low != 0 ? 1 : 0);
    return r >= q.p ? r - q.p : r;
}

inline std::uint64_t montgomery_multiply(std::uint64_t a, std::uint64_t b, const WordPrime& q) {
    return montgomery_reduce(uint128{a} * b, q);
}

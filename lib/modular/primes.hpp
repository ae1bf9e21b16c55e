// Primality of machine words, and runs of primes below a limit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modular/wide_int.hpp"

namespace primes_detail {

constexpr std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return static_cast<std::uint64_t>(uint128{a} * b % p);
}

// base^exponent, the products reduced by `mul`.
template <typename Multiply>
constexpr std::uint64_t power_by(std::uint64_t base, std::uint64_t exponent, Multiply mul) {
    std::uint64_t result = 1;
    for (; exponent; exponent >>= 1, base = mul(base, base))
        if (exponent & 1) result = mul(result, base);
    return result;
}

constexpr std::uint64_t pow_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p) {
    return power_by(base, exponent, [p](std::uint64_t a, std::uint64_t b) { return mul_mod(a, b, p); });
}

// Miller-Rabin to the given bases, with the products reduced by `mul`.
template <std::size_t BASES, typename Multiply>
constexpr bool passes_miller_rabin(std::uint64_t n, const std::uint64_t (&bases)[BASES], Multiply mul) {
    std::uint64_t d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2) ++s;
    for (std::uint64_t b : bases) {
        if (b % n == 0) continue;  // n is the base itself
        std::uint64_t x = power_by(b % n, d, mul);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int r = 1; r < s && composite; ++r) {
            x = mul(x, x);
            composite = x != n - 1;
        }
        if (composite) return false;
    }
    return true;
}

constexpr bool is_prime_u64(std::uint64_t n) {
    constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (std::uint64_t b : bases)
        if (n % b == 0) return n == b;
    // Below 2^32 the bases 2, 7 and 61 decide (exact below 4 759 123 141),
    // and a product of two residues fits a word: the primes of the small
    // orders' methods, a thousand or more a determinant, cost a tenth.
    if (n < (std::uint64_t{1} << 32)) {
        constexpr std::uint64_t word_bases[] = {2, 7, 61};
        return passes_miller_rabin(n, word_bases, [n](std::uint64_t a, std::uint64_t b) { return a * b % n; });
    }
    return passes_miller_rabin(n, bases, [n](std::uint64_t a, std::uint64_t b) { return mul_mod(a, b, n); });
}

}  // namespace primes_detail

// Miller-Rabin with the first twelve primes as bases: exact below 3.3 * 10^24,
// so for every 64-bit word; with 2, 7 and 61 below 2^32.
constexpr bool is_prime_u64(std::uint64_t n) { return primes_detail::is_prime_u64(n); }

// The `count` largest primes below `limit`, largest first.
inline std::vector<std::uint64_t> primes_below(std::uint64_t limit, std::size_t count) {
    std::vector<std::uint64_t> primes;
    primes.reserve(count);
    for (std::uint64_t candidate = (limit - 2) | 1; primes.size() < count && candidate > 2; candidate -= 2)
        if (is_prime_u64(candidate)) primes.push_back(candidate);
    return primes;
}

// The SIEVED_PRIME_COUNT largest primes below SIEVED_PRIMES_LIMIT, largest
// first: primes_below(SIEVED_PRIMES_LIMIT, SIEVED_PRIME_COUNT), sieved by the
// compiler. The small orders take hundreds of those primes a determinant, and
// Miller-Rabin on each candidate took a third of the time at order 12 with
// 64-bit entries (31 us, against 21 us with the table).
inline constexpr std::uint32_t SIEVED_PRIMES_LIMIT = std::uint32_t{1} << 26;
inline constexpr std::size_t SIEVED_PRIME_COUNT = 2048;
std::span<const std::uint32_t> sieved_primes();

// The distinct primes dividing n >= 1, in increasing order (none for 1): small
// ones by trial division, the rest by Pollard's rho, each proven prime by
// Miller-Rabin with is_prime_u64's bases.
std::vector<std::uint64_t> prime_factors(std::uint64_t n);

// Primality of machine words, and runs of primes below a limit.
#pragma once

#include <cstdint>
#include <vector>

#include "modular/wide_int.hpp"

namespace primes_detail {

constexpr std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return static_cast<std::uint64_t>(uint128{a} * b % p);
}

constexpr std::uint64_t pow_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t p) {
    std::uint64_t result = 1;
    for (; exponent; exponent >>= 1, base = mul_mod(base, base, p))
        if (exponent & 1) result = mul_mod(result, base, p);
    return result;
}

constexpr bool is_prime_u64(std::uint64_t n) {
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

}  // namespace primes_detail

// Miller-Rabin with the first twelve primes as bases: exact below 3.3 * 10^24,
// so for every 64-bit word.
constexpr bool is_prime_u64(std::uint64_t n) { return primes_detail::is_prime_u64(n); }

// The `count` largest primes below `limit`, largest first.
inline std::vector<std::uint64_t> primes_below(std::uint64_t limit, std::size_t count) {
    std::vector<std::uint64_t> primes;
    primes.reserve(count);
    for (std::uint64_t candidate = (limit - 2) | 1; primes.size() < count && candidate > 2; candidate -= 2)
        if (is_prime_u64(candidate)) primes.push_back(candidate);
    return primes;
}

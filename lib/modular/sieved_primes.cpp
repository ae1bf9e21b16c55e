#include <array>

#include "modular/primes.hpp"

namespace {

// The `COUNT` largest primes below `limit`, largest first, by a sieve of the
// odd numbers of a window below it wide enough for them (primes below 2^26
// lie some 18 apart); zeros where the window holds too few, which the test
// on the last entry below refuses at compile time.
template <std::size_t COUNT>
constexpr std::array<std::uint32_t, COUNT> largest_primes_below(std::uint32_t limit) {
    constexpr std::uint32_t ODDS = 12 * COUNT;  // the odd numbers low + 1, low + 3, ..., limit - 1
    const std::uint32_t low = limit - 2 * ODDS;
    std::array<bool, ODDS> composite{};
    for (std::uint32_t d = 3; d * d < limit; d += 2) {
        std::uint32_t m = (low + d) / d * d;  // the first multiple of d above low
        if (m % 2 == 0) m += d;
        if (m < d * d) m = d * d;
        for (; m < limit; m += 2 * d) composite[(m - low - 1) / 2] = true;
    }
    std::array<std::uint32_t, COUNT> primes{};
    std::size_t found = 0;
    for (std::uint32_t i = ODDS; i-- > 0 && found < COUNT;)
        if (!composite[i]) primes[found++] = low + 1 + 2 * i;
    return primes;
}

constexpr auto SIEVED_PRIMES = largest_primes_below<SIEVED_PRIME_COUNT>(SIEVED_PRIMES_LIMIT);
static_assert(SIEVED_PRIMES.back() != 0 && is_prime_u64(SIEVED_PRIMES.front()) && is_prime_u64(SIEVED_PRIMES.back()));

}  // namespace

std::span<const std::uint32_t> sieved_primes() { return SIEVED_PRIMES; }

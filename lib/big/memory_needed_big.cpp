#include <algorithm>

#include "big/big.hpp"
#include "methods/methods.hpp"

// What the 32-bit method takes at that order (its arrays are the same size
// whatever the entries), and beside it: the entries as GMP integers, 16
// bytes of header, their limbs and 16 of the allocator's each; the residues of a batch of primes,
// at most 64 MB; and the lifting's matrix split into 32-bit limbs, 4 bytes a
// limb and entry.
std::uint64_t memory_needed_big(std::int32_t n, std::uint64_t entry_bits) {
    const auto entries = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    const std::uint64_t limbs = (std::max<std::uint64_t>(entry_bits, 1) + 63) / 64;
    const std::uint64_t numbers = entries * (32 + 8 * limbs);
    const std::uint64_t split = entries * 4 * (2 * limbs + 1);
    const std::uint64_t residues = std::min<std::uint64_t>(64'000'000, entries * 4 * 64);
    return std::max<std::uint64_t>(memory_needed(std::max(n, MAX_ORDER + 1)), 96'000'000) + numbers +
           std::max(split, residues);
}

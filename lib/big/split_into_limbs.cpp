#include <algorithm>

#include "big/big.hpp"

static_assert(GMP_NUMB_BITS == 64, "the limbs are cut from 64-bit GMP limbs");

namespace {

// Bits [31 k, 31 k + 31) of the magnitude whose GMP limbs are `words`.
std::int32_t piece(const mp_limb_t* words, std::size_t size, std::size_t k) {
    const std::size_t bit = k * LIMB_BITS, word = bit / 64, shift = bit % 64;
    if (word >= size) return 0;
    std::uint64_t v = words[word] >> shift;
    if (shift > 64 - LIMB_BITS && word + 1 < size) v |= words[word + 1] << (64 - shift);
    return static_cast<std::int32_t>(v & ((std::uint64_t{1} << LIMB_BITS) - 1));
}

}  // namespace

LimbSplit split_into_limbs(BigEntries a) {
    const std::size_t count = (largest_entry_bits(a) + LIMB_BITS - 1) / LIMB_BITS;
    LimbSplit split;
    split.storage.resize(std::max<std::size_t>(count, 1));
    for (auto& limb : split.storage) limb.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const mpz_srcptr e = a[i].get_mpz_t();
        const auto size = mpz_size(e);
        const mp_limb_t* const words = mpz_limbs_read(e);
        const bool negative = mpz_sgn(e) < 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t v = piece(words, size, k);
            split.storage[k][i] = negative ? -v : v;
        }
    }
    // narrow_entries refers to the 32-bit storage where it keeps 32 bits,
    // which stays in place inside `split` (a vector of vectors moves their
    // buffers, not their entries).
    for (const auto& limb : split.storage) split.limbs.push_back(narrow_entries(limb));
    for (std::size_t k = 0; k < split.limbs.size(); ++k)
        if (split.limbs[k].bits != 32) LargeVector<std::int32_t>().swap(split.storage[k]);
    return split;
}

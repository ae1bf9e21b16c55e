#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "finite_field/bits_mod_2.hpp"
#include "finite_field/finite_field.hpp"

// Gaussian elimination over GF(2), 64 entries to a word, so that it costs
// n^3 / 128 word operations: 5 ms at order 1000, against some 50 ms for one
// LU modulo a prime on the BLAS. Hand-written, as no library we use has it.
std::int32_t rank_mod_2(Entries a, std::int32_t n) {
    const auto size = static_cast<std::size_t>(n);
    const std::size_t words = words_mod_2(size);
    std::vector<std::uint64_t> bits = bits_mod_2(a, size);
    std::size_t rank = 0;
    for (std::size_t column = 0; column < size && rank < size; ++column) {
        const std::size_t word = column / 64;
        const std::uint64_t bit = std::uint64_t{1} << (column % 64);
        std::size_t pivot = rank;
        while (pivot < size && !(bits[pivot * words + word] & bit)) ++pivot;
        if (pivot == size) continue;
        if (pivot != rank)
            for (std::size_t w = word; w < words; ++w) std::swap(bits[pivot * words + w], bits[rank * words + w]);
        for (std::size_t i = rank + 1; i < size; ++i)
            if (bits[i * words + word] & bit)
                for (std::size_t w = word; w < words; ++w) bits[i * words + w] ^= bits[rank * words + w];
        ++rank;
    }
    return static_cast<std::int32_t>(rank);
}

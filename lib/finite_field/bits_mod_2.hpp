// A matrix modulo 2, 64 entries to a word: row i is words [i w, (i + 1) w)
// for w = (n + 63) / 64, entry j of the row bit j % 64 of word j / 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix.hpp"

inline std::size_t words_mod_2(std::size_t n) { return (n + 63) / 64; }

inline std::vector<std::uint64_t> bits_mod_2(Entries a, std::size_t n) {
    const std::size_t words = words_mod_2(n);
    std::vector<std::uint64_t> bits(n * words, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) bits[i * words + j / 64] |= std::uint64_t(a[i * n + j] & 1) << (j % 64);
    return bits;
}

// What the eliminations modulo a prime in plain loops share: entries kept
// unreduced as 64-bit sums of products below (p-1)^2, reduced only when one
// more step could overflow a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "matrix.hpp"

// The entries of a, each reduced into [0, p).
inline std::vector<std::uint64_t> residues_mod(Entries a, std::size_t n, std::uint64_t p) {
    std::vector<std::uint64_t> residues(n * n);
    for (std::size_t i = 0; i < n * n; ++i) {
        const std::int64_t r = a[i] % static_cast<std::int64_t>(p);
        residues[i] = static_cast<std::uint64_t>(r < 0 ? r + static_cast<std::int64_t>(p) : r);
    }
    return residues;
}

// How many steps, each adding one product below (p-1)^2 to entries below p,
// fit in a word before the entries must be reduced.
inline std::uint64_t steps_between_reductions(std::uint64_t p) {
    const std::uint64_t square = (p - 1) * (p - 1);
    return square == 0 ? std::numeric_limits<std::uint64_t>::max() : (~std::uint64_t{0} - (p - 1)) / square;
}

// row[j] += factor * pivot_row[j] for every j: the whole cost of an
// elimination, in one loop the compiler turns into 32 x 32 -> 64-bit vector
// multiplies (factor and pivot_row[j] are below 2^32).
inline void add_multiple(std::uint64_t* __restrict row, const std::uint32_t* __restrict pivot_row,
                         std::uint64_t factor, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) row[j] += factor * pivot_row[j];
}

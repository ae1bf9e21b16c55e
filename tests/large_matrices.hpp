// Matrices of any order, row-major, whose determinant is known by
// construction, and the dialogue input that types them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmpxx.h>

struct KnownSquare {
    std::int32_t n = 0;
    std::vector<std::int32_t> entries;  // entry (i, j) at i * n + j
    mpz_class det;
};

// Upper triangular with entries in [-range, range] and a nonzero diagonal,
// so that the determinant is the diagonal's product; then, for every row,
// one "row i += row k" or "row i -= row k" with a random other row k, kept
// when every entry stays in range; then the rows in a random order, which
// gives the permutation's sign.
inline KnownSquare known_square(std::int32_t n, std::int32_t range, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int32_t> entry(-range, range);
    KnownSquare k{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n), 1};
    auto at = [&](std::int32_t i, std::int32_t j) -> std::int32_t& { return k.entries[static_cast<std::size_t>(i) * n + j]; };
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i; j < n; ++j) at(i, j) = entry(rng);
        while (at(i, i) == 0) at(i, i) = entry(rng);
        k.det *= at(i, i);
    }
    if (n < 2) return k;
    std::uniform_int_distribution<std::int32_t> other(0, n - 2);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t r = other(rng);
        if (r >= i) ++r;
        const std::int64_t sign = rng() & 1 ? 1 : -1;
        std::vector<std::int32_t> row(static_cast<std::size_t>(n));
        bool fits = true;
        for (std::int32_t c = 0; c < n && fits; ++c) {
            const std::int64_t v = at(i, c) + sign * at(r, c);
            fits = v >= -range && v <= range;
            row[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(v);
        }
        if (fits)
            for (std::int32_t c = 0; c < n; ++c) at(i, c) = row[static_cast<std::size_t>(c)];
    }
    for (std::int32_t i = n - 1; i > 0; --i) {
        const auto r = std::uniform_int_distribution<std::int32_t>(0, i)(rng);
        if (r == i) continue;
        for (std::int32_t c = 0; c < n; ++c) std::swap(at(i, c), at(r, c));
        k.det = -k.det;
    }
    return k;
}

// The order, then one row per line.
inline std::string typed(const KnownSquare& k) {
    std::string text = std::to_string(k.n) + "\n";
    for (std::int32_t i = 0; i < k.n; ++i) {
        for (std::int32_t j = 0; j < k.n; ++j) {
            text += std::to_string(k.entries[static_cast<std::size_t>(i) * k.n + j]);
            text += j + 1 < k.n ? ' ' : '\n';
        }
    }
    return text;
}

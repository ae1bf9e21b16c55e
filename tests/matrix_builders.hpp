// Test matrices whose determinant is known without computing one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "determinant.hpp"

inline constexpr std::int32_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();

using Rng = std::mt19937_64;

inline std::int32_t random_entry(Rng& rng, std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(rng);
}

// A matrix from rows written out in the test; the rest of the storage is 0.
inline Matrix matrix_of(std::initializer_list<std::initializer_list<std::int32_t>> rows) {
    Matrix m{};
    std::size_t i = 0;
    for (const auto& row : rows) std::copy(row.begin(), row.end(), m[i++].begin());
    return m;
}

inline Matrix random_matrix(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high) {
    Matrix m{};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) m[i][j] = random_entry(rng, low, high);
    return m;
}

// The row-major entries of a random matrix of any order. Draws in the same
// order as random_matrix, so that both give the same matrix up to MAX_ORDER.
inline std::vector<std::int32_t> random_entries(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high) {
    std::vector<std::int32_t> entries(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (auto& e : entries) e = random_entry(rng, low, high);
    return entries;
}

struct KnownMatrix {
    Matrix m;
    mpz_class det;
};

// Upper triangular with entries in [low, high] and a nonzero diagonal, so the
// determinant is the diagonal's product; then `additions` random operations
// "row i += row j" or "row i -= row j" (i != j), each kept only when every
// entry stays in [low, high], none of which changes the determinant.
inline KnownMatrix triangular_then_row_additions(Rng& rng, std::int32_t n, std::int32_t low,
                                                 std::int32_t high, int additions) {
    KnownMatrix k{Matrix{}, 1};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i; j < n; ++j) k.m[i][j] = random_entry(rng, low, high);
        while (k.m[i][i] == 0) k.m[i][i] = random_entry(rng, low, high);
        k.det *= k.m[i][i];
    }
    if (n < 2) return k;
    for (int a = 0; a < additions; ++a) {
        const auto i = random_entry(rng, 0, n - 1);
        auto j = random_entry(rng, 0, n - 2);
        if (j >= i) ++j;
        const std::int64_t sign = rng() & 1 ? 1 : -1;
        std::array<std::int32_t, MAX_ORDER> row = k.m[i];
        bool fits = true;
        for (std::int32_t c = 0; c < n && fits; ++c) {
            const std::int64_t v = row[c] + sign * k.m[j][c];
            fits = v >= low && v <= high;
            row[c] = static_cast<std::int32_t>(v);
        }
        if (fits) k.m[i] = row;
    }
    return k;
}

// The rows of k.m in a random order; the determinant follows the permutation's sign.
inline KnownMatrix rows_shuffled(Rng& rng, KnownMatrix k, std::int32_t n) {
    for (std::int32_t i = n - 1; i > 0; --i) {
        const auto r = random_entry(rng, 0, i);
        if (r != i) {
            std::swap(k.m[i], k.m[r]);
            k.det = -k.det;
        }
    }
    return k;
}

// For n >= 2, rank n - 1 at most: one row, at a random place, is a combination
// a * row p + b * row q of two others, with small entries so that it fits.
inline Matrix rank_deficient(Rng& rng, std::int32_t n) {
    Matrix m = random_matrix(rng, n, -1000, 1000);
    const auto target = random_entry(rng, 0, n - 1);
    const auto p = (target + 1) % n;
    const auto q = (target + 1 + random_entry(rng, 0, n - 2)) % n;
    const auto a = random_entry(rng, -9, 9);
    const auto b = random_entry(rng, -9, 9);
    for (std::int32_t c = 0; c < n; ++c) m[target][c] = a * m[p][c] + b * m[q][c];
    return m;
}

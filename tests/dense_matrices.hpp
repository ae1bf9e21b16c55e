// Test matrices of any order, row-major in one vector, whose determinant is
// known without computing one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "matrix_builders.hpp"

struct DenseMatrix {
    std::int32_t n = 0;
    std::vector<std::int32_t> entries;
    std::int32_t& at(std::int32_t i, std::int32_t j) { return entries[static_cast<std::size_t>(i) * n + j]; }
};

struct KnownDense {
    DenseMatrix m;
    mpz_class det;
};

inline DenseMatrix random_dense(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high) {
    return {n, random_entries(rng, n, low, high)};
}

// `additions` random operations "row i +-= row j" (i != j) on the row-major
// entries of a matrix of order n, each kept only when every entry stays in
// [low, high]: none changes the determinant.
inline void add_rows_keeping_det(Rng& rng, std::vector<std::int32_t>& a, std::int32_t n, std::int32_t low,
                                 std::int32_t high, int additions) {
    const auto at = [n](std::int32_t i, std::int32_t j) { return static_cast<std::size_t>(i) * n + j; };
    std::vector<std::int32_t> row(static_cast<std::size_t>(n));
    for (int step = 0; step < additions && n >= 2; ++step) {
        const auto i = random_entry(rng, 0, n - 1);
        auto j = random_entry(rng, 0, n - 2);
        if (j >= i) ++j;
        const std::int64_t sign = rng() & 1 ? 1 : -1;
        bool fits = true;
        for (std::int32_t c = 0; c < n && fits; ++c) {
            const std::int64_t v = a[at(i, c)] + sign * a[at(j, c)];
            fits = v >= low && v <= high;
            row[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(v);
        }
        if (fits) std::copy(row.begin(), row.end(), a.begin() + static_cast<std::ptrdiff_t>(at(i, 0)));
    }
}

// The rows in a random order; returns the permutation's sign.
inline int shuffle_rows(Rng& rng, std::vector<std::int32_t>& a, std::int32_t n) {
    int sign = 1;
    for (std::int32_t i = n - 1; i > 0; --i) {
        const auto r = random_entry(rng, 0, i);
        if (r == i) continue;
        const auto row_i = a.begin() + static_cast<std::ptrdiff_t>(i) * n;
        std::swap_ranges(row_i, row_i + n, a.begin() + static_cast<std::ptrdiff_t>(r) * n);
        sign = -sign;
    }
    return sign;
}

// Upper triangular with entries in [low, high] and a nonzero diagonal, then
// `additions` operations "row i +-= row j" that stay in [low, high], then the
// rows shuffled: the determinant is the diagonal's product with the
// shuffle's sign.
inline KnownDense known_dense(Rng& rng, std::int32_t n, std::int32_t low, std::int32_t high, int additions) {
    KnownDense k{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, 1};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i; j < n; ++j) k.m.at(i, j) = random_entry(rng, low, high);
        while (k.m.at(i, i) == 0) k.m.at(i, i) = random_entry(rng, low, high);
        k.det *= k.m.at(i, i);
    }
    add_rows_keeping_det(rng, k.m.entries, n, low, high, additions);
    k.det *= shuffle_rows(rng, k.m.entries, n);
    return k;
}

// Rank n - 1 at most: one row, at a random place, is a * row p + b * row q
// with |a|, |b| <= 3 when the entries allow it (range <= 2^28), else a copy
// of row p.
inline DenseMatrix rank_deficient_dense(Rng& rng, std::int32_t n, std::int32_t range) {
    DenseMatrix m = random_dense(rng, n, -range, range);
    const auto target = random_entry(rng, 0, n - 1);
    const auto p = (target + 1) % n;
    const auto q = (target + 1 + random_entry(rng, 0, n - 2)) % n;
    const bool combine = range <= (1 << 28);
    const std::int32_t a = combine ? random_entry(rng, -3, 3) : 1;
    const std::int32_t b = combine ? random_entry(rng, -3, 3) : 0;
    for (std::int32_t c = 0; c < n; ++c) m.at(target, c) = a * m.at(p, c) + b * m.at(q, c);
    return m;
}

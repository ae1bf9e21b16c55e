// The pivot search that the eliminations share.
#pragma once

#include <cstdint>
#include <utility>

#include "matrix.hpp"

// Gives a[k][k] a nonzero value by swapping rows k and r for the first r > k
// whose entry in column k is nonzero, and flips `negate` then. Returns false
// when there is none: the column is zero from row k down, and the
// determinant 0. Only columns k and up are swapped; the elimination no longer
// reads the others.
template <class Cell, class IsZero>
bool find_pivot(Cell (&a)[MAX_ORDER][MAX_ORDER], std::int32_t n, std::int32_t k, bool& negate, IsZero is_zero) {
    if (!is_zero(a[k][k])) return true;
    std::int32_t r = k + 1;
    while (r < n && is_zero(a[r][k])) ++r;
    if (r == n) return false;
    for (std::int32_t j = k; j < n; ++j) {
        using std::swap;
        swap(a[k][j], a[r][j]);
    }
    negate = !negate;
    return true;
}

inline constexpr auto is_zero_word = [](auto value) { return value == 0; };

// The determinant as the program first computed it: cofactor expansion along
// column 0, wrapping modulo 2^32, one minor copied per call. Factorial time;
// kept as the baseline to compare with and to check the low 32 bits against.
#pragma once

#include <cstdint>

#include "determinant.hpp"

inline std::uint32_t wrapping_cofactor(const Matrix& m, std::int32_t n) {
    if (n <= 0) return 0;
    if (n == 1) return static_cast<std::uint32_t>(m[0][0]);
    const auto at = [&](std::int32_t r, std::int32_t c) { return static_cast<std::uint32_t>(m[r][c]); };
    if (n == 2) return at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
    std::uint32_t sum = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        Matrix minor;
        for (std::int32_t j = 0; j < n - 1; ++j)
            for (std::int32_t k = 0; k < n - 1; ++k) minor[j][k] = m[j < i ? j : j + 1][k + 1];
        const std::uint32_t term = at(i, 0) * wrapping_cofactor(minor, n - 1);
        sum = i % 2 == 0 ? sum + term : sum - term;
    }
    return sum;
}

// The exact determinant of a square integer matrix of order at most MAX_ORDER.
#pragma once

#include <array>
#include <cstdint>

#include <gmpxx.h>

inline constexpr std::int32_t MAX_ORDER = 30;

// Row-major; a matrix of order n uses only its leading n x n block.
using Matrix = std::array<std::array<std::int32_t, MAX_ORDER>, MAX_ORDER>;

// For 0 <= n <= MAX_ORDER: the exact determinant of the leading n x n block
// of m (1 for the empty matrix, n == 0). Reads nothing outside that block and
// never writes to m.
mpz_class determinant(const Matrix& m, std::int32_t n);

// The matrices that determinant() and every layer below it take, and how a
// long computation tells how far it has come. Nothing else: the layers include
// this, and only the program and the tests include determinant.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// The small orders, held in fixed storage without the heap.
inline constexpr std::int32_t MAX_ORDER = 30;

// Row-major; a matrix of order n uses only its leading n x n block.
using Matrix = std::array<std::array<std::int32_t, MAX_ORDER>, MAX_ORDER>;

// The row-major entries of a matrix of any order n: entry (i, j) is
// entries[i * n + j]. The large orders take their matrices so.
using Entries = std::span<const std::int32_t>;

// Told how far a long computation has come, as a fraction from 0 to 1; called
// from one thread at a time, never after determinant() has returned.
using ProgressReport = std::function<void(double done)>;

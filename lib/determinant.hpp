// The exact determinant of a square integer matrix.
#pragma once

#include <cstdint>

#include <gmpxx.h>

#include "matrix.hpp"

// The largest order accepted at all. A random matrix of this order with
// full-range entries took 35 s on a 15-core machine (2.4 GHz), in 0.8 GB;
// order 6000 took 75 s and 1.1 GB, order 7000 would take over two minutes.
inline constexpr std::int32_t LARGEST_ORDER = 5000;

// For 0 <= n <= MAX_ORDER: the exact determinant of the leading n x n block
// of m (1 for the empty matrix, n == 0). Reads nothing outside that block and
// never writes to m.
mpz_class determinant(const Matrix& m, std::int32_t n);

// For 0 <= n <= LARGEST_ORDER: the exact determinant of the matrix of order n
// whose entry (i, j) is entries[i * n + j]; entries holds n * n values. Uses
// all cores but one for large orders (DETERMINANTE_THREADS threads instead
// when that variable is set to a positive number).
mpz_class determinant(Entries entries, std::int32_t n, const ProgressReport& progress = {});

// The determinant algorithms behind determinant(), one per function, so that
// tests and benchmarks can run each on its own. Each takes an order
// 1 <= n <= MAX_ORDER (and whatever extra condition it names) and returns the
// exact determinant of the leading n x n block.
#pragma once

#include "determinant.hpp"

// Fraction-free Gaussian elimination over GMP integers: any matrix.
mpz_class det_bareiss_gmp(const Matrix& m, std::int32_t n);

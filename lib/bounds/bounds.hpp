// How large the determinant, and every minor, of a matrix can be.
#pragma once

#include "determinant.hpp"

// An upper bound on log2 |minor| for every square minor of the leading n x n
// block (the whole determinant among them): Hadamard's inequality applied to
// the rows and to the columns, whichever is smaller, with each norm taken as
// at least 1 so that a zero row does not hide the minors beside it. Slightly
// raised to absorb the rounding of the floating-point sums.
double log2_hadamard_bound(const Matrix& m, std::int32_t n);

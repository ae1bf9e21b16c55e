#include <algorithm>
#include <cmath>

#include "bounds/bounds.hpp"
#include "methods/steps/steps.hpp"

// The plain loops' orders take their bound from plain loops too: the BLAS is
// never opened for them.
static_assert(PLAIN_UP_TO_ORDER <= PLAIN_FACTORS_MAX_ORDER);

// When it pays: always, at O(n^2) for Hadamard's bound and one Cholesky
// factor (order 1000: 4 ms of 1 s) for the orthogonal one, usually tighter
// by about (n / 2) log2 e bits, so that fewer primes are needed after the
// divisor.
//
// What it proves: |det a| <= 2^bound, for each of the two bounds, so for
// their minimum. The orthogonal bound is infinite where a pivot is rounding
// noise: a is nearly singular, and the bound left, Hadamard's, far above
// |det a|; the steps after take that into account.
Known bound_det(const Setting& s, Course& course) {
    const bool orthogonal_bound = orthogonal_bound_available(s.n);
    taking(course, orthogonal_bound ? "orthogonal bound" : "Hadamard's bound");
    Known known;
    known.log2_det_bound = log2_hadamard_bound(s.a, s.n);
    if (orthogonal_bound) {
        const double orthogonal = log2_orthogonal_bound(s.a, s.n);
        known.log2_det_bound = std::min(known.log2_det_bound, orthogonal);
        known.nearly_singular = !std::isfinite(orthogonal);
    }
    return known;
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "big/big.hpp"
#include "bounds/bounds.hpp"

// a = 2^s (m + E), m = a / 2^s truncated towards zero, s the fewest bits that
// leave every |m| below 2^53 (0 where they are already): m holds integers
// exact in doubles and |E_ij| < 1, so log2 |det a| = n s + log2 |det(m + E)|,
// bounded by the orthogonal bound with E's term. With m near 2^53, that term
// is about 1 / n of the products' own rounding: as tight as on 32 bits. The
// doubles, 8 n^2 bytes, are freed before the lifting's limbs are split.
double log2_orthogonal_bound(BigEntries a, std::int32_t n) {
    const std::size_t bits = largest_entry_bits(a);
    const std::size_t shift = bits > 53 ? bits - 53 : 0;
    std::vector<double> m(a.size());
    mpz_class q;
    for (std::size_t i = 0; i < a.size(); ++i) {
        mpz_tdiv_q_2exp(q.get_mpz_t(), a[i].get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
        m[i] = q.get_d();  // |q| < 2^53: exact
    }
    const double scaled = log2_orthogonal_bound(m, n, shift == 0 ? 0.0 : 1.0);
    // n s is exact; one step up covers the addition's rounding.
    return std::nextafter(static_cast<double>(n) * static_cast<double>(shift) + scaled,
                          std::numeric_limits<double>::infinity());
}

double log2_det_bound_big(BigEntries a, std::int32_t n) {
    const double hadamard = log2_hadamard_bound(a, n);
    return orthogonal_bound_available(n) ? std::min(hadamard, log2_orthogonal_bound(a, n)) : hadamard;
}

#include "determinant.hpp"

#include "det_algorithms.hpp"
#include "hadamard.hpp"

// Chooses by order, then by how large the entries make the minors; the
// thresholds are where the benchmark shows the next algorithm ahead.
mpz_class determinant(const Matrix& m, std::int32_t n) {
    if (n <= 0) return 1;  // the empty product
    if (n <= 4) return det_cofactor(m, n);
    const double log2_bound = log2_hadamard_bound(m, n);
    if (log2_bound <= BAREISS_WORD_MAX_BITS) return det_bareiss_word(m, n);
    return det_multimodular(m, n, log2_bound);
}

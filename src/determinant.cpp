#include "determinant.hpp"

#include "det_algorithms.hpp"

mpz_class determinant(const Matrix& m, std::int32_t n) {
    if (n <= 0) return 1;  // the empty product
    return det_bareiss_gmp(m, n);
}

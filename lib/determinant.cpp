#include "determinant.hpp"

#include <algorithm>

#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "parallel/parallel.hpp"
#include "small/small.hpp"
#include "bounds/bounds.hpp"

// Chooses by order, then by how large the entries can make the minors.
// Thresholds from the benchmark (bench/determinant_bench.cpp), on one machine:
// - up to order 4, the explicit formulas: 45 ns at order 4 with 32-bit
//   entries, against 83 ns for the word-size elimination with small ones;
// - the word-size elimination wherever Hadamard's bound lets it: at order 12
//   with entries -9 .. 9, 1.2 us against 2.7 us for one prime of the
//   multimodular method, which does the same elimination and more;
// - else the multimodular method, ahead of Bareiss over GMP integers at every
//   order from 5 (1.1 us against 1.9 us with 32-bit entries) to 30
//   (0.35 ms against 1.1 ms).
mpz_class determinant(const Matrix& m, std::int32_t n) {
    if (n <= 0) return 1;  // the empty product
    if (n <= 4) return det_cofactor(m, n);
    const double log2_bound = log2_hadamard_bound(m, n);
    if (log2_bound <= BAREISS_WORD_MAX_BITS) return det_bareiss_word(m, n);
    return det_multimodular(m, n, log2_bound);
}

// Up to MAX_ORDER, the fixed-storage algorithms above; beyond it, a divisor
// from a p-adic solve and the rest from primes, ahead of the word primes alone
// at every order from 31 (one thread, full-range entries: 0.24 ms against
// 0.58 ms at order 31, 3.0 ms against 42 ms at order 100); its eliminations
// on the BLAS wherever it can be had, the plain loops otherwise.
mpz_class determinant(std::span<const std::int32_t> entries, std::int32_t n, const ProgressReport& progress) {
    if (n <= MAX_ORDER) {
        Matrix m{};
        for (std::int32_t i = 0; i < n; ++i)
            std::copy_n(entries.begin() + i * n, n, m[static_cast<std::size_t>(i)].begin());
        return determinant(m, n);
    }
    mpz_class det = det_divisor_then_primes(entries, n, fastest_backend(), worker_count(), progress);
    if (progress) progress(1);
    return det;
}

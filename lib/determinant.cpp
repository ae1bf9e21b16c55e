#include "determinant.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "modular/prime_pool.hpp"
#include "parallel/parallel.hpp"
#include "small/small.hpp"
#include "structure/structure.hpp"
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


// Up to MAX_ORDER, the fixed-storage algorithms above. Beyond it, exact
// structure first, as each step costs O(n^2) on a dense matrix against the
// method's O(n^3) (random full-range entries: 1.4 ms against 1 s at order
// 1000, 26 ms against 35 s at order 5000): the rows' and columns' gcds,
// those of their differences from the first, then a block-triangular form,
// whose blocks come back here. Then a divisor from a p-adic solve and the rest from primes,
// ahead of the word primes alone at every order from 31 (one thread,
// full-range entries: 0.24 ms against 0.58 ms at order 31, 3.0 ms against
// 42 ms at order 100); its eliminations on the BLAS wherever it can be had,
// the plain loops otherwise.
mpz_class determinant(std::span<const std::int32_t> entries, std::int32_t n, const ProgressReport& progress,
                      const Elsewhere& elsewhere) {
    if (n <= MAX_ORDER) {
        Matrix m{};
        for (std::int32_t i = 0; i < n; ++i)
            std::copy_n(entries.begin() + i * n, n, m[static_cast<std::size_t>(i)].begin());
        return determinant(m, n);
    }
    // Each step that finds something leaves a smaller matrix for the steps
    // again; beside the input, one reduced copy is kept, two while a step runs.
    mpz_class factor = 1;
    std::vector<std::int32_t> reduced;
    for (bool found = true; found;) {
        found = false;
        for (const auto step : {factor_out_row_column_gcds, factor_out_differences}) {
            auto scaled = step(reduced.empty() ? entries : Entries(reduced), n);
            if (!scaled) continue;
            if (scaled->factor == 0) return 0;
            factor *= scaled->factor;
            reduced = std::move(scaled->reduced);
            found = true;
            break;
        }
    }
    const Entries a = reduced.empty() ? entries : Entries(reduced);
    std::optional<BlockTriangularForm> form = block_triangular_form(a, n);
    // The blocks hold all that is needed: the copy freed (`= {}` would keep
    // its storage).
    if (form) std::vector<std::int32_t>().swap(reduced);
    const auto det_of = [&elsewhere](const std::vector<std::int32_t>& block, std::int32_t order,
                                     const ProgressReport& part) { return determinant(block, order, part, elsewhere); };
    const std::size_t workers = elsewhere.threads_here > 0 ? elsewhere.threads_here : worker_count();
    mpz_class det = form ? product_of_blocks(form->sign, form->blocks, progress, det_of)
                         : det_divisor_then_primes(a, n, fastest_backend_at_order(n), workers, progress,
                                                   {run_seed(), false, nullptr, &elsewhere});
    if (progress) progress(1);
    return factor * det;
}

std::vector<std::uint32_t> determinant_mod_primes(Entries entries, std::int32_t n,
                                                  std::span<const std::uint32_t> primes, std::size_t workers) {
    return det_mod_primes(entries, n, primes, fastest_backend(), workers > 0 ? workers : worker_count());
}

#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "finite_field/plain/plain_backend.hpp"
#include "finite_field/plain/plain_elimination.hpp"
#include "modular/crt.hpp"

// Gaussian elimination with row exchanges, entries kept unreduced as in
// inverse_mod_plain, until the first column without a pivot; then the rows
// that gave the pivots are inverted on their own, by inverse_mod_plain. This
// is the path of singular matrices without a BLAS only, so the second
// elimination is not worth saving.
bool dependent_column_mod_plain(Entries entries, std::int32_t order, std::uint32_t prime, DependentColumn& found) {
    const auto n = static_cast<std::size_t>(order);
    const std::uint64_t p = prime;
    std::vector<std::uint64_t> a = residues_mod(entries, n, p);
    const std::uint64_t reduce_every = steps_between_reductions(p);
    std::uint64_t steps_since_reduction = 0;
    std::vector<std::uint32_t> rows(n);
    std::iota(rows.begin(), rows.end(), 0u);
    std::vector<std::uint32_t> pivot_row(n);

    std::size_t k = 0;
    for (; k < n; ++k) {
        if (steps_since_reduction == reduce_every) {
            for (std::uint64_t& v : a) v %= p;
            steps_since_reduction = 0;
        }
        std::size_t r = k;
        while (r < n && a[r * n + k] % p == 0) ++r;
        if (r == n) break;
        if (r != k) {
            std::swap_ranges(&a[r * n], &a[r * n + n], &a[k * n]);
            std::swap(rows[r], rows[k]);
        }
        const std::uint64_t pivot_inverse = inverse_mod(a[k * n + k] % p, p);
        for (std::size_t j = k + 1; j < n; ++j) pivot_row[j] = static_cast<std::uint32_t>(a[k * n + j] % p);
        for (std::size_t i = k + 1; i < n; ++i) {
            const std::uint64_t below = a[i * n + k] % p;
            if (below == 0) continue;
            const std::uint64_t factor = (p - below) * pivot_inverse % p;
            add_multiple(&a[i * n + k + 1], &pivot_row[k + 1], factor, n - k - 1);
        }
        ++steps_since_reduction;
    }
    if (k == n) return false;

    std::vector<std::int32_t> leading(k * k);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < k; ++j) leading[i * k + j] = entries[rows[i] * n + j];
    std::uint32_t det = 0;
    found.column = static_cast<std::int32_t>(k);
    found.rows.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k));
    found.inverse.clear();
    return k == 0 || inverse_mod_plain(leading, static_cast<std::int32_t>(k), prime, found.inverse, det);
}

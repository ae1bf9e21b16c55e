#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "finite_field/plain/plain_backend.hpp"
#include "finite_field/plain/plain_elimination.hpp"
#include "modular/crt.hpp"

// Gauss-Jordan elimination in place: after step k, column k of the work
// matrix holds column k of the inverse of the rows eliminated so far. The
// entries are kept unreduced, as 64-bit sums of products below (p-1)^2, and
// reduced only where they are read as a pivot or a factor, or when one more
// step could overflow a word: for p below 2^32 / sqrt(n) that never happens.
// Row exchanges for nonzero pivots permute the columns of the inverse; they
// are undone at the end.
bool inverse_mod_plain(Entries entries, std::int32_t order, std::uint32_t prime, std::vector<std::uint32_t>& inverse,
                       std::uint32_t& det) {
    const auto n = static_cast<std::size_t>(order);
    const std::uint64_t p = prime;
    std::vector<std::uint64_t> a = residues_mod(entries, n, p);
    const std::uint64_t reduce_every = steps_between_reductions(p);
    std::uint64_t steps_since_reduction = 0;

    std::vector<std::uint32_t> pivot_row(n);
    std::vector<std::pair<std::size_t, std::size_t>> exchanges;
    std::uint64_t product = 1;
    for (std::size_t k = 0; k < n; ++k) {
        if (steps_since_reduction == reduce_every) {
            for (std::uint64_t& v : a) v %= p;
            steps_since_reduction = 0;
        }
        std::size_t r = k;
        while (r < n && a[r * n + k] % p == 0) ++r;
        if (r == n) {
            det = 0;
            return false;
        }
        if (r != k) {
            std::swap_ranges(&a[r * n], &a[r * n + n], &a[k * n]);
            exchanges.emplace_back(k, r);
            product = p - product;
        }
        std::uint64_t* const row_k = &a[k * n];
        const std::uint64_t pivot = row_k[k] % p;
        product = product * pivot % p;
        const std::uint64_t pivot_inverse = inverse_mod(pivot, p);
        row_k[k] = 1;
        for (std::size_t j = 0; j < n; ++j) {
            pivot_row[j] = static_cast<std::uint32_t>(row_k[j] % p * pivot_inverse % p);
            row_k[j] = pivot_row[j];
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (i == k) continue;
            std::uint64_t* const row_i = &a[i * n];
            const std::uint64_t below = row_i[k] % p;
            row_i[k] = 0;
            if (below != 0) add_multiple(row_i, pivot_row.data(), p - below, n);
        }
        ++steps_since_reduction;
    }
    for (auto e = exchanges.rbegin(); e != exchanges.rend(); ++e)
        for (std::size_t i = 0; i < n; ++i) std::swap(a[i * n + e->first], a[i * n + e->second]);
    inverse.resize(n * n);
    for (std::size_t i = 0; i < n * n; ++i) inverse[i] = static_cast<std::uint32_t>(a[i] % p);
    det = static_cast<std::uint32_t>(product % p);
    return true;
}

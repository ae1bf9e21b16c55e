#include <utility>
#include <vector>

#include "finite_field/plain/plain_backend.hpp"
#include "modular/crt.hpp"

// The same elimination as the small orders' (see small/det_multimodular.cpp),
// on a heap copy whose rows are n words apart: row i becomes
// pivot * row i - a[i][k] * row k, and the entries enter as they are, read
// as Montgomery forms of A / R, so that one inverse and R^n at the end put
// the determinant right.
std::uint64_t det_mod_word(Entries entries, std::int32_t order, const WordPrime& prime) {
    const WordPrime q = prime;
    const std::uint64_t p = q.p;
    const auto n = static_cast<std::size_t>(order);
    std::vector<std::uint64_t> a(n * n);
    for (std::size_t i = 0; i < n * n; ++i) {
        const std::int64_t v = entries[i];
        a[i] = static_cast<std::uint64_t>(v < 0 ? v + static_cast<std::int64_t>(p) : v);
    }

    const std::uint64_t one = montgomery_reduce(q.r_squared, q);
    bool negate = false;
    std::uint64_t pivots = one;  // pivot_0 * ... * pivot_{k-1}
    std::uint64_t divisor = one;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::uint64_t* const row_k = &a[k * n];
        if (row_k[k] == 0) {
            std::size_t r = k + 1;
            while (r < n && a[r * n + k] == 0) ++r;
            if (r == n) return 0;
            for (std::size_t j = k; j < n; ++j) std::swap(row_k[j], a[r * n + j]);
            negate = !negate;
        }
        const std::uint64_t pivot = row_k[k];
        if (k >= 1) divisor = montgomery_multiply(divisor, pivots, q);
        pivots = montgomery_multiply(pivots, pivot, q);
        for (std::size_t i = k + 1; i < n; ++i) {
            std::uint64_t* const row_i = &a[i * n];
            const std::uint64_t minus_below = row_i[k] == 0 ? 0 : p - row_i[k];
            for (std::size_t j = k + 1; j < n; ++j)
                row_i[j] = montgomery_reduce(uint128{row_i[j]} * pivot + uint128{minus_below} * row_k[j], q);
        }
    }
    std::uint64_t radix_power = one;  // R^(n-1) in Montgomery form, that is R^n
    std::uint64_t radix = q.r_squared;
    for (auto e = static_cast<std::uint64_t>(n - 1); e != 0; e >>= 1) {
        if (e & 1) radix_power = montgomery_multiply(radix_power, radix, q);
        radix = montgomery_multiply(radix, radix, q);
    }
    const std::uint64_t numerator = montgomery_multiply(radix_power, a[n * n - 1], q);  // plain
    const std::uint64_t det = static_cast<std::uint64_t>(
        uint128{numerator} * inverse_mod(montgomery_reduce(divisor, q), p) % p);
    return negate && det != 0 ? p - det : det;
}

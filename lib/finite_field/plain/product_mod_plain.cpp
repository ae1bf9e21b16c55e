#include <algorithm>
#include <limits>
#include <vector>

#include "finite_field/plain/plain_backend.hpp"

// Row by row, each row's sums in 64-bit words, reduced only when the next
// products could carry them past 2^64: the fallback and the BLAS's oracle.
void product_mod_plain(const std::uint32_t* a, const std::uint32_t* b, std::size_t n, std::uint32_t p,
                       std::uint32_t* c) {
    const std::uint64_t largest = std::uint64_t{p - 1} * (p - 1);
    const std::uint64_t terms = std::max<std::uint64_t>(1, (std::numeric_limits<std::uint64_t>::max() - p) / largest);
    std::vector<std::uint64_t> row(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0 && k % terms == 0)
                for (auto& sum : row) sum %= p;
            const std::uint64_t x = a[i * n + k];
            const std::uint32_t* bk = b + k * n;
            for (std::size_t j = 0; j < n; ++j) row[j] += x * bk[j];
        }
        for (std::size_t j = 0; j < n; ++j) c[i * n + j] = static_cast<std::uint32_t>(row[j] % p);
    }
}

#include <vector>

#include "big/big.hpp"

namespace {

// The gcd of n entries `stride` apart from `first`, stopping at 1: for a
// random matrix after two or three entries, so the search costs O(n) there.
mpz_class gcd_of(BigEntries a, std::size_t first, std::size_t stride, std::size_t n) {
    mpz_class g = 0;
    for (std::size_t k = 0; k < n && g != 1; ++k)
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), a[first + k * stride].get_mpz_t());
    return g;
}

}  // namespace

// det a = g_0 ... g_(n-1) det(a with row i divided by g_i): a row's common
// factor comes out of the determinant; then the same for the columns of what
// is left. A zero row or column (gcd 0) makes det a = 0.
std::optional<ScaledBig> factor_out_gcds_big(BigEntries a, std::int32_t order) {
    const auto n = static_cast<std::size_t>(order);
    ScaledBig scaled{1, {}};
    const auto divide = [&](bool rows) {
        BigEntries current = scaled.reduced.empty() ? a : BigEntries(scaled.reduced);
        for (std::size_t i = 0; i < n && scaled.factor != 0; ++i) {
            const mpz_class g = rows ? gcd_of(current, i * n, 1, n) : gcd_of(current, i, n, n);
            if (g == 1) continue;
            scaled.factor *= g;
            if (g == 0) return;
            if (scaled.reduced.empty()) scaled.reduced.assign(a.begin(), a.end());
            for (std::size_t k = 0; k < n; ++k)
                mpz_divexact(scaled.reduced[rows ? i * n + k : k * n + i].get_mpz_t(),
                             scaled.reduced[rows ? i * n + k : k * n + i].get_mpz_t(), g.get_mpz_t());
            current = scaled.reduced;
        }
    };
    divide(true);
    divide(false);
    if (scaled.factor == 1) return std::nullopt;
    return scaled;
}

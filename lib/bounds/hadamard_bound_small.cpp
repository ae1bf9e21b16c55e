#include "bounds/bounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>


namespace {

// log2 of the product of the given squared norms, halved. The product is
// scaled down by 2^900 whenever it grows past that, so that it cannot
// overflow.
double log2_of_norm_product(const std::array<double, MAX_ORDER>& squared_norms, std::int32_t n) {
    double product = 1;
    double exponent = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        product *= std::max(1.0, squared_norms[i]);
        if (product > 0x1p900) {
            product *= 0x1p-900;
            exponent += 900;
        }
    }
    return 0.5 * (exponent + std::log2(product));
}

}  // namespace

double log2_hadamard_bound(const Matrix& m, std::int32_t n) {
    std::array<double, MAX_ORDER> rows{};
    std::array<double, MAX_ORDER> columns{};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            const double entry = m[i][j];
            rows[i] += entry * entry;
            columns[j] += entry * entry;
        }
    }
    // Some n^2 + 2n roundings, each relative and below 2^-53, may each have
    // lowered a norm or a product: 2^-20 bits more covers them all.
    return std::min(log2_of_norm_product(rows, n), log2_of_norm_product(columns, n)) + 0x1p-20;
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "bounds/bounds.hpp"

namespace {

// Half the sum of log2 of the squared norms, each taken as at least 1 so that
// a zero row does not hide the others.
double half_log2_sum(const std::vector<double>& squared_norms) {
    double sum = 0;
    for (const double s : squared_norms) sum += std::log2(std::max(1.0, s));
    return 0.5 * sum;
}

}  // namespace

double log2_hadamard_bound(Entries a, std::int32_t n) {
    const auto order = static_cast<std::size_t>(n);
    std::vector<double> rows(order), columns(order);
    for (std::size_t i = 0; i < order; ++i)
        for (std::size_t j = 0; j < order; ++j) {
            const double entry = a[i * order + j];
            rows[i] += entry * entry;
            columns[j] += entry * entry;
        }
    // Each squared norm is a sum of n exact squares, so within a relative
    // n * 2^-53 of the true one, which moves its log2 by under n * 2^-52;
    // over n norms, with each log2 off by a few units in the last place,
    // n^2 * 2^-50 + 2^-20 bits covers it all.
    const double order_squared = static_cast<double>(n) * static_cast<double>(n);
    return std::min(half_log2_sum(rows), half_log2_sum(columns)) + order_squared * 0x1p-50 + 0x1p-20;
}

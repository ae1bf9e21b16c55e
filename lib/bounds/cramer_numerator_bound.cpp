#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bounds/bounds.hpp"

// Hadamard on the columns of each a_j, and on the rows of [a | b] for all.
double log2_numerator_bound(Entries a, std::size_t n, std::span<const std::int32_t> b) {
    std::vector<double> rows(n), columns(n);
    double b_squared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double bi = b[i];
        rows[i] = bi * bi;
        b_squared += bi * bi;
        for (std::size_t j = 0; j < n; ++j) {
            const double entry = a[i * n + j];
            rows[i] += entry * entry;
            columns[j] += entry * entry;
        }
    }
    const auto half_log2 = [](double s) { return 0.5 * std::log2(std::max(1.0, s)); };
    double row_bound = 0, column_sum = 0, smallest_column = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        row_bound += half_log2(rows[i]);
        column_sum += half_log2(columns[i]);
        smallest_column = std::min(smallest_column, half_log2(columns[i]));
    }
    const double column_bound = column_sum - smallest_column + half_log2(b_squared);
    return std::min(row_bound, column_bound) + 1;
}


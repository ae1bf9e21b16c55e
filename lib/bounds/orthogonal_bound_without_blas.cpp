#include <limits>

#include "bounds/bounds.hpp"

// A build without a BLAS: no orthogonal bound, which no backend of it asks
// for; +infinity is what a bound that tells nothing is.

namespace {

constexpr double NONE = std::numeric_limits<double>::infinity();

}  // namespace

double log2_orthogonal_bound(Entries, std::int32_t) { return NONE; }

double log2_orthogonal_bound(std::span<const double>, std::int32_t, double) { return NONE; }

double log2_pivoted_orthogonal_bound(Entries, std::int32_t) { return NONE; }

bool pivoted_orthogonal_bound_available(std::int32_t) { return false; }

bool orthogonal_bound_available(std::int32_t) { return false; }

double log2_pivoted_orthogonal_bound(Entries, std::int32_t, std::size_t, std::span<const std::int32_t>) {
    return NONE;
}

double log2_pivoted_orthogonal_bound(Entries, std::int32_t, std::span<const ReplacedColumn>) { return NONE; }

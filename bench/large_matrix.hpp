// The seeded matrices of the large-order benchmark: make_input writes them
// for the program and large_orders feeds them to every library, so that all
// of them are given the same matrix for the same order, kind and seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "matrix_builders.hpp"
#include "structured_matrices.hpp"

// "small" (-9 .. 9) and "full" (the whole 32-bit range) are random; the other
// kinds are the structured classes of structured_matrices.hpp.
inline bool is_matrix_kind(std::string_view name) {
    if (name == "small" || name == "full") return true;
    for (const std::string_view c : STRUCTURED_CLASSES)
        if (name == c) return true;
    return false;
}

// Empty where the kind has no matrix of order n (hadamard: powers of two only).
inline std::vector<std::int32_t> seeded_matrix(std::int32_t n, std::string_view kind, std::uint64_t seed) {
    Rng rng(seed);
    if (kind == "small") return random_entries(rng, n, -9, 9);
    if (kind == "full") return random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const auto s = structured_matrix(kind, n, seed);
    return s ? s->m.entries : std::vector<std::int32_t>{};
}

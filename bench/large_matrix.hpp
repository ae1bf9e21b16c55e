// The seeded matrices of the large-order benchmark: make_input writes them
// for the program and large_orders feeds them to every library, so that all
// of them are given the same matrix for the same order, range and seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "matrix_builders.hpp"

enum class EntryRange { small, full };  // -9 .. 9, or the whole 32-bit range

inline std::optional<EntryRange> parse_entry_range(std::string_view name) {
    if (name == "small") return EntryRange::small;
    if (name == "full") return EntryRange::full;
    return std::nullopt;
}

inline std::vector<std::int32_t> seeded_matrix(std::int32_t n, EntryRange range, std::uint64_t seed) {
    Rng rng(seed);
    return range == EntryRange::small ? random_entries(rng, n, -9, 9) : random_entries(rng, n, INT32_LOW, INT32_HIGH);
}

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "finite_field/bits_mod_2.hpp"
#include "finite_field/finite_field.hpp"

// Gauss-Jordan elimination over GF(2), 64 entries to a word, the pivot rows
// cleared above as below (n^3 / 64 word operations, 20 ms at order 1000):
// with the first column that has no pivot set to 1, each pivot's unknown
// is that column's entry in its row. Hand-written, as rank_mod_2 is.
std::vector<std::uint8_t> kernel_vector_mod_2(Entries a, std::int32_t n) {
    const auto size = static_cast<std::size_t>(n);
    const std::size_t words = words_mod_2(size);
    std::vector<std::uint64_t> bits = bits_mod_2(a, size);
    const auto bit_of = [&](std::size_t row, std::size_t column) {
        return (bits[row * words + column / 64] >> (column % 64)) & 1;
    };
    std::vector<std::size_t> pivot_columns;  // of rows 0, 1, ...
    std::size_t free = size;
    for (std::size_t column = 0; column < size; ++column) {
        const std::size_t rank = pivot_columns.size();
        std::size_t pivot = rank;
        while (pivot < size && !bit_of(pivot, column)) ++pivot;
        if (pivot == size) {
            if (free == size) free = column;
            continue;
        }
        const std::size_t word = column / 64;
        if (pivot != rank)
            for (std::size_t w = word; w < words; ++w) std::swap(bits[pivot * words + w], bits[rank * words + w]);
        for (std::size_t i = 0; i < size; ++i)
            if (i != rank && bit_of(i, column))
                for (std::size_t w = word; w < words; ++w) bits[i * words + w] ^= bits[rank * words + w];
        pivot_columns.push_back(column);
    }
    if (free == size) return {};
    std::vector<std::uint8_t> x(size, 0);
    x[free] = 1;
    // Row i reads x_(pivot i) + (entries past the pivot, in columns without
    // one) = 0, and only x_free of those is 1.
    for (std::size_t i = 0; i < pivot_columns.size(); ++i)
        if (pivot_columns[i] < free) x[pivot_columns[i]] = static_cast<std::uint8_t>(bit_of(i, free));
    return x;
}

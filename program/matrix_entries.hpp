// The entries of a matrix as they are read, held as narrow as they allow:
// 32-bit integers while every entry is one (the 32-bit methods take them
// where they lie, without a copy), integers of any size once one is not,
// fractions once one is a fraction. Decimals stay integers: each row is
// held multiplied by the power of ten of its longest decimal, as the method
// would scale it, and the determinant divided by their product at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "determinant.hpp"
#include "numbers.hpp"
#include "token_reader.hpp"

enum class Width { small, integers, fractions };  // each holds the ones before it

struct MatrixEntries {
    Width width = Width::small;
    EntryStorage small;               // Width::small
    std::vector<mpz_class> integers;  // Width::integers
    std::vector<mpq_class> fractions; // Width::fractions
    // Where decimals were read, below Width::fractions: row i holds its
    // entries times 10^places[i] (rows beyond the vector: 10^0).
    std::vector<std::uint32_t> places;
    std::size_t row_start = 0;  // of the row begun, and the order
    std::int32_t n = 0;
};

// One entry: a 32-bit integer, an integer of any size, a fraction, or a
// decimal of up to 18 digits (a longer one is read as a fraction).
using Entry = std::variant<std::int32_t, mpz_class, mpq_class, DecimalDigits>;

// Makes ready the row that begins at entry `row_start` (a whole row of
// order n, each entry put in turn from there): the entries from row_start
// on are dropped. Memory follows the rows read, not the order announced.
void start_row(MatrixEntries& m, std::size_t row_start, std::int32_t n);

// Reads, by the fast path for plain 32-bit integers (read_plain_integers),
// up to `wanted` entries from `at` on; gives how many.
std::size_t read_plain_entries(TokenInput& in, MatrixEntries& m, std::size_t at, std::size_t wanted);

// Puts the entry at `at`, the next one of the row begun, widening the
// entries before it where it needs.
void put(MatrixEntries& m, std::size_t at, Entry entry);

// 10^(the sum of places): the entries' scaling, the determinant's divisor.
mpz_class scaling_of_rows(const MatrixEntries& m);

// The bits of the largest entry in [from, to), a row: what the method's
// memory grows with (memory_needed). For fractions, the row scaled by the
// least common multiple of its denominators, as the method takes it.
std::uint64_t largest_bits(const MatrixEntries& m, std::size_t from, std::size_t to);

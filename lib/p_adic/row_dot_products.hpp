// The matrix-vector products of the p-adic lifting, the bulk of its work.
#pragma once

#include <cstddef>
#include <cstdint>

// sums[l] = sum over j < length of rows[l * stride + j] * v[j], modulo 2^64,
// for l < count: each product of a row entry and a 32-bit word is exact, the
// sums wrap. The rows in 8, 16 or 32 bits: a matrix of small entries held in
// the narrowest is read in a quarter or a half of the bytes, and the lifting
// runs at the speed of reading it.
void row_dot_products(const std::int32_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums);
void row_dot_products(const std::int16_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums);
void row_dot_products(const std::int8_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                      const std::int32_t* v, std::uint64_t* sums);

// The same in plain loops, which row_dot_products runs where AVX2 is missing.
void row_dot_products_plain(const std::int32_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums);
void row_dot_products_plain(const std::int16_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums);
void row_dot_products_plain(const std::int8_t* rows, std::size_t stride, std::size_t length, std::size_t count,
                            const std::int32_t* v, std::uint64_t* sums);

// Residues modulo a prime p below 2^23 held in doubles, in balanced form
// (-p/2 .. p/2), so that the BLAS can multiply matrices of them exactly: a
// product of two is below 2^44 in magnitude, and a double holds the sum of
// EXACT_PRODUCTS of them, plus one more residue, without rounding.
#pragma once

#include <cstddef>
#include <cstdint>

// The kernels' own loops (reductions, panels, the triangles' leaves) built
// twice, for AVX2 and for any x86-64, the one to run chosen when the
// program starts: 4 doubles an instruction where the portable build has 2.
// Order 512, one thread: det_mod_blas 3.3 ms against 3.7 ms. Not FMA, which
// would join the two roundings of each step of reduce_balanced into one.
// Loops whose products are exact, where a fused multiply-add rounds no
// differently, take the x86-64-v3 level (AVX2 and FMA) instead: order 30,
// the fraction-free kernel's row updates, 4 operations an entry against 6.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define BOTH_VECTOR_WIDTHS __attribute__((target_clones("avx2", "default")))
#define FMA_AND_BOTH_VECTOR_WIDTHS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define BOTH_VECTOR_WIDTHS
#define FMA_AND_BOTH_VECTOR_WIDTHS
#endif

struct DoubleModulus {
    double p;
    double inverse;  // 1 / p, rounded
};

inline DoubleModulus double_modulus(std::uint32_t p) {
    const double d = p;
    return {d, 1 / d};
}

// How many products of balanced residues a double adds up exactly, with a
// residue to start from: 512 * (2^22)^2 + 2^22 < 2^53.
inline constexpr std::size_t EXACT_PRODUCTS = 512;

// The products are not reduced one BLAS call at a time: an entry may hold a
// sum of up to PENDING_LIMIT of them, and is reduced when the next product
// would take it beyond, or in a leaf of the recursions, whose own sums add
// fewer than LEAF_PRODUCTS more.
inline constexpr std::size_t LEAF_PRODUCTS = 32;
inline constexpr std::size_t PENDING_LIMIT = EXACT_PRODUCTS - LEAF_PRODUCTS;

// x mod p in balanced form, for an integer x with |x| < 2^53 and
// |x / p| < 2^51 (our sums stay below 512 (p / 2)^2 + p). Twice: x less
// p times x / p rounded to an integer (by adding and subtracting 1.5 * 2^52,
// plain SSE2 code where std::nearbyint would be a call). The first rounding
// of x * (1 / p) can miss by one when x is near a half multiple of p, which
// leaves |r| <= p / 2 + 2; the second is then exact, since r / p lies at
// least 1 / (2p) from a half integer. All arithmetic, no comparisons: the
// loops over blocks vectorize.
inline double reduce_balanced(double x, const DoubleModulus& m) {
    constexpr double ROUNDER = 0x1.8p52;
    const double r = x - ((x * m.inverse + ROUNDER) - ROUNDER) * m.p;  // exact: integers below 2^53
    return r - ((r * m.inverse + ROUNDER) - ROUNDER) * m.p;
}

// A block of a row-major matrix of doubles: entry (i, j) is at[i * stride + j].
struct Block {
    double* at;
    std::size_t stride;
};

inline Block sub_block(Block b, std::size_t row, std::size_t column) {
    return {b.at + row * b.stride + column, b.stride};
}

// Machine integers wider than 64 bits, and their conversion to GMP.
#pragma once

#include <cstdint>

#include <gmpxx.h>

// A compiler extension of GCC and Clang, hence the keyword that tells
// -Wpedantic so.
__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// Sets z to v on every platform, also where long has 32 bits.
inline void assign_int128(mpz_t z, int128 v) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
        mpz_set_si(z, static_cast<long>(v));
        return;
    }
    const uint128 magnitude = v < 0 ? -static_cast<uint128>(v) : static_cast<uint128>(v);
    const std::uint64_t words[2] = {static_cast<std::uint64_t>(magnitude),
                                    static_cast<std::uint64_t>(magnitude >> 64)};
    mpz_import(z, 2, -1, sizeof words[0], 0, 0, words);
    if (v < 0) mpz_neg(z, z);
}

inline mpz_class to_mpz(int128 v) {
    mpz_class z;
    assign_int128(z.get_mpz_t(), v);
    return z;
}

// A sum of int128 terms that may leave the int128 range: the true value is
// low + wraps * 2^128.
struct WideSum {
    int128 low = 0;
    int wraps = 0;
};

inline void add(WideSum& sum, int128 term) {
    if (__builtin_add_overflow(sum.low, term, &sum.low)) sum.wraps += term > 0 ? 1 : -1;
}

inline mpz_class to_mpz(const WideSum& sum) {
    mpz_class z = to_mpz(sum.low);
    if (sum.wraps != 0) {
        mpz_class carry = sum.wraps;
        mpz_mul_2exp(carry.get_mpz_t(), carry.get_mpz_t(), 128);
        z += carry;
    }
    return z;
}

// GMP's *_ui calls take an unsigned long, which has only 32 bits on some
// platforms; these take a full 64-bit word everywhere.
inline constexpr bool LONG_HOLDS_64_BITS = sizeof(unsigned long) >= 8;

inline mpz_class mpz_of_u64(std::uint64_t v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, -1, sizeof v, 0, 0, &v);
    return z;
}

// z mod d in [0, d), for z of either sign.
inline std::uint64_t remainder_u64(const mpz_class& z, std::uint64_t d) {
    if constexpr (LONG_HOLDS_64_BITS) return mpz_fdiv_ui(z.get_mpz_t(), static_cast<unsigned long>(d));
    mpz_class r;  // floor division, as mpz_fdiv_ui: z % d would keep the sign of z
    mpz_fdiv_r(r.get_mpz_t(), z.get_mpz_t(), mpz_of_u64(d).get_mpz_t());
    std::uint64_t v = 0;
    mpz_export(&v, nullptr, -1, sizeof v, 0, 0, r.get_mpz_t());
    return v;
}

// z += a * b
inline void add_product_u64(mpz_class& z, const mpz_class& a, std::uint64_t b) {
    if constexpr (LONG_HOLDS_64_BITS)
        mpz_addmul_ui(z.get_mpz_t(), a.get_mpz_t(), static_cast<unsigned long>(b));
    else
        z += a * mpz_of_u64(b);
}

// z *= b
inline void multiply_u64(mpz_class& z, std::uint64_t b) {
    if constexpr (LONG_HOLDS_64_BITS)
        mpz_mul_ui(z.get_mpz_t(), z.get_mpz_t(), static_cast<unsigned long>(b));
    else
        z *= mpz_of_u64(b);
}

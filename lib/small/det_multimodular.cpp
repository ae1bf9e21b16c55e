#include "small/small.hpp"
#include "small/pivot.hpp"

#include "modular/crt.hpp"
#include "modular/word_primes.hpp"

// Processors of the x86-64-v3 level (2013 on) multiply words faster, with
// BMI2's mulx: the loop below gets a copy for them, about an eighth off the
// time at order 30. On Linux the loader chooses the copy (target_clones,
// through an ELF indirect function); Windows has no such thing, so there a
// check of the processor at each call chooses between two copies.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define FAST_WORD_MULTIPLY_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#elif defined(__x86_64__) && defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#define FAST_WORD_MULTIPLY_COPIES
#endif
#ifndef FAST_WORD_MULTIPLY_CLONES
#define FAST_WORD_MULTIPLY_CLONES
#endif

namespace {

// The determinant modulo one prime, by elimination without division: row i
// becomes pivot * row i - a[i][k] * row k, which multiplies the determinant
// by the pivot once for each row below it. So the last pivot, divided by
// prod over m = 1 .. n-2 of (pivot_0 * ... * pivot_{m-1}), is the
// determinant: one inverse per prime instead of one per pivot.
// The arithmetic is Montgomery's, where a sum of two products needs a single
// reduction. The entries go in as they are, without conversion: read as
// Montgomery forms they stand for the matrix A / R (R = 2^64), whose
// determinant is det A / R^n, and the factor R^n is put back at the end.
// Inlined into each copy below, which compiles it for its own processors.
[[gnu::always_inline]] inline std::uint64_t det_mod_in_words(const Matrix& m, std::int32_t n, const WordPrime& prime) {
    const WordPrime q = prime;  // a local copy, which stores into a[][] cannot alias
    const std::uint64_t p = q.p;
    std::uint64_t a[MAX_ORDER][MAX_ORDER];
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int64_t v = m[i][j];
            a[i][j] = static_cast<std::uint64_t>(v < 0 ? v + static_cast<std::int64_t>(p) : v);
        }

    const std::uint64_t one = montgomery_reduce(q.r_squared, q);
    bool negate = false;
    std::uint64_t pivots = one;  // pivot_0 * ... * pivot_{k-1}
    std::uint64_t divisor = one;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        if (!find_pivot(a, n, k, negate, is_zero_word)) return 0;
        const std::uint64_t pivot = a[k][k];
        if (k >= 1) divisor = montgomery_multiply(divisor, pivots, q);
        pivots = montgomery_multiply(pivots, pivot, q);
        for (std::int32_t i = k + 1; i < n; ++i) {
            const std::uint64_t minus_below = a[i][k] == 0 ? 0 : p - a[i][k];
            for (std::int32_t j = k + 1; j < n; ++j)
                a[i][j] = montgomery_reduce_by_carry(uint128{a[i][j]} * pivot + uint128{minus_below} * a[k][j], q);
        }
    }
    std::uint64_t radix_power = one;  // R^(n-1) in Montgomery form, that is R^n
    std::uint64_t radix = q.r_squared;
    for (auto e = static_cast<std::uint32_t>(n - 1); e != 0; e >>= 1) {
        if (e & 1) radix_power = montgomery_multiply(radix_power, radix, q);
        radix = montgomery_multiply(radix, radix, q);
    }
    const std::uint64_t numerator = montgomery_multiply(radix_power, a[n - 1][n - 1], q);  // plain
    const std::uint64_t det = static_cast<std::uint64_t>(
        uint128{numerator} * inverse_mod(montgomery_reduce(divisor, q), p) % p);
    return negate && det != 0 ? p - det : det;
}

#ifdef FAST_WORD_MULTIPLY_COPIES
__attribute__((target("arch=x86-64-v3"))) std::uint64_t det_mod_fast_multiply(const Matrix& m, std::int32_t n,
                                                                               const WordPrime& prime) {
    return det_mod_in_words(m, n, prime);
}

std::uint64_t det_mod_plain(const Matrix& m, std::int32_t n, const WordPrime& prime) {
    return det_mod_in_words(m, n, prime);
}

std::uint64_t det_mod(const Matrix& m, std::int32_t n, const WordPrime& prime) {
    __builtin_cpu_init();  // idempotent; constructors that run before it may call this
    return __builtin_cpu_supports("x86-64-v3") ? det_mod_fast_multiply(m, n, prime) : det_mod_plain(m, n, prime);
}
#else
FAST_WORD_MULTIPLY_CLONES std::uint64_t det_mod(const Matrix& m, std::int32_t n, const WordPrime& prime) {
    return det_mod_in_words(m, n, prime);
}
#endif

}  // namespace

// Residues modulo enough primes that their product exceeds twice the
// bound, joined one prime at a time (Garner): with r the value modulo M so
// far, the value modulo M * p is r + M * ((residue - r) / M mod p).
mpz_class det_multimodular(const Matrix& m, std::int32_t n, double log2_bound) {
    mpz_class value = 0;
    mpz_class modulus = 1;
    double modulus_bits = 0;
    for (const WordPrime& q : WORD_PRIMES) {
        if (modulus_bits > log2_bound + 1) break;
        const std::uint64_t residue = det_mod(m, n, q);
        const std::uint64_t known = remainder_u64(value, q.p);
        const std::uint64_t difference = residue >= known ? residue - known : residue + q.p - known;
        const auto step = static_cast<std::uint64_t>(uint128{difference} * q.crt_coefficient % q.p);
        add_product_u64(value, modulus, step);
        multiply_u64(modulus, q.p);
        modulus_bits += WORD_PRIME_BITS;
    }
    // The determinant lies in (-M/2, M/2); the residue was taken in [0, M).
    mpz_class half = modulus >> 1;
    if (value > half) value -= modulus;
    return value;
}

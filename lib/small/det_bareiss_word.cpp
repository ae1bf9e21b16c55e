#include "small/small.hpp"
#include "small/pivot.hpp"
#include "modular/wide_int.hpp"

namespace {

// Exact division by a fixed divisor d = 2^shift * odd: x / d equals
// (x >> shift) times the inverse of odd modulo 2^64, whenever d divides x
// and the quotient fits in 64 bits.
struct ExactDivisor {
    int shift;
    std::uint64_t inverse;
};

ExactDivisor exact_divisor(std::int64_t d) {
    const int shift = __builtin_ctzll(static_cast<std::uint64_t>(d));
    const auto odd = static_cast<std::uint64_t>(d >> shift);
    std::uint64_t inverse = odd;  // right modulo 2^3; each Newton step doubles that
    for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
    return {shift, inverse};
}

std::int64_t divide_exactly(int128 x, ExactDivisor d) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x >> d.shift) * d.inverse);
}

}  // namespace

// Bareiss in machine words: every entry it forms is a minor of the input, so
// below 2^62 by the caller's bound, and each product of two of them fits in
// int128 before the exact division brings it back to 64 bits.
mpz_class det_bareiss_word(const Matrix& m, std::int32_t n) {
    std::int64_t a[MAX_ORDER][MAX_ORDER];
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) a[i][j] = m[i][j];

    bool negate = false;
    ExactDivisor previous_pivot = exact_divisor(1);
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        if (!find_pivot(a, n, k, negate, is_zero_word)) return 0;
        const std::int64_t pivot = a[k][k];
        for (std::int32_t i = k + 1; i < n; ++i) {
            const std::int64_t below = a[i][k];
            for (std::int32_t j = k + 1; j < n; ++j)
                a[i][j] = divide_exactly(int128{a[i][j]} * pivot - int128{below} * a[k][j], previous_pivot);
        }
        previous_pivot = exact_divisor(pivot);
    }
    return to_mpz(negate ? -int128{a[n - 1][n - 1]} : int128{a[n - 1][n - 1]});
}

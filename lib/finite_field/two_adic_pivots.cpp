#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "finite_field/finite_field.hpp"

namespace {

// u^-1 mod 2^64 for odd u, by Newton's iteration (each step doubles the bits).
std::uint64_t odd_inverse(std::uint64_t u) {
    std::uint64_t x = u;
    for (int step = 0; step < 5; ++step) x *= 2 - u * x;
    return x;
}

}  // namespace

// Elimination over the 2-adic integers, held mod 2^64 in machine words. Each
// pivot has the least valuation v of the remaining block, so every entry of
// that block is a multiple of 2^v: the multiplier (entry / 2^v) / (pivot /
// 2^v), known only mod 2^(64 - v) as the words have lost the top v bits,
// multiplies a row of multiples of 2^v, and the Schur complement is exact mod
// 2^64. As 2^v divides the whole complement, the Smith form is 2^v beside
// the complement's: the pivots' valuations are those of the invariant
// factors, in increasing order, until the rest is 0 mod 2^64. n^3 / 3 word
// operations: 0.2 s at order 1024, about 8 of the primes' LUs;
// hand-written, as no library we use eliminates over 2-adic words.
TwoAdicPivots two_adic_pivots(Entries a, std::int32_t n, const ProgressReport& progress) {
    const auto size = static_cast<std::size_t>(n);
    std::vector<std::uint64_t> m(size * size);
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<std::uint64_t>(static_cast<std::int64_t>(a[k]));
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint64_t& { return m[i * size + j]; };
    TwoAdicPivots found;
    int least = 0;  // no entry of the remaining block has a lower valuation
    for (std::size_t k = 0; k < size; ++k) {
        if (progress && k % 64 == 0) {
            const double left = static_cast<double>(size - k) / static_cast<double>(size);
            progress(1 - left * left * left);  // the work left goes as the cube of the rows left
        }
        std::size_t pivot_row = size, pivot_column = size;
        int best = 64;
        for (std::size_t i = k; i < size && best > least; ++i)
            for (std::size_t j = k; j < size && best > least; ++j)
                if (const std::uint64_t e = at(i, j); e != 0 && std::countr_zero(e) < best) {
                    best = std::countr_zero(e);
                    pivot_row = i;
                    pivot_column = j;
                }
        if (best == 64) {  // the rest is 0 mod 2^64
            found.left = static_cast<std::int32_t>(size - k);
            return found;
        }
        least = best;
        if (pivot_row != k)
            for (std::size_t j = 0; j < size; ++j) std::swap(at(k, j), at(pivot_row, j));
        if (pivot_column != k)
            for (std::size_t i = 0; i < size; ++i) std::swap(at(i, k), at(i, pivot_column));
        const std::uint64_t inverse = odd_inverse(at(k, k) >> best);
        for (std::size_t i = k + 1; i < size; ++i) {
            if (at(i, k) == 0) continue;
            const std::uint64_t factor = (at(i, k) >> best) * inverse;
            for (std::size_t j = k; j < size; ++j) at(i, j) -= factor * at(k, j);
        }
        found.valuation += static_cast<std::uint64_t>(best);
    }
    return found;
}

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "small/small.hpp"

namespace {

// The entries are sized ahead while all of them take at most this many bits
// (a few hundred kilobytes).
constexpr std::size_t PRESIZED_BITS = std::size_t{1} << 22;

}  // namespace

mpz_class det_bareiss_big(std::span<const mpz_class> a, std::int32_t order) {
    return *det_bareiss_big_within(a, order, std::numeric_limits<std::size_t>::max());
}

// Bareiss: after step k every remaining entry is a (k+1) x (k+1) minor of
// the input, so each division by the previous pivot is exact. A zero pivot
// is replaced by a lower row, which flips the sign.
std::optional<mpz_class> det_bareiss_big_within(std::span<const mpz_class> a, std::int32_t order, std::size_t bits) {
    const auto n = static_cast<std::size_t>(order);
    // The first row the loop computes, before the copy: where an entry of it
    // is too long already (any random matrix), the copy of n^2 integers,
    // which costs more than the step (order 64, 64 bits: 0.25 ms), is not made.
    if (n >= 2 && sgn(a[0]) != 0) {
        mpz_class entry;
        for (std::size_t j = 1; j < n; ++j) {
            entry = a[n + j] * a[0] - a[n] * a[j];
            if (mpz_sizeinbase(entry.get_mpz_t(), 2) > bits) return std::nullopt;
        }
    }
    // Each entry, and the product beside it, sized once for the longest minor
    // (n times the longest entry, and n log2 n for the sums) where that is
    // small: at order 8 with 64 bits a fifth of the time went to growing them.
    const bool limited = bits != std::numeric_limits<std::size_t>::max();
    std::size_t longest = 0;  // in whole limbs: mpz_sizeinbase on every entry took a tenth of order 9's time
    for (std::size_t e = 0; e < n * n; ++e) longest = std::max(longest, GMP_NUMB_BITS * mpz_size(a[e].get_mpz_t()));
    const std::size_t whole_limbs = bits / GMP_NUMB_BITS;  // an entry of at most these is within `bits`
    const std::size_t room = n * (longest + n + 1);
    const bool sized = n * n * room <= PRESIZED_BITS;
    std::vector<mpz_class> c(n * n);
    mpz_class previous = 1, product;
    if (sized) mpz_realloc2(product.get_mpz_t(), 2 * room);
    for (std::size_t e = 0; e < n * n; ++e) {
        if (sized) mpz_realloc2(c[e].get_mpz_t(), room);
        mpz_set(c[e].get_mpz_t(), a[e].get_mpz_t());
    }
    const auto at = [&](std::size_t i, std::size_t j) -> mpz_class& { return c[i * n + j]; };
    bool negate = false;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::size_t pivot = k;
        while (pivot < n && sgn(at(pivot, k)) == 0) ++pivot;
        if (pivot == n) return 0;
        if (pivot != k) {
            for (std::size_t j = k; j < n; ++j) std::swap(at(pivot, j), at(k, j));
            negate = !negate;
        }
        // A previous pivot of +-1 (every one, for a product of unit
        // triangular factors) divides by a sign: a tenth of the time there.
        const bool unit = mpz_cmpabs_ui(previous.get_mpz_t(), 1) == 0, minus = sgn(previous) < 0;
        for (std::size_t i = k + 1; i < n; ++i) {
            for (std::size_t j = k + 1; j < n; ++j) {
                mpz_mul(product.get_mpz_t(), at(i, j).get_mpz_t(), at(k, k).get_mpz_t());
                mpz_submul(product.get_mpz_t(), at(i, k).get_mpz_t(), at(k, j).get_mpz_t());
                if (!unit) mpz_divexact(at(i, j).get_mpz_t(), product.get_mpz_t(), previous.get_mpz_t());
                else if (minus) mpz_neg(at(i, j).get_mpz_t(), product.get_mpz_t());
                else mpz_swap(at(i, j).get_mpz_t(), product.get_mpz_t());
                const mpz_srcptr entry = at(i, j).get_mpz_t();
                if (limited && mpz_size(entry) > whole_limbs && mpz_sizeinbase(entry, 2) > bits) return std::nullopt;
            }
        }
        previous = at(k, k);
    }
    return negate ? mpz_class(-at(n - 1, n - 1)) : at(n - 1, n - 1);
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "big/big.hpp"
#include "finite_field/blas/residue_doubles.hpp"  // reduce_balanced, FMA_AND_BOTH_VECTOR_WIDTHS: arithmetic only

static_assert(GMP_NUMB_BITS == 64, "the entries are read in 64-bit GMP limbs");

namespace {

// Entries a block holds: 8 doubles, two AVX2 vectors, beside 4 primes, so
// that the 32 sums stay in registers while the pieces pass.
constexpr std::size_t BLOCK = 8;

#pragma GCC diagnostic ignored "-Wpsabi"  // see reduce_balanced_in_place
using Vector = double __attribute__((vector_size(32)));

}  // namespace

BigPieces pieces_of(BigEntries a) {
    BigPieces h;
    h.count = a.size();
    h.stride = (a.size() + BLOCK - 1) / BLOCK * BLOCK;
    h.pieces = std::max<std::size_t>(1, (largest_entry_bits(a) + 15) / 16);
    h.at.assign(h.pieces * h.stride, 0.0);
    for (std::size_t e = 0; e < a.size(); ++e) {
        const mpz_srcptr z = a[e].get_mpz_t();
        const double sign = mpz_sgn(z) < 0 ? -1 : 1;
        const mp_limb_t* const limbs = mpz_limbs_read(z);
        for (std::size_t j = 0; j < std::min(h.pieces, 4 * mpz_size(z)); ++j)
            h.at[j * h.stride + e] = sign * static_cast<double>((limbs[j / 4] >> (16 * (j % 4))) & 0xffff);
    }
    return h;
}

namespace {

// reduce_balanced on each of a vector's 4 sums, in place (no vector passed
// by value: the default clone's ABI has no AVX register for it).
[[gnu::always_inline]] inline void reduce_balanced_in_place(Vector& x, const DoubleModulus& m) {
    constexpr double ROUNDER = 0x1.8p52;
    x -= ((x * m.inverse + ROUNDER) - ROUNDER) * m.p;
    x -= ((x * m.inverse + ROUNDER) - ROUNDER) * m.p;
}

}  // namespace

// The sums of 8 entries for 4 primes at a time, in 8 vectors of 4 doubles
// (GCC's and Clang's vector types; two SSE2 halves each where AVX2 is not
// had): each piece row is loaded once for 4 primes, each power broadcast
// once for 8 entries, and the sums stay in registers until they are reduced,
// a vector at a time.
FMA_AND_BOTH_VECTOR_WIDTHS void residues_in_doubles(const BigPieces& h, std::span<const std::uint32_t> primes,
                                                    double* out, ResidueLayout layout) {
    std::vector<double> powers(4 * h.pieces, 0.0);  // 2^(16 j) mod prime k at [4 j + k]
    const std::size_t count = std::min<std::size_t>(primes.size(), 4);
    for (std::size_t k = 0; k < count; ++k) {
        const DoubleModulus m = double_modulus(primes[k]);
        double power = 1;  // 2^(16 j) mod p, balanced
        for (std::size_t j = 0; j < h.pieces; ++j, power = reduce_balanced(power * 65536, m)) powers[4 * j + k] = power;
    }
    for (std::size_t e = 0; e < h.stride; e += BLOCK) {
        Vector sums[4][2] = {};
        for (std::size_t j = 0; j < h.pieces; ++j) {
            Vector low, high;  // copied, not cast: loads that break no aliasing rule
            std::memcpy(&low, &h.at[j * h.stride + e], sizeof low);
            std::memcpy(&high, &h.at[j * h.stride + e + 4], sizeof high);
            for (std::size_t k = 0; k < 4; ++k) {
                sums[k][0] += powers[4 * j + k] * low;
                sums[k][1] += powers[4 * j + k] * high;
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            const DoubleModulus m = double_modulus(primes[k]);
            for (Vector& half : sums[k]) reduce_balanced_in_place(half, m);
            if (layout == ResidueLayout::by_prime) {
                std::memcpy(&out[k * h.stride + e], &sums[k][0], sizeof sums[k][0]);
                std::memcpy(&out[k * h.stride + e + 4], &sums[k][1], sizeof sums[k][1]);
            } else {
                for (std::size_t l = 0; l < BLOCK; ++l) out[4 * (e + l) + k] = sums[k][l / 4][l % 4];
            }
        }
    }
}

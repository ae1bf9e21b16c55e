#include <algorithm>
#include <cmath>

#include "big/big.hpp"

static_assert(GMP_NUMB_BITS == 64, "the entries are read in 64-bit GMP limbs");

namespace {

// x mod p for x < 2^64 and 2 < p < 2^31, without a division: the quotient
// from doubles is within 2^64 2^-52 / p + 1 < 2^12 / p + 1 of the true one,
// so off by a few at most for p above 2^10, and the loops below put the
// remainder right in as many steps (any p is right, only slower).
struct Reducer {
    std::uint64_t p;
    double inverse;
};

inline std::uint64_t reduce(std::uint64_t x, const Reducer& m) {
    const auto q = static_cast<std::uint64_t>(static_cast<double>(x) * m.inverse);
    auto r = static_cast<std::int64_t>(x - q * m.p);  // x - q p is small: the difference wraps back
    while (r < 0) r += static_cast<std::int64_t>(m.p);
    while (r >= static_cast<std::int64_t>(m.p)) r -= static_cast<std::int64_t>(m.p);
    return static_cast<std::uint64_t>(r);
}

// What the entries' 32-bit pieces need of the primes: 2^(32 j) mod p for
// each piece j and prime (j-major, so that a piece meets all the primes in a
// row), and how many products of a piece and a power a 64-bit sum holds.
struct PieceTable {
    std::vector<Reducer> reducers;
    std::vector<std::uint32_t> powers;
    std::size_t pieces = 0;
    std::size_t terms = 1;
};

PieceTable piece_table(std::span<const std::uint32_t> primes, std::size_t pieces) {
    PieceTable t;
    t.pieces = std::max<std::size_t>(pieces, 1);
    std::uint64_t largest = 3;
    for (const std::uint32_t p : primes) {
        t.reducers.push_back({p, 1.0 / static_cast<double>(p)});
        largest = std::max<std::uint64_t>(largest, p);
    }
    t.powers.resize(t.pieces * primes.size());
    for (std::size_t k = 0; k < primes.size(); ++k) {
        std::uint64_t power = 1 % primes[k];
        for (std::size_t j = 0; j < t.pieces; ++j, power = (power << 32) % primes[k])
            t.powers[j * primes.size() + k] = static_cast<std::uint32_t>(power);
    }
    t.terms = std::max<std::uint64_t>(1, ~std::uint64_t{0} / ((largest - 1) * 0xffff'ffffULL) - 1);
    return t;
}

}  // namespace

// Each entry's magnitude as 32-bit pieces h_j: |e| = sum_j h_j 2^(32 j), so
// |e| mod p = sum_j h_j (2^(32 j) mod p) mod p, the sum reduced every
// `terms` products (for primes below 2^23, only at the end).
void residues_mod(BigEntries a, std::span<const std::uint32_t> primes, std::vector<std::vector<std::int32_t>>& residues) {
    const std::size_t count = primes.size();
    // Two pieces a GMP limb, the top limb's high half included even where 0.
    const PieceTable t = piece_table(primes, 2 * ((largest_entry_bits(a) + 63) / 64));
    residues.resize(count);
    for (auto& r : residues) r.resize(a.size());
    std::vector<std::uint64_t> sums(count);
    std::vector<std::uint32_t> pieces(t.pieces);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const mpz_srcptr e = a[i].get_mpz_t();
        const std::size_t size = mpz_size(e);
        const mp_limb_t* const words = mpz_limbs_read(e);
        std::size_t used = 0;
        for (std::size_t w = 0; w < size; ++w) {
            pieces[used++] = static_cast<std::uint32_t>(words[w]);
            pieces[used++] = static_cast<std::uint32_t>(words[w] >> 32);
        }
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t j = 0; j < used; ++j) {
            const std::uint64_t h = pieces[j];
            const std::uint32_t* const powers = &t.powers[j * count];
            for (std::size_t k = 0; k < count; ++k) sums[k] += h * powers[k];
            if ((j + 1) % t.terms == 0)
                for (std::size_t k = 0; k < count; ++k) sums[k] = reduce(sums[k], t.reducers[k]);
        }
        const bool negative = mpz_sgn(e) < 0;
        for (std::size_t k = 0; k < count; ++k) {
            const auto p = static_cast<std::int64_t>(primes[k]);
            auto r = static_cast<std::int64_t>(reduce(sums[k], t.reducers[k]));
            if (negative) r = -r;
            if (r > p / 2) r -= p;
            if (r < -(p / 2)) r += p;
            residues[k][i] = static_cast<std::int32_t>(r);
        }
    }
}

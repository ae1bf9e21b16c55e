// Structured matrices of any order, row-major, in the classes where a method
// tuned to random matrices may be slow: a small determinant under large
// entries, many invariant factors, exact structure (scaled rows, triangular or
// block forms), a determinant divisible by chosen primes, and the low bits of
// a linear generator. Each comes with its determinant where the construction
// gives it; the tests and the benchmark (bench/large_matrix.hpp) share them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "dense_matrices.hpp"
#include "modular/primes.hpp"

struct StructuredMatrix {
    DenseMatrix m;
    std::optional<mpz_class> det;  // where the construction gives it
};

// The three largest primes below 2^23, the BLAS kernels' limit, that the
// lifting used to try first: a determinant divisible by all of them, or a
// singular matrix whose rank drops further modulo each of them.
inline std::array<std::int32_t, 3> primes_below_2_23() {
    const auto p = primes_below(std::uint64_t{1} << 23, 3);
    return {static_cast<std::int32_t>(p[0]), static_cast<std::int32_t>(p[1]), static_cast<std::int32_t>(p[2])};
}

// L T with T upper triangular of the given diagonal and entries in [-r, r]
// above it, and L unit lower triangular with entries in {-1, 0, 1}, r chosen
// so that no entry of L T leaves the 32-bit range (each column of T is added
// at most n times); then n row additions that stay in range, which push the
// entries towards 2^31, and the rows shuffled. Dense, and det = the
// diagonal's product times the shuffle's sign.
inline StructuredMatrix dense_from_diagonal(Rng& rng, const std::vector<std::int32_t>& diagonal) {
    const auto n = static_cast<std::int32_t>(diagonal.size());
    std::int64_t largest = 1;
    for (const std::int32_t d : diagonal) largest = std::max<std::int64_t>(largest, d < 0 ? -std::int64_t{d} : d);
    const auto r = static_cast<std::int32_t>(std::max<std::int64_t>(1, (INT32_HIGH - largest) / std::max(1, n)));
    std::vector<std::int64_t> t(static_cast<std::size_t>(n) * n, 0);
    std::vector<std::int8_t> l(static_cast<std::size_t>(n) * n, 0);
    const auto at = [n](std::int32_t i, std::int32_t j) { return static_cast<std::size_t>(i) * n + j; };
    for (std::int32_t i = 0; i < n; ++i) {
        t[at(i, i)] = diagonal[static_cast<std::size_t>(i)];
        for (std::int32_t j = i + 1; j < n; ++j) t[at(i, j)] = random_entry(rng, -r, r);
        l[at(i, i)] = 1;
        for (std::int32_t j = 0; j < i; ++j) l[at(i, j)] = static_cast<std::int8_t>(random_entry(rng, -1, 1));
    }
    StructuredMatrix s{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, mpz_class(1)};
    std::vector<std::int64_t> row(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        std::fill(row.begin(), row.end(), 0);
        for (std::int32_t k = 0; k <= i; ++k) {
            const std::int64_t factor = l[at(i, k)];
            if (factor == 0) continue;
            for (std::int32_t j = k; j < n; ++j) row[static_cast<std::size_t>(j)] += factor * t[at(k, j)];
        }
        for (std::int32_t j = 0; j < n; ++j) s.m.at(i, j) = static_cast<std::int32_t>(row[static_cast<std::size_t>(j)]);
    }
    for (const std::int32_t d : diagonal) *s.det *= d;
    add_rows_keeping_det(rng, s.m.entries, n, INT32_LOW, INT32_HIGH, n);
    *s.det *= shuffle_rows(rng, s.m.entries, n);
    return s;
}

// Each entry first or second, at random.
inline DenseMatrix two_valued(Rng& rng, std::int32_t n, std::int32_t first, std::int32_t second) {
    DenseMatrix m{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)};
    for (auto& e : m.entries) e = rng() & 1 ? first : second;
    return m;
}

// Row i is row 0 rotated right by i places; row 0 holds +-(2^31 - 1).
inline DenseMatrix circulant(Rng& rng, std::int32_t n) {
    DenseMatrix m{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)};
    for (std::int32_t j = 0; j < n; ++j) m.at(0, j) = rng() & 1 ? INT32_HIGH : -INT32_HIGH;
    for (std::int32_t i = 1; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) m.at(i, j) = m.at(0, (j - i + n) % n);
    return m;
}

// Sylvester's Hadamard matrix of order n (a power of two) times c: entry
// (i, j) is c (-1)^popcount(i & j). det H_2k = det [H H; H -H] =
// (-2)^k (det H_k)^2, so det (c H_n) = c^n times that.
inline StructuredMatrix scaled_hadamard(std::int32_t n, std::int32_t c) {
    StructuredMatrix s{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, mpz_class(1)};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) s.m.at(i, j) = std::popcount(static_cast<unsigned>(i & j)) % 2 ? -c : c;
    mpz_class d = 1;
    for (std::int32_t k = 1; k < n; k *= 2) {
        mpz_class power;
        mpz_pow_ui(power.get_mpz_t(), mpz_class(-2).get_mpz_t(), static_cast<unsigned long>(k));
        d = power * d * d;
    }
    mpz_class scale;
    mpz_pow_ui(scale.get_mpz_t(), mpz_class(c).get_mpz_t(), static_cast<unsigned long>(n));
    *s.det = scale * d;
    return s;
}

// One nonzero full-range entry per row and column, at a random permutation.
inline StructuredMatrix scaled_permutation(Rng& rng, std::int32_t n) {
    std::vector<std::int32_t> column(static_cast<std::size_t>(n));
    std::iota(column.begin(), column.end(), 0);
    StructuredMatrix s{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n, 0)}, mpz_class(1)};
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t v = 0;
        while (v == 0) v = random_entry(rng, INT32_LOW, INT32_HIGH);
        s.m.at(i, i) = v;
        *s.det *= v;
    }
    // Shuffling the identity's columns: each swap negates.
    for (std::int32_t j = n - 1; j > 0; --j) {
        const auto k = random_entry(rng, 0, j);
        if (k == j) continue;
        for (std::int32_t i = 0; i < n; ++i) std::swap(s.m.at(i, j), s.m.at(i, k));
        *s.det = -*s.det;
    }
    return s;
}

// Upper triangular, every diagonal entry c, full-range entries above it.
inline StructuredMatrix triangular_equal_diagonal(Rng& rng, std::int32_t n, std::int32_t c) {
    StructuredMatrix s{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n, 0)}, mpz_class(1)};
    for (std::int32_t i = 0; i < n; ++i) {
        s.m.at(i, i) = c;
        *s.det *= c;
        for (std::int32_t j = i + 1; j < n; ++j) s.m.at(i, j) = random_entry(rng, INT32_LOW, INT32_HIGH);
    }
    return s;
}

// The given blocks on the diagonal, zero elsewhere; det = the product of theirs.
inline StructuredMatrix block_diagonal(const std::vector<StructuredMatrix>& blocks) {
    std::int32_t n = 0;
    for (const auto& b : blocks) n += b.m.n;
    StructuredMatrix s{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n, 0)}, mpz_class(1)};
    std::int32_t corner = 0;
    for (const auto& b : blocks) {
        for (std::int32_t i = 0; i < b.m.n; ++i)
            std::copy_n(b.m.entries.begin() + static_cast<std::ptrdiff_t>(i) * b.m.n, b.m.n,
                        s.m.entries.begin() + static_cast<std::ptrdiff_t>(corner + i) * n + corner);
        if (s.det && b.det)
            *s.det *= *b.det;
        else
            s.det.reset();
        corner += b.m.n;
    }
    return s;
}

// Four random full-range blocks of uneven orders (about 40, 30, 20 and 10 %).
inline StructuredMatrix random_block_diagonal(Rng& rng, std::int32_t n) {
    const std::int32_t first = n * 4 / 10, second = n * 3 / 10, third = n * 2 / 10;
    std::vector<StructuredMatrix> blocks;
    for (const std::int32_t order : {first, second, third, n - first - second - third})
        if (order > 0) blocks.push_back({random_dense(rng, order, INT32_LOW, INT32_HIGH), std::nullopt});
    return block_diagonal(blocks);
}

// The low 32 bits of xorshift64 (13, 7, 17), row after row. The generator is
// linear over GF(2), so the rows mod 2 span at most 64 dimensions.
inline DenseMatrix xorshift_low_bits(std::uint64_t seed, std::int32_t n) {
    DenseMatrix m{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)};
    std::uint64_t x = seed | 1;
    for (auto& e : m.entries) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        e = static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
    }
    return m;
}

// A B, the Kronecker product of a k x k and an m x m matrix with entries in
// [-30, 30], k the first of 6, 8 and 4 that divides n: many invariant
// factors (det = det(A)^m det(B)^k), which a few right-hand sides leave
// mostly to the primes. nullopt where none of them divides n.
inline std::optional<DenseMatrix> kronecker_product(Rng& rng, std::int32_t n) {
    std::int32_t k = 0;
    for (const std::int32_t factor : {6, 8, 4})
        if (k == 0 && n % factor == 0) k = factor;
    if (k == 0) return std::nullopt;
    const std::int32_t m = n / k;
    const DenseMatrix a = random_dense(rng, k, -30, 30), b = random_dense(rng, m, -30, 30);
    DenseMatrix product{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            product.at(i, j) = a.entries[static_cast<std::size_t>(i / m * k + j / m)] *
                               b.entries[static_cast<std::size_t>(i % m * m + j % m)];
    return product;
}

// The classes by name, as the benchmark takes them.
inline constexpr std::string_view STRUCTURED_CLASSES[] = {
    "unimodular", "det2", "det-7", "sign", "circulant", "hadamard", "permutation", "triangular",
    "block-diagonal", "multiples-2^20", "lifting-primes", "singular-mod-primes", "xorshift", "kronecker"};

// The matrix of class `name` and order n from `seed`; nullopt for an unknown
// name, for "hadamard" at an order that is not a power of two, or for
// "kronecker" at one that neither 4 nor 6 divides.
inline std::optional<StructuredMatrix> structured_matrix(std::string_view name, std::int32_t n, std::uint64_t seed) {
    Rng rng(seed);
    // The first entries given, then ones, cut to order n.
    const auto diagonal = [n](std::vector<std::int32_t> first, std::int32_t rest) {
        first.resize(static_cast<std::size_t>(n), rest);
        return first;
    };
    const auto [p, q, r] = primes_below_2_23();
    if (name == "unimodular") return dense_from_diagonal(rng, diagonal({}, 1));
    if (name == "det2") return dense_from_diagonal(rng, diagonal({2}, 1));
    if (name == "det-7") return dense_from_diagonal(rng, diagonal({-7}, 1));
    if (name == "lifting-primes") return dense_from_diagonal(rng, diagonal({p, q, r}, 1));
    if (name == "singular-mod-primes") return dense_from_diagonal(rng, diagonal({p, q, r, 0}, 1));
    if (name == "sign") return StructuredMatrix{two_valued(rng, n, INT32_HIGH, INT32_LOW), std::nullopt};
    if (name == "circulant") return StructuredMatrix{circulant(rng, n), std::nullopt};
    if (name == "hadamard") {
        if (n <= 0 || (n & (n - 1)) != 0) return std::nullopt;
        return scaled_hadamard(n, INT32_HIGH);
    }
    if (name == "permutation") return scaled_permutation(rng, n);
    if (name == "triangular") return triangular_equal_diagonal(rng, n, -INT32_HIGH);
    if (name == "block-diagonal") return random_block_diagonal(rng, n);
    if (name == "multiples-2^20") {
        DenseMatrix m = random_dense(rng, n, -(1 << 11), (1 << 11) - 1);
        for (auto& e : m.entries) e *= 1 << 20;
        return StructuredMatrix{m, std::nullopt};
    }
    if (name == "xorshift") return StructuredMatrix{xorshift_low_bits(seed, n), std::nullopt};
    if (name == "kronecker") {
        const std::optional<DenseMatrix> m = kronecker_product(rng, n);
        if (!m) return std::nullopt;
        return StructuredMatrix{*m, std::nullopt};
    }
    return std::nullopt;
}

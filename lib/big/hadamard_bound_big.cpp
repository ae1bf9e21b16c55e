#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "big/big.hpp"

namespace {

// |e| = m 2^x with m in [0.5, 1) truncated towards zero by mpz_get_d_2exp,
// so below |e| by at most 2^-53 relatively: m (1 + 2^-52) is above it.
struct Scaled {
    double mantissa;
    long exponent;
};

Scaled scaled(const mpz_class& e) {
    long exponent = 0;
    const double m = std::fabs(mpz_get_d_2exp(&exponent, e.get_mpz_t()));
    return {m * (1 + 0x1p-52), exponent};
}

// An upper bound on log2 of the sum of the squares of `values`, less the
// rounding: each square m^2 2^(2x) is summed as m^2 2^(2(x - top)), top the
// largest exponent, in doubles; the terms far below 2^(2 top) underflow to
// 0 only below 2^-1000 each, n of them below n 2^-1000 of the sum, which the
// caller's margin covers. 0 for a norm below 1 (as at least 1).
double log2_squared_norm(const std::vector<Scaled>& values) {
    long top = std::numeric_limits<long>::min();
    for (const Scaled& v : values)
        if (v.mantissa > 0) top = std::max(top, v.exponent);
    if (top == std::numeric_limits<long>::min()) return 0;
    double sum = 0;
    for (const Scaled& v : values)
        if (v.mantissa > 0) sum += std::ldexp(v.mantissa * v.mantissa, static_cast<int>(2 * std::max(v.exponent - top, -600L)));
    return std::max(0.0, std::log2(sum) + 2.0 * static_cast<double>(top));
}

}  // namespace

// Each squared norm, a sum of n terms each rounded up by the mantissa's
// factor and then rounded by at most 2^-53 relatively in its square and its
// sum, is within a relative (n + 3) 2^-52 of an upper bound on the true one
// (the terms clipped at 2^-1200 relatively add less than n 2^-1200), so its
// log2 within (n + 3) 2^-51; log2 itself is off by a few units of the last
// place of numbers below 2^40. Over n norms, n (n + 3) 2^-51 + 2^-20 covers
// it all, as in the 32-bit bound.
double log2_hadamard_bound(BigEntries a, std::int32_t n) {
    const auto order = static_cast<std::size_t>(n);
    std::vector<Scaled> all(order * order);
    for (std::size_t i = 0; i < order * order; ++i) all[i] = scaled(a[i]);
    std::vector<Scaled> line(order);
    double rows = 0, columns = 0;
    for (std::size_t i = 0; i < order; ++i) {
        for (std::size_t j = 0; j < order; ++j) line[j] = all[i * order + j];
        rows += log2_squared_norm(line);
        for (std::size_t j = 0; j < order; ++j) line[j] = all[j * order + i];
        columns += log2_squared_norm(line);
    }
    const double size = static_cast<double>(n);
    return 0.5 * std::min(rows, columns) + size * (size + 3) * 0x1p-51 + 0x1p-20;
}

// Every a_j has the rows of [a | b] with one entry left out, so norms at
// most theirs; the columns of a_j are those of a but one, replaced by b.
double log2_numerator_bound(BigEntries a, std::int32_t n, BigEntries b) {
    const auto order = static_cast<std::size_t>(n);
    std::vector<Scaled> line(order + 1);
    double rows = 0;
    std::vector<double> column_bits(order);
    for (std::size_t i = 0; i < order; ++i) {
        for (std::size_t j = 0; j < order; ++j) line[j] = scaled(a[i * order + j]);
        line[order] = scaled(b[i]);
        rows += log2_squared_norm(line);
    }
    line.resize(order);
    double columns = 0;
    for (std::size_t j = 0; j < order; ++j) {
        for (std::size_t i = 0; i < order; ++i) line[i] = scaled(a[i * order + j]);
        column_bits[j] = log2_squared_norm(line);
        columns += column_bits[j];
    }
    for (std::size_t i = 0; i < order; ++i) line[i] = scaled(b[i]);
    const double b_bits = log2_squared_norm(line);
    // The worst column replaced: the smallest norm gone, b's in its place.
    const double smallest = *std::min_element(column_bits.begin(), column_bits.end());
    const double by_columns = columns - smallest + b_bits;
    const double size = static_cast<double>(n) + 1;
    return 0.5 * std::min(rows, by_columns) + size * (size + 3) * 0x1p-51 + 0x1p-20;
}

double log2_numerator_bound(BigEntries a, std::int32_t n, std::span<const std::int32_t> b) {
    const std::vector<mpz_class> big_b(b.begin(), b.end());
    return log2_numerator_bound(a, n, big_b);
}

// Hadamard's inequality on a times a triangular matrix that nearly
// orthonormalises its columns, for a proven bound on log2 |det a| that is
// usually within a small fraction of a bit of the truth. Hadamard's bound on a
// itself exceeds it by about (n / 2) log2 e bits for a random matrix.
//
// The mathematics. Let M be the matrix whose columns are the rows of a (the
// row-major entries read column-major), so det M = det a. For any upper
// triangular Y with floating-point entries and a nonzero diagonal,
// det(M Y) = det M * prod y_jj exactly, and Hadamard's inequality on the
// columns of M Y gives
//     log2 |det a| <= sum_j log2 ||(M Y)_:,j|| - sum_j log2 |y_jj|.
// That holds for every such Y; taking Y close to R^-1, where M = Q R, makes
// M Y close to Q, whose columns have norm 1, and the bound tight. So Y may be
// computed any way at all (here R from the Cholesky factor of the Gram matrix
// M^T M, then inverted): its errors cost tightness, never validity.
//
// What must be proven is an upper bound on ||(M Y)_:,j|| from the computed
// Z = fl(M Y). Every entry of Z is an inner product of length n, and for an
// inner product evaluated in any order, with or without fused multiply-adds,
// |fl(x^T y) - x^T y| <= gamma_n |x|^T |y|, gamma_n = n u / (1 - n u),
// u = 2^-53, provided nothing underflows. M holds integers and Y no
// subnormal numbers (they are flushed to zero first: Y may be any matrix), so
// every nonzero product has magnitude at least 2^-1022; every partial sum is a
// multiple of 2^-1074, so a sum or fused multiply-add whose result is
// subnormal is exact. So the bound holds as stated, and with
// (|M| |Y|)_ij <= max |a| * ||Y_:,j||_1,
//     ||(M Y)_:,j|| <= ||Z_:,j|| + gamma_n sqrt(n) max |a| ||Y_:,j||_1.
// The inner-product bound needs each entry of Z to be a sum of the n products
// in some order, as a BLAS that multiplies block by block computes it
// (OpenBLAS does). A BLAS built on Strassen-like schemes forms other sums
// and would void the proof.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <vector>

#include "blas/blas.hpp"
#include "bounds/bounds.hpp"

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// A pivot of the Cholesky factorisation whose square is below this many
// times n of its column's squared norm is at the level of the rounding in the
// Gram matrix and its factorisation (about n * 2^-53 of it, with room to
// spare): a is singular or too close to it for Y to mean anything.
constexpr double NOISE_PIVOT_RATIO = 0x1p-44;

// Y = R^-1 in the upper triangle of y (column-major, order n), where
// R^T R = M^T M; false when the factorisation fails or a pivot is noise.
bool inverse_cholesky_factor(const std::vector<double>& m, int n, std::vector<double>& y) {
    blas_routines()->dsyrk(CblasColMajor, CblasUpper, CblasTrans, n, n, 1.0, m.data(), n, 0.0, y.data(), n);
    const auto order = static_cast<std::size_t>(n);
    std::vector<double> squared_norms(order);
    for (std::size_t j = 0; j < order; ++j) squared_norms[j] = y[j * order + j];
    int info = 0;
    blas_routines()->dpotrf("U", &n, y.data(), &n, &info, 1);
    if (info != 0) return false;
    for (std::size_t j = 0; j < order; ++j) {
        const double pivot = y[j * order + j];
        if (!(pivot * pivot > NOISE_PIVOT_RATIO * n * squared_norms[j])) return false;
    }
    blas_routines()->dtrtri("U", "N", &n, y.data(), &n, &info, 1, 1);
    return info == 0;
}

// Flushes the subnormal entries of the upper triangle of y to zero (see
// above); false when an entry is not finite or a diagonal entry not normal.
bool flush_subnormals(std::vector<double>& y, std::size_t order) {
    for (std::size_t j = 0; j < order; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            double& entry = y[j * order + i];
            if (!std::isfinite(entry)) return false;
            if (!std::isnormal(entry)) entry = 0;
        }
        if (!std::isnormal(y[j * order + j])) return false;
    }
    return true;
}

}  // namespace

double log2_orthogonal_bound(Entries a, std::int32_t n) {
    if (n <= 0) return 0;  // the empty matrix: det 1
    const auto order = static_cast<std::size_t>(n);
    std::vector<double> m(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(order * order));
    double largest = 0;
    for (const double entry : m) largest = std::max(largest, std::abs(entry));

    std::vector<double> y(order * order);
    if (!inverse_cholesky_factor(m, n, y) || !flush_subnormals(y, order)) return INFINITE;
    blas_routines()->dtrmm(CblasColMajor, CblasRight, CblasUpper, CblasNoTrans, CblasNonUnit, n, n, 1.0, y.data(), n,
                m.data(), n);  // m becomes Z = fl(M Y)

    // Twice gamma_n sqrt(n) max |a|, the factor 2 more than covering the
    // rounding of this product and of the 1-norms below.
    const double dn = n;
    const double error_factor = 2 * (dn + 2) * 0x1p-53 * (std::sqrt(dn) + 1) * largest;
    double sum = 0;
    double sum_of_magnitudes = 0;
    for (std::size_t j = 0; j < order; ++j) {
        const double* z = &m[j * order];
        const double* y_column = &y[j * order];
        double squared_norm = 0;
        for (std::size_t i = 0; i < order; ++i) squared_norm += z[i] * z[i];
        double one_norm = 0;
        for (std::size_t i = 0; i <= j; ++i) one_norm += std::abs(y_column[i]);
        // The computed squared norm is within gamma_n of the true one, apart
        // from squares that underflow: n * 2^-1074 at most, whose square
        // root 2^-500 more than covers.
        const double column_bound = std::sqrt(squared_norm) + (0x1p-500 + error_factor * one_norm);
        if (!std::isfinite(column_bound)) return INFINITE;
        const double log_column = std::log2(column_bound);
        const double log_diagonal = std::log2(std::abs(y_column[j]));
        sum += log_column - log_diagonal;
        sum_of_magnitudes += std::abs(log_column) + std::abs(log_diagonal);
    }

    // The margins, each generous:
    // - column_bound is within a relative (n + 4) u of a true upper bound on
    //   ||(M Y)_:,j|| (gamma_n on the squared norm, halved by the root, and a
    //   few roundings), which moves its log2 by under (n + 4) 2^-52;
    // - each log2 is within a few units in the last place, under
    //   2^-50 |value| + 2^-1000;
    // - the 2n-term sum is within gamma_2n of the sum of the magnitudes,
    //   and the final addition within 2^-53 of it.
    const double margin = sum_of_magnitudes * (2 * dn + 64) * 0x1p-50 + dn * (dn + 8) * 0x1p-50 + 0x1p-20;
    return sum + margin;
}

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
// That holds for every such Y, and for M with its columns in any order (|det|
// does not move); taking Y close to R^-1, where M = Q R, makes M Y close to
// Q, whose columns have norm 1, and the bound tight. So Y may be computed any
// way at all (here R from the Cholesky factor of the Gram matrix M^T M, then
// inverted): its errors cost tightness, never validity. Each column of Y
// counts on its own, so each may be chosen apart: where R^-1 gives a column
// no better than e_j (M's column as it is, Hadamard's term), e_j is taken.
//
// Where a is ill-conditioned (cond past about 2^22, where the Gram matrix's
// pivots sink into its rounding), the plain bound is infinite, and the
// pivoted one takes another R: the columns in the order of
// the pivoted Cholesky factor (the largest remaining pivot first), then R
// from Householder's QR of M in that order, which stays accurate to cond
// about 2^40 rather than 2^22; R11 over the leading columns whose pivots are
// clear of the noise, and
//     Y = [R11^-1  -R11^-1 R12]
//         [  0          I     ],
// so that the trailing columns are those of M less their projections on the
// leading ones: much shorter than M's own columns when a is nearly singular.
// A small determinant under entries near 2^31 (a product of elementary
// matrices), order 1024: 24 780 bits, against 25 670 from the pivoted
// Cholesky factor alone and Hadamard's 30 290.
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
// Where M is known only as M + E, M holding integers in doubles below 2^53
// and every |E_ij| <= e (big entries scaled by a power of two and cut to 53
// bits), Hadamard's inequality on (M + E) Y bounds det(M + E), and
//     ||((M + E) Y)_:,j|| <= ||(M Y)_:,j|| + sqrt(n) e ||Y_:,j||_1,
// since every entry of E Y_:,j is at most e ||Y_:,j||_1; Y from M alone.
// The inner-product bound needs each entry of Z to be a sum of the n products
// in some order, as a BLAS that multiplies block by block computes it
// (OpenBLAS does), and as the plain loops of the small orders do. A BLAS
// built on Strassen-like schemes forms other sums and would void the proof.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "blas/blas.hpp"
#include "bounds/bounds.hpp"
#include "parallel/parallel.hpp"

namespace {

// A pivot of the Cholesky factorisation whose square is below this many
// times n of its column's squared norm is at the level of the rounding in the
// Gram matrix and its factorisation (about n * 2^-53 of it, with room to
// spare): the columns from there on are too close to the span of those before
// for R to mean anything.
constexpr double NOISE_PIVOT_RATIO = 0x1p-44;

// The leading pivots of the factor in y that are clear of the noise.
int clear_pivots(const LargeVector<double>& y, std::size_t order, const std::vector<double>& squared_norms) {
    const double limit = NOISE_PIVOT_RATIO * static_cast<double>(order);
    std::size_t j = 0;
    while (j < order && y[j * order + j] * y[j * order + j] > limit * squared_norms[j]) ++j;
    return static_cast<int>(j);
}

// Windows' thread server (OpenBLAS's there) wakes its threads for each of
// the pivoted factorisations' many small products, at more cost than they
// share: order 1024, a unimodular matrix, the whole program under Wine on 14
// threads, 3.3 s with these two on one thread against 4.4 to 4.8 s. On Linux
// the threads halve them (order 2048, 14 threads: 0.36 s against 0.73 s).
#ifdef _WIN32
constexpr bool PIVOTED_FACTORS_ON_ONE_THREAD = true;
#else
constexpr bool PIVOTED_FACTORS_ON_ONE_THREAD = false;
#endif

// Householder's QR keeps R accurate to about n u cond(M) of it: a diagonal
// entry below this fraction of its column's norm is noise.
constexpr double NOISE_QR_RATIO = 0x1p-40;

// M's columns: a's rows; or, for a_j, a's columns with column `replaced` b
// (|det| is the same either way). Not a_j's rows there: b is much smaller
// than a's columns for a random matrix (x_j about 2^-19 at full range), and
// a column so small spread over every row would make a_j's rows
// ill-conditioned (cond about 2^21 of the scales alone), where its columns
// are not.
struct Columns {
    Entries a;
    std::size_t order;
    std::span<const ReplacedColumn> replaced;  // empty: none, M's columns a's rows
    // Where not empty, a's rows in doubles in place of `a` (integers all),
    // each entry of the matrix bounded within entry_error of them.
    std::span<const double> scaled = {};
    double entry_error = 0;
};

// Rows of a read at a time where M's columns are a's: they stay in the
// second-level cache while every column takes its part of them (order 2048:
// a column at a time read a's rows 2048 times from memory, 33 ms a fill).
constexpr std::size_t FILL_ROWS = 64;

// Column j of m = column order[j] of M.
void fill(LargeVector<double>& m, const Columns& c, const std::vector<int>& order) {
    const std::size_t n = c.order;
    if (!c.scaled.empty()) {
        for (std::size_t j = 0; j < n; ++j)
            std::copy_n(&c.scaled[static_cast<std::size_t>(order[j]) * n], n, &m[j * n]);
        return;
    }
    if (c.replaced.empty()) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto row = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(order[j]) * n);
            std::copy_n(c.a.begin() + row, n, &m[j * n]);
        }
        return;
    }
    for (std::size_t first = 0; first < n; first += FILL_ROWS) {
        const std::size_t last = std::min(n, first + FILL_ROWS);
        for (std::size_t j = 0; j < n; ++j) {
            const auto k = static_cast<std::size_t>(order[j]);
            double* column = &m[j * n];
            const auto by = std::find_if(c.replaced.begin(), c.replaced.end(),
                                         [k](const ReplacedColumn& r) { return r.column == k; });
            if (by != c.replaced.end()) {
                std::copy(by->by.begin() + static_cast<std::ptrdiff_t>(first),
                          by->by.begin() + static_cast<std::ptrdiff_t>(last), column + first);
            } else {
                for (std::size_t i = first; i < last; ++i) column[i] = c.a[i * n + k];
            }
        }
    }
}

// The factorisations below, from the BLAS or, up to PLAIN_FACTORS_MAX_ORDER,
// from plain loops (plain_factors.cpp), column-major, of order n.
bool plain_factors(std::size_t n) { return n <= PLAIN_FACTORS_MAX_ORDER; }

// The upper triangle of M^T M.
void gram(std::size_t n, const double* m, double* y) {
    if (plain_factors(n)) return plain_gram(n, m, y);
    const int size = static_cast<int>(n);
    blas_routines()->dsyrk(CblasColMajor, CblasUpper, CblasTrans, size, size, 1.0, m, size, 0.0, y, size);
}

// R with R^T R = y in y's upper triangle; false where y is not positive
// definite to the working precision.
bool cholesky(std::size_t n, double* y) {
    if (plain_factors(n)) return plain_cholesky(n, y);
    int size = static_cast<int>(n), info = 0;
    blas_routines()->dpotrf("U", &size, y, &size, &info, 1);
    return info == 0;
}

// The columns in the order of the pivoted Cholesky factor of y (the Gram
// matrix's upper triangle, overwritten).
// `factor` on the BLAS, on one thread where PIVOTED_FACTORS_ON_ONE_THREAD.
template <typename Factor>
void on_pivoted_factors_threads(const Factor& factor) {
    const BlasRoutines* blas = blas_routines();
    const int threads = blas->get_num_threads();
    if (PIVOTED_FACTORS_ON_ONE_THREAD) blas->set_num_threads(1);
    factor(*blas);
    blas->set_num_threads(threads);
}

std::vector<int> pivoted_order(std::size_t n, double* y) {
    if (plain_factors(n)) return plain_pivoted_order(n, y);
    int size = static_cast<int>(n), rank = 0, info = 0;
    const double tolerance = 0;  // every pivot: only their order is used
    std::vector<int> columns(n);
    std::vector<double> work(2 * n);
    on_pivoted_factors_threads([&](const BlasRoutines& blas) {
        blas.dpstrf("U", &size, y, &size, columns.data(), &rank, &tolerance, work.data(), &info, 1);
    });
    for (auto& column : columns) --column;  // LAPACK counts from 1
    return columns;
}

// Householder's QR of m, R in its upper triangle; false where it failed.
bool qr(std::size_t n, double* m) {
    if (plain_factors(n)) {
        plain_qr(n, m);
        return true;
    }
    int size = static_cast<int>(n), work_size = -1, info = 0;
    std::vector<double> tau(n);
    on_pivoted_factors_threads([&](const BlasRoutines& blas) {
        double best_size = 0;
        blas.dgeqrf(&size, &size, m, &size, tau.data(), &best_size, &work_size, &info);
        work_size = std::max(size, static_cast<int>(best_size));
        std::vector<double> work(static_cast<std::size_t>(work_size));
        blas.dgeqrf(&size, &size, m, &size, tau.data(), work.data(), &work_size, &info);
    });
    return info == 0;
}

// R^-1 in place of R (upper); false where R is singular.
bool triangular_inverse(std::size_t n, double* y) {
    if (plain_factors(n)) return plain_triangular_inverse(n, y);
    int size = static_cast<int>(n), info = 0;
    blas_routines()->dtrtri("U", "N", &size, y, &size, &info, 1, 1);
    return info == 0;
}

// m = m y for y upper triangular: each entry of the product a sum of its
// products, the proof's inner products.
void times_triangular(std::size_t n, const double* y, double* m) {
    if (plain_factors(n)) return plain_times_triangular(n, y, m);
    const int size = static_cast<int>(n);
    blas_routines()->dtrmm(CblasColMajor, CblasRight, CblasUpper, CblasNoTrans, CblasNonUnit, size, size, 1.0, y,
                           size, m, size);
}

// m = M P and R in the upper triangle of y (column-major, order n) with
// R^T R = (M P)^T (M P) approximately, or the block form above, for a
// permutation P of M's columns. Without pivoting where the plain Cholesky
// factor's pivots are all clear, as for nearly every matrix that is not
// nearly singular; false where they are not and `pivoted` is false.
bool triangular_factor(const Columns& c, bool pivoted, LargeVector<double>& m, LargeVector<double>& y) {
    const std::size_t order = c.order;
    const int n = static_cast<int>(order);
    std::vector<int> columns(order);
    std::iota(columns.begin(), columns.end(), 0);
    fill(m, c, columns);
    std::vector<double> squared_norms(order);
    gram(order, m.data(), y.data());
    for (std::size_t j = 0; j < order; ++j) squared_norms[j] = y[j * order + j];
    if (cholesky(order, y.data()) && clear_pivots(y, order, squared_norms) == n) return true;
    if (!pivoted || !pivoted_orthogonal_bound_available(n)) return false;

    gram(order, m.data(), y.data());
    columns = pivoted_order(order, y.data());
    fill(m, c, columns);
    const bool factored = qr(order, m.data());
    std::size_t clear = 0;
    for (std::size_t j = 0; j < order; ++j) {
        for (std::size_t i = 0; i <= j; ++i) y[j * order + i] = m[j * order + i];
        const double diagonal = m[j * order + j];
        if (clear == j && factored &&
            diagonal * diagonal > NOISE_QR_RATIO * NOISE_QR_RATIO * squared_norms[static_cast<std::size_t>(columns[j])])
            ++clear;
    }
    // The rows of R past `clear` are R22's, noise: I there, R12 kept.
    for (std::size_t j = clear; j < order; ++j)
        for (std::size_t i = clear; i <= j; ++i) y[j * order + i] = i == j ? 1 : 0;
    fill(m, c, columns);  // again: the QR overwrote it
    return true;
}

// Y = R^-1 in the upper triangle of y, each column with its subnormal entries
// flushed to zero (M holds integers and Y then none: see above); a column
// with an entry that is not finite, or a diagonal entry that is not normal,
// becomes e_j.
void inverse_factor(std::size_t order, LargeVector<double>& y) {
    const bool inverted = triangular_inverse(order, y.data());
    for (std::size_t j = 0; j < order; ++j) {
        double* column = &y[j * order];
        bool usable = inverted && std::isnormal(column[j]);
        for (std::size_t i = 0; i < j && usable; ++i) {
            if (!std::isfinite(column[i])) usable = false;
            else if (!std::isnormal(column[i])) column[i] = 0;
        }
        if (!usable)
            for (std::size_t i = 0; i <= j; ++i) column[i] = i == j ? 1 : 0;
    }
}

double bound_of_columns(const Columns& c, bool pivoted) {
    if (c.order == 0) return 0;  // the empty matrix: det 1
    const std::size_t order = c.order;
    const auto n = static_cast<int>(order);
    LargeVector<double> m(order * order);
    LargeVector<double> y(order * order);
    if (!triangular_factor(c, pivoted, m, y)) return std::numeric_limits<double>::infinity();
    double largest = 0;
    for (const double entry : m) largest = std::max(largest, std::abs(entry));
    inverse_factor(order, y);
    // Each column's own squared norm, for Y's column e_j instead.
    std::vector<double> plain(order);
    for (std::size_t j = 0; j < order; ++j)
        for (std::size_t i = 0; i < order; ++i) plain[j] += m[j * order + i] * m[j * order + i];
    times_triangular(order, y.data(), m.data());  // m becomes Z = fl(M Y)

    // Twice gamma_n sqrt(n) max |a|, the factor 2 more than covering the
    // rounding of this product and of the 1-norms below.
    const double dn = n;
    const double error_factor = 2 * (dn + 2) * 0x1p-53 * (std::sqrt(dn) + 1) * largest;
    // Entries known only within entry_error of M's (E in the file's head):
    // ||E y|| <= sqrt(n) entry_error ||y||_1, twice that as above.
    const double entry_factor = 2 * (std::sqrt(dn) + 1) * c.entry_error;
    // log2 of the proven bound on a column's norm, from its computed squared
    // norm and the 1-norm of its column of Y: the computed squared norm is
    // within gamma_n of the true one, apart from squares that underflow (n *
    // 2^-1074 at most, whose square root 2^-500 more than covers).
    const auto log_column_bound = [error_factor, entry_factor](double squared_norm, double one_norm) {
        return std::log2(std::sqrt(squared_norm) + (0x1p-500 + (error_factor + entry_factor) * one_norm));
    };
    double sum = 0;
    double sum_of_magnitudes = 0;
    for (std::size_t j = 0; j < order; ++j) {
        const double* z = &m[j * order];
        const double* y_column = &y[j * order];
        double squared_norm = 0;
        for (std::size_t i = 0; i < order; ++i) squared_norm += z[i] * z[i];
        double one_norm = 0;
        for (std::size_t i = 0; i <= j; ++i) one_norm += std::abs(y_column[i]);
        double log_column = log_column_bound(squared_norm, one_norm);
        double log_diagonal = std::log2(std::abs(y_column[j]));
        // Y's column e_j: Z's column is M's, exactly.
        const double log_plain = log_column_bound(plain[j], 1);
        if (!(log_column - log_diagonal < log_plain)) {
            log_column = log_plain;
            log_diagonal = 0;
        }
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

}  // namespace

double log2_orthogonal_bound(Entries a, std::int32_t n) {
    return bound_of_columns({a, static_cast<std::size_t>(std::max(0, n)), {}}, false);
}

double log2_orthogonal_bound(std::span<const double> m, std::int32_t n, double entry_error) {
    const auto order = static_cast<std::size_t>(std::max(0, n));
    // Integers below 2^53, or the underflow argument above fails.
    for (const double entry : m)
        if (!(std::abs(entry) < 0x1p53) || entry != std::trunc(entry)) return std::numeric_limits<double>::infinity();
    return bound_of_columns({{}, order, {}, m, entry_error}, false);
}

bool orthogonal_bound_available(std::int32_t n) {
    return plain_factors(static_cast<std::size_t>(std::max(0, n))) || blas_available();
}

bool pivoted_orthogonal_bound_available(std::int32_t n) {
    if (plain_factors(static_cast<std::size_t>(std::max(0, n)))) return true;
    const BlasRoutines* blas = blas_routines();
    return blas && blas->dpstrf && blas->dgeqrf;
}

double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n) {
    return bound_of_columns({a, static_cast<std::size_t>(std::max(0, n)), {}}, true);
}

double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n, std::size_t column, std::span<const std::int32_t> b) {
    const ReplacedColumn replaced[] = {{column, b}};
    return log2_pivoted_orthogonal_bound(a, n, replaced);
}

double log2_pivoted_orthogonal_bound(Entries a, std::int32_t n, std::span<const ReplacedColumn> replaced) {
    return bound_of_columns({a, static_cast<std::size_t>(std::max(0, n)), replaced}, true);
}

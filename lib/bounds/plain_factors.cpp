// The orthogonal bound's factorisations in plain loops, for the small orders
// that the elimination also takes without the BLAS: there opening OpenBLAS
// (1.3 ms on one thread) costs more than the whole bound (order 80: 0.21 ms
// here, 0.39 ms pivoted, against 0.07 and 0.15 ms once OpenBLAS is open).
// Only Z = M Y's inner products carry the proof (orthogonal_bound.cpp), and
// these form each as a sum of its products, as the BLAS does; the factors
// themselves may be computed any way at all.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "bounds/bounds.hpp"

namespace {

double dot(const double* x, const double* y, std::size_t count) {
    double sum = 0;
    for (std::size_t k = 0; k < count; ++k) sum += x[k] * y[k];
    return sum;
}

}  // namespace

void plain_gram(std::size_t n, const double* m, double* y) {
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i <= j; ++i) y[j * n + i] = dot(&m[i * n], &m[j * n], n);
}

// Row j of U from A = U^T U: u_jj = sqrt(a_jj - sum u_kj^2), then u_ji =
// (a_ji - sum u_kj u_ki) / u_jj, each sum over k < j: column i of U is
// contiguous, so each is a dot product.
bool plain_cholesky(std::size_t n, double* y) {
    for (std::size_t j = 0; j < n; ++j) {
        const double pivot = y[j * n + j] - dot(&y[j * n], &y[j * n], j);
        if (!(pivot > 0)) return false;
        const double u = std::sqrt(pivot);
        y[j * n + j] = u;
        for (std::size_t i = j + 1; i < n; ++i) y[i * n + j] = (y[i * n + j] - dot(&y[j * n], &y[i * n], j)) / u;
    }
    return true;
}

// The order of the pivoted Cholesky factor of the Gram matrix (its upper
// triangle in y): the largest pivot left first, each step's Schur
// complement updated in full.
std::vector<int> plain_pivoted_order(std::size_t n, const double* y) {
    std::vector<double> g(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i <= j; ++i) g[i * n + j] = g[j * n + i] = y[j * n + i];
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t best = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (g[i * n + i] > g[best * n + best]) best = i;
        if (best != k) {
            std::swap(order[k], order[best]);
            for (std::size_t t = 0; t < n; ++t) std::swap(g[k * n + t], g[best * n + t]);
            for (std::size_t t = 0; t < n; ++t) std::swap(g[t * n + k], g[t * n + best]);
        }
        const double pivot = g[k * n + k];
        if (!(pivot > 0)) break;  // the rest is noise: its order does not matter
        for (std::size_t i = k + 1; i < n; ++i) {
            const double l = g[i * n + k] / pivot;
            for (std::size_t t = k + 1; t < n; ++t) g[i * n + t] -= l * g[k * n + t];
        }
    }
    return order;
}

// Householder's QR of m (column-major), R left in its upper triangle.
void plain_qr(std::size_t n, double* m) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        double* const x = &m[k * n];
        const double norm = std::sqrt(dot(x + k, x + k, n - k));
        if (norm == 0) continue;
        const double alpha = x[k] > 0 ? -norm : norm;
        std::copy(x + k, x + n, v.begin() + static_cast<std::ptrdiff_t>(k));
        v[k] -= alpha;
        const double vv = dot(&v[k], &v[k], n - k);
        x[k] = alpha;
        std::fill(x + k + 1, x + n, 0.0);
        if (vv == 0) continue;
        for (std::size_t j = k + 1; j < n; ++j) {
            double* const column = &m[j * n];
            const double scale = 2 * dot(&v[k], column + k, n - k) / vv;
            for (std::size_t i = k; i < n; ++i) column[i] -= scale * v[i];
        }
    }
}

// R^-1 in place of R (upper, column-major) by back substitution on each of
// its columns; false, R as it was, where a diagonal entry is 0.
bool plain_triangular_inverse(std::size_t n, double* y) {
    for (std::size_t j = 0; j < n; ++j)
        if (y[j * n + j] == 0) return false;
    const std::vector<double> r(y, y + n * n);
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = 1 / r[j * n + j];
        for (std::size_t i = j; i-- > 0;) {
            double sum = 0;
            for (std::size_t k = i + 1; k <= j; ++k) sum += r[k * n + i] * x[k];
            x[i] = -sum / r[i * n + i];
        }
        std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(j + 1), &y[j * n]);
    }
    return true;
}

// m = m y for y upper triangular: column j from m's columns up to j, so the
// columns from the last down leave each still needed as it was.
void plain_times_triangular(std::size_t n, const double* y, double* m) {
    std::vector<double> z(n);
    for (std::size_t j = n; j-- > 0;) {
        std::fill(z.begin(), z.end(), 0.0);
        for (std::size_t k = 0; k <= j; ++k) {
            const double factor = y[j * n + k];
            const double* const column = &m[k * n];
            for (std::size_t i = 0; i < n; ++i) z[i] += column[i] * factor;
        }
        std::copy(z.begin(), z.end(), &m[j * n]);
    }
}

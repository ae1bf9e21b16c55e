// Singular matrices of the large orders: the dependency among the columns
// modulo a prime, the kernel vector that proves det = 0, and matrices that
// are singular only modulo the primes the lifting takes first.
#include "bounds/bounds.hpp"
#include "finite_field/finite_field.hpp"
#include "finite_field/plain/plain_backend.hpp"
#ifdef DETERMINANTE_HAVE_BLAS
#include "finite_field/blas/blas_backend.hpp"
#endif
#include "methods/methods.hpp"
#include "p_adic/p_adic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dense_matrices.hpp"
#include "modular/prime_pool.hpp"
#include "modular/primes.hpp"

namespace {

using DependencyFinder = bool (*)(Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);

struct Finder {
    const char* name;
    DependencyFinder find;
};

std::vector<Finder> finders() {
    std::vector<Finder> all{{"plain", dependent_column_mod_plain}};
#ifdef DETERMINANTE_HAVE_BLAS
    if (fastest_backend() == Backend::blas) {
        set_backend_threads(Backend::blas, 1);
        all.push_back({"BLAS", dependent_column_mod_blas});
    }
#endif
    return all;
}

// The seed the tests give det_divisor_then_primes, and the primes it then
// lifts with, in its order: the first three draws of the pool (distinct for
// this seed), as the method draws them.
constexpr std::uint64_t SEED = 0x5eed;

std::vector<std::uint32_t> lifting_primes(std::int32_t n) {
    const std::uint64_t limit =
        std::min<std::uint64_t>(elimination_prime_limit(fastest_backend()), dixon_prime_limit(n));
    std::vector<std::uint32_t> primes;
    for (std::uint64_t draw = 0; draw < 3; ++draw)
        primes.push_back(static_cast<std::uint32_t>(pool_prime(limit, SEED, draw)));
    return primes;
}

// The method with the primes above.
mpz_class det_with_lifting_primes(const DenseMatrix& m) {
    return det_divisor_then_primes(m.entries, m.n, fastest_backend(), 2, {}, {SEED});
}

std::uint64_t residue(std::int64_t v, std::uint32_t p) {
    const std::int64_t r = v % p;
    return static_cast<std::uint64_t>(r < 0 ? r + p : r);
}

// Column c of a is, mod p, the combination of the columns before it that
// found.inverse gives from the rows found.rows, and found.inverse is the
// inverse of a[rows, 0 .. c) mod p.
testing::AssertionResult is_dependency(const DenseMatrix& m, std::uint32_t p, const DependentColumn& found) {
    const auto n = static_cast<std::size_t>(m.n);
    const auto c = static_cast<std::size_t>(found.column);
    if (found.rows.size() != c || found.inverse.size() != c * c || c >= n)
        return testing::AssertionFailure() << "sizes: column " << c << ", " << found.rows.size() << " rows";
    std::vector<std::uint32_t> sorted = found.rows;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() || (c > 0 && sorted.back() >= n))
        return testing::AssertionFailure() << "the rows are not distinct rows of a";
    const auto entry = [&](std::size_t i, std::size_t j) { return residue(m.entries[i * n + j], p); };
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < c; ++j) {
            std::uint64_t sum = 0;
            for (std::size_t l = 0; l < c; ++l) sum = (sum + found.inverse[i * c + l] * entry(found.rows[l], j)) % p;
            if (sum != (i == j ? 1u : 0u)) return testing::AssertionFailure() << "not the inverse at " << i << ", " << j;
        }
    std::vector<std::uint64_t> y(c);
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t l = 0; l < c; ++l) y[i] = (y[i] + found.inverse[i * c + l] * entry(found.rows[l], c)) % p;
    for (std::size_t r = 0; r < n; ++r) {
        std::uint64_t sum = 0;
        for (std::size_t j = 0; j < c; ++j) sum = (sum + entry(r, j) * y[j]) % p;
        if (sum != entry(r, c)) return testing::AssertionFailure() << "column " << c << " differs at row " << r;
    }
    return testing::AssertionSuccess();
}

// Rank n - deficiency at most: as many rows, at distinct places, each a * row
// s + b * row t of two rows not among them, with |a|, |b| <= 3 when the
// entries allow it (range <= 2^28), else a copy of row s.
DenseMatrix deficient(Rng& rng, std::int32_t n, std::int32_t range, std::int32_t deficiency) {
    DenseMatrix m = random_dense(rng, n, -range, range);
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    const bool combine = range <= (1 << 28);
    for (std::int32_t t = 0; t < deficiency; ++t) {
        const std::int32_t target = order[static_cast<std::size_t>(t)];
        const std::int32_t s = order[static_cast<std::size_t>(random_entry(rng, deficiency, n - 1))];
        const std::int32_t u = order[static_cast<std::size_t>(random_entry(rng, deficiency, n - 1))];
        const std::int32_t a = combine ? random_entry(rng, -3, 3) : 1;
        const std::int32_t b = combine ? random_entry(rng, -3, 3) : 0;
        for (std::int32_t c = 0; c < n; ++c) m.at(target, c) = a * m.at(s, c) + b * m.at(u, c);
    }
    return m;
}

struct SingularCase {
    std::string what;
    DenseMatrix m;
};

std::vector<SingularCase> singular_cases(Rng& rng, std::int32_t n) {
    std::vector<SingularCase> cases;
    for (const std::int32_t range : {9, INT32_HIGH}) {
        const std::string in = range == 9 ? ", small entries" : ", full range";
        cases.push_back({"rank n - 1" + in, deficient(rng, n, range, 1)});
        cases.push_back({"rank n - 3" + in, deficient(rng, n, range, 3)});
        DenseMatrix zero_row = random_dense(rng, n, -range, range);
        std::fill_n(&zero_row.at(n / 3, 0), n, 0);
        cases.push_back({"a zero row" + in, zero_row});
        DenseMatrix repeated = random_dense(rng, n, -range, range);
        std::copy_n(&repeated.at(n - 1, 0), n, &repeated.at(1, 0));
        cases.push_back({"a repeated row" + in, repeated});
        DenseMatrix zero_column = random_dense(rng, n, -range, range);
        for (std::int32_t i = 0; i < n; ++i) zero_column.at(i, 0) = 0;
        cases.push_back({"the first column zero" + in, zero_column});
        DenseMatrix early = random_dense(rng, n, -range, range);
        for (std::int32_t i = 0; i < n; ++i) early.at(i, 2) = early.at(i, 0);
        cases.push_back({"column 2 a copy of column 0" + in, early});
    }
    return cases;
}

const std::int32_t ORDERS[] = {31, 64, 150, 300};

TEST(Singular, TheDependencyFoundModPHolds) {
    Rng rng(51);
    for (const std::int32_t n : {5, 33, 100}) {
        const std::uint32_t p = lifting_primes(n)[0];
        for (const auto& c : singular_cases(rng, n)) {
            std::int32_t column = -1;
            for (const auto& f : finders()) {
                DependentColumn found;
                ASSERT_TRUE(f.find(c.m.entries, n, p, found)) << f.name << ", " << c.what << ", order " << n;
                EXPECT_TRUE(is_dependency(c.m, p, found)) << f.name << ", " << c.what << ", order " << n;
                if (column >= 0) {
                    EXPECT_EQ(found.column, column) << "the first dependent column is unique";
                }
                column = found.column;
            }
            if (c.what.starts_with("the first column zero")) {
                EXPECT_EQ(column, 0);
            }
            if (c.what.starts_with("column 2")) {
                EXPECT_EQ(column, 2);
            }
        }
        const DenseMatrix regular = random_dense(rng, n, INT32_LOW, INT32_HIGH);
        for (const auto& f : finders()) {
            DependentColumn found;
            EXPECT_FALSE(f.find(regular.entries, n, p, found)) << f.name << ", order " << n;
        }
    }
}

TEST(Singular, AKernelVectorProvesIt) {
    Rng rng(52);
    for (const std::int32_t n : ORDERS) {
        const std::uint32_t p = lifting_primes(n)[0];
        for (const auto& c : singular_cases(rng, n)) {
            for (const auto& f : finders()) {
                DependentColumn found;
                ASSERT_TRUE(f.find(c.m.entries, n, p, found)) << f.name << ", " << c.what << ", order " << n;
                EXPECT_TRUE(kernel_vector_proves_singular(c.m.entries, n, p, found, 2, {}))
                    << f.name << ", " << c.what << ", order " << n;
            }
            EXPECT_EQ(det_with_lifting_primes(c.m), 0) << c.what << ", order " << n;
        }
    }
}

TEST(Singular, OrderAThousand) {
    Rng rng(53);
    const std::int32_t n = 1000;
    EXPECT_EQ(determinant(deficient(rng, n, 9, 3).entries, n), 0);
}

// Upper triangular with the given diagonal and entries in -9 .. 9 above it,
// then 4n row additions that keep every entry within 2^20, then the rows
// reversed: the determinant is the diagonal's product, with the reversal's
// sign.
KnownDense with_diagonal(Rng& rng, const std::vector<std::int32_t>& diagonal) {
    const auto n = static_cast<std::int32_t>(diagonal.size());
    KnownDense k{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, 1};
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i + 1; j < n; ++j) k.m.at(i, j) = random_entry(rng, -9, 9);
        k.m.at(i, i) = diagonal[static_cast<std::size_t>(i)];
        k.det *= diagonal[static_cast<std::size_t>(i)];
    }
    std::vector<std::int32_t> row(static_cast<std::size_t>(n));
    for (std::int32_t step = 0; step < 4 * n; ++step) {
        const auto i = random_entry(rng, 0, n - 1);
        auto j = random_entry(rng, 0, n - 2);
        if (j >= i) ++j;
        bool fits = true;
        for (std::int32_t c = 0; c < n && fits; ++c) {
            const std::int64_t v = std::int64_t{k.m.at(i, c)} + k.m.at(j, c);
            fits = v >= -(1 << 20) && v <= (1 << 20);
            row[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(v);
        }
        if (fits) std::copy(row.begin(), row.end(), &k.m.at(i, 0));
    }
    for (std::int32_t i = 0; i < n / 2; ++i) std::swap_ranges(&k.m.at(i, 0), &k.m.at(i, 0) + n, &k.m.at(n - 1 - i, 0));
    if (n / 2 % 2 == 1) k.det = -k.det;
    return k;
}

TEST(Singular, NotSingularOverTheIntegersIsExact) {
    Rng rng(54);
    for (const std::int32_t n : {40, 120}) {
        const std::vector<std::uint32_t> primes = lifting_primes(n);
        for (const std::size_t dividing : {1u, 3u}) {
            std::vector<std::int32_t> diagonal(static_cast<std::size_t>(n), 1);
            for (std::size_t t = 0; t < dividing; ++t)
                diagonal[static_cast<std::size_t>(n) / 4 * (t + 1)] = static_cast<std::int32_t>(primes[t]);
            const KnownDense k = with_diagonal(rng, diagonal);
            for (const auto& f : finders()) {
                DependentColumn found;
                ASSERT_TRUE(f.find(k.m.entries, n, primes[0], found)) << f.name << ", order " << n;
                EXPECT_FALSE(kernel_vector_proves_singular(k.m.entries, n, primes[0], found, 2, {}))
                    << f.name << ", order " << n;
            }
            EXPECT_EQ(det_with_lifting_primes(k.m), k.det)
                << "det divisible by the first " << dividing << " lifting primes, order " << n;
        }
    }
}

// Singular (the last column the sum of two others), with columns 0 and 1
// equal mod the first lifting prime but not over the integers: that prime
// finds a dependency that does not hold, the next the one that does.
TEST(Singular, AnUnluckyPrimeIsPassedOver) {
    Rng rng(55);
    for (const std::int32_t n : {40, 120}) {
        const std::vector<std::uint32_t> primes = lifting_primes(n);
        DenseMatrix m = random_dense(rng, n, -1000, 1000);
        for (std::int32_t i = 0; i < n; ++i) {
            m.at(i, 1) = m.at(i, 0) + static_cast<std::int32_t>(primes[0]) * random_entry(rng, -1, 1);
            m.at(i, n - 1) = m.at(i, 2) + m.at(i, 3);
        }
        m.at(0, 1) = m.at(0, 0) + static_cast<std::int32_t>(primes[0]);  // not equal over the integers
        for (const auto& f : finders()) {
            DependentColumn found;
            ASSERT_TRUE(f.find(m.entries, n, primes[0], found));
            EXPECT_EQ(found.column, 1);
            EXPECT_FALSE(kernel_vector_proves_singular(m.entries, n, primes[0], found, 2, {})) << f.name;
            ASSERT_TRUE(f.find(m.entries, n, primes[1], found));
            EXPECT_EQ(found.column, n - 1);
            EXPECT_TRUE(kernel_vector_proves_singular(m.entries, n, primes[1], found, 2, {})) << f.name;
        }
        EXPECT_EQ(det_with_lifting_primes(m), 0) << "order " << n;
    }
}

// Nonsingular, but column 1 equals column 0 modulo the first lifting prime p
// on every row, and over the integers on every row but one, the breaking row,
// whose entries there are 0 and p: so it is never the pivot of column 0, and
// the kernel vector found from the others, (1, -1, 0, ...), fails only on it.
// Wherever that row sits, the proof must check it.
TEST(Singular, EveryRowOutsideTheSolvedOnesIsChecked) {
    Rng rng(56);
    for (const std::int32_t n : {40, 120}) {
        const std::uint32_t p = lifting_primes(n)[0];
        for (const std::int32_t breaking : {0, 1, n / 2, n - 2, n - 1}) {
            DenseMatrix m = random_dense(rng, n, -1000, 1000);
            for (std::int32_t i = 0; i < n; ++i) m.at(i, 1) = m.at(i, 0);
            m.at(breaking, 0) = 0;
            m.at(breaking, 1) = static_cast<std::int32_t>(p);
            const std::string where = "breaking row " + std::to_string(breaking) + ", order " + std::to_string(n);
            for (const auto& f : finders()) {
                DependentColumn found;
                ASSERT_TRUE(f.find(m.entries, n, p, found)) << f.name << ", " << where;
                ASSERT_EQ(found.column, 1) << f.name << ", " << where;
                EXPECT_FALSE(kernel_vector_proves_singular(m.entries, n, p, found, 2, {})) << f.name << ", " << where;
            }
            const mpz_class det = det_multimodular_large(m.entries, n, log2_hadamard_bound(m.entries, n), 0, {},
                                                         Backend::plain, 2, {});
            EXPECT_NE(det, 0) << where;
            EXPECT_EQ(det_with_lifting_primes(m), det) << where;
        }
    }
}


// Columns 0 .. c-1 zero but for distinct primes d_i on the diagonal, column c
// (b_0, ..., b_{c-1}, 0, ...) with 0 < b_i < d_i: singular. The solve on the
// pivot rows, m = diag(d_i), has the least common denominator prod d_i =
// det m, which is also m's Hadamard bound: the proof goes through only if
// the bound it solves under is not rounded below it.
TEST(Singular, ProvenWhereTheSolvedBlockAttainsItsBound) {
    Rng rng(57);
    const std::int32_t n = 40, c = 20;
    const std::vector<std::uint64_t> d = primes_below(1 << 20, static_cast<std::size_t>(c));
    DenseMatrix m = random_dense(rng, n, INT32_LOW, INT32_HIGH);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j <= c; ++j) m.at(i, j) = 0;
    for (std::int32_t i = 0; i < c; ++i) {
        m.at(i, i) = static_cast<std::int32_t>(d[static_cast<std::size_t>(i)]);
        m.at(i, c) = random_entry(rng, 1, 1000);
    }
    const std::uint32_t p = lifting_primes(n)[0];
    for (const auto& f : finders()) {
        DependentColumn found;
        ASSERT_TRUE(f.find(m.entries, n, p, found)) << f.name;
        ASSERT_EQ(found.column, c) << f.name;
        EXPECT_TRUE(kernel_vector_proves_singular(m.entries, n, p, found, 2, {})) << f.name;
    }
    EXPECT_EQ(det_with_lifting_primes(m), 0);
}


}  // namespace

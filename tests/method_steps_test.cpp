// The steps that the large-order method takes on a matrix, as it lists them:
// each step's cost model chooses for the classes it was measured on, and a
// step that only some orders or thread counts reach is run there, against a
// determinant known by construction.
#include "methods/methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends.hpp"
#include "dense_matrices.hpp"
#include "bounds/bounds.hpp"
#include "modular/prime_pool.hpp"
#include "methods/steps/steps.hpp"
#include "modular/primes.hpp"
#include "p_adic/p_adic.hpp"
#include "small/small.hpp"
#include "structured_matrices.hpp"

namespace {

std::vector<std::string> steps_of(Entries a, std::int32_t n, Backend backend, std::size_t workers,
                                  mpz_class& det) {
    std::vector<std::string> steps;
    det = det_divisor_then_primes(a, n, backend, workers, {}, {seed_of(a), false, &steps});
    return steps;
}

using Steps = std::vector<std::string>;

// Upper triangular with the given diagonal and entries in [-range, range]
// above it, then row additions that stay there and the rows shuffled: det is
// the diagonal's product times the shuffle's sign.
KnownDense with_diagonal(Rng& rng, const std::vector<std::int32_t>& diagonal, std::int32_t range) {
    const auto n = static_cast<std::int32_t>(diagonal.size());
    KnownDense k{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, 1};
    for (std::int32_t i = 0; i < n; ++i) {
        k.m.at(i, i) = diagonal[static_cast<std::size_t>(i)];
        for (std::int32_t j = i + 1; j < n; ++j) k.m.at(i, j) = random_entry(rng, -range, range);
        k.det *= k.m.at(i, i);
    }
    add_rows_keeping_det(rng, k.m.entries, n, -range, range, 20 * n);
    k.det *= shuffle_rows(rng, k.m.entries, n);
    return k;
}

TEST(MethodSteps, EachClassTakesTheStepsThatPayForIt) {
    if (fastest_backend() == Backend::plain) GTEST_SKIP() << "no BLAS: the orthogonal bounds' steps do not apply";
    struct Case {
        const char* name;
        std::int32_t n;
        std::size_t workers;
        Steps steps;
    };
    const Steps primes_after_lifting{"orthogonal bound", "lifting", "primes"};
    const Case cases[] = {
        // The Smith form's 2s, beyond what the rank mod 2 shows: the 2-adic pivots.
        {"det2", 300, 1, {"orthogonal bound", "lifting", "tighter Cramer bound", "rank mod 2", "2-adic pivots", "primes"}},
        // A quotient of some 2 500 bits on one thread: a second solution.
        {"det-7", 700, 1,
         {"orthogonal bound", "lifting", "tighter Cramer bound", "second solution", "rank mod 2", "primes"}},
        // The same on 8 threads, where the primes side by side cost less than it.
        {"det-7", 700, 8, {"orthogonal bound", "lifting", "tighter Cramer bound", "rank mod 2", "primes"}},
        // The three lifting primes divide det a: a kernel vector for each.
        {"singular-mod-primes", 300, 2, {"orthogonal bound", "kernel vector"}},
    };
    for (const Case& c : cases) {
        const auto s = structured_matrix(c.name, c.n, 1);
        ASSERT_TRUE(s && s->det) << c.name;
        mpz_class det;
        EXPECT_EQ(steps_of(s->m.entries, c.n, fastest_backend(), c.workers, det), c.steps)
            << c.name << ", order " << c.n << ", " << c.workers << " threads";
        EXPECT_EQ(det, *s->det) << c.name;
    }
    // A random matrix: its divisor is most of det a, and the primes after it few.
    Rng rng(31);
    const DenseMatrix random = random_dense(rng, 300, INT32_LOW, INT32_HIGH);
    mpz_class det;
    EXPECT_EQ(steps_of(random.entries, 300, fastest_backend(), 1, det), primes_after_lifting);
    EXPECT_EQ(det, det_multimodular_large(random.entries, 300, log2_hadamard_bound(random.entries, 300), 0, {},
                                          fastest_backend(), 2, {}));
}

// a (x) b, the Kronecker product of random a of order 4 and b of order 60,
// entries in [-30, 30], each even in determinant (row 1 = row 0 + 2 r):
// det = det(a)^60 det(b)^4, with Bareiss's det a and det b; the invariant
// factors det a det b, det b three times, then det a many times. The
// product of several that the minors give then holds more 2s than the
// largest factor alone, from which the rank mod 2 after it must count.
struct Kronecker {
    DenseMatrix m;
    mpz_class det, det_b;
};

mpz_class even_det(Rng& rng, DenseMatrix& a) {
    for (std::int32_t j = 0; j < a.n; ++j) a.at(1, j) = a.at(0, j) + 2 * random_entry(rng, -15, 15);
    const std::vector<mpz_class> big(a.entries.begin(), a.entries.end());
    return det_bareiss_big(big, a.n);
}

Kronecker kronecker_with_known_det(Rng& rng, std::int32_t order_a = 4, std::int32_t order_b = 60) {
    DenseMatrix a = random_dense(rng, order_a, -30, 30), b = random_dense(rng, order_b, -30, 30);
    const mpz_class det_a = even_det(rng, a), det_b = even_det(rng, b);
    const std::int32_t k = a.n, m = b.n, n = k * m;
    Kronecker product{{n, std::vector<std::int32_t>(static_cast<std::size_t>(n) * n)}, 1, det_b};
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            product.m.at(i, j) = a.entries[static_cast<std::size_t>(i / m * k + j / m)] *
                                 b.entries[static_cast<std::size_t>(i % m * m + j % m)];
    mpz_class power_b;
    mpz_pow_ui(product.det.get_mpz_t(), det_a.get_mpz_t(), static_cast<unsigned long>(m));
    mpz_pow_ui(power_b.get_mpz_t(), det_b.get_mpz_t(), static_cast<unsigned long>(k));
    product.det *= power_b;
    return product;
}

double log2_abs(const mpz_class& z) { return static_cast<double>(mpz_sizeinbase(z.get_mpz_t(), 2)); }

// Four solutions give the four largest invariant factors, which one
// solution's denominators cannot; the method takes them where they pay, and
// its determinant stays right.
TEST(MethodSteps, MoreSolutionsTakeTheNextLargestInvariantFactors) {
    Rng rng(36);
    const Kronecker kron = kronecker_with_known_det(rng);
    const std::int32_t n = kron.m.n;
    const auto order = static_cast<std::size_t>(n);
    const auto p = static_cast<std::uint32_t>(pool_prime(std::min<std::uint64_t>(elimination_prime_limit(Backend::plain),
                                                                                 dixon_prime_limit(n)), 1, 0));
    std::vector<std::uint32_t> inverse;
    std::uint32_t det_mod_p = 0;
    ASSERT_TRUE(inverse_mod(Backend::plain, kron.m.entries, n, p, inverse, det_mod_p));
    std::vector<DixonDivisor> solutions;
    for (std::uint64_t stream = 0; stream < 4; ++stream) {
        solutions.push_back(dixon_divisor(kron.m.entries, n, p, inverse, dixon_right_hand_side(order, stream),
                                          log2_hadamard_bound(kron.m.entries, n), false, 1, {}));
        ASSERT_FALSE(solutions.back().numerators.empty()) << "solution " << stream;
    }
    const mpz_class d = minors_divisor(solutions, order, 5);
    EXPECT_TRUE(mpz_divisible_p(kron.det.get_mpz_t(), d.get_mpz_t()));
    EXPECT_GT(log2_abs(d), 3.5 * log2_abs(kron.det_b));
    EXPECT_LT(log2_abs(solutions[0].divisor), 1.5 * log2_abs(kron.det_b));

    for (const Backend backend : every_backend()) {
        mpz_class det;
        const Steps steps = steps_of(kron.m.entries, n, backend, 1, det);
        // On the BLAS's 22-bit primes the quotient left is worth further
        // solutions, and then the ranks mod the odd primes of det a (the
        // last factor found); the plain loops' primes are long enough for it.
        if (backend_has_blas(backend)) {
            EXPECT_NE(std::find(steps.begin(), steps.end(), "more solutions"), steps.end())
                << testing::PrintToString(steps);
            EXPECT_NE(std::find(steps.begin(), steps.end(), "ranks mod the last factor's primes"), steps.end());
        }
        EXPECT_NE(std::find(steps.begin(), steps.end(), "rank mod 2"), steps.end());
        EXPECT_EQ(det, kron.det);
    }
}

// Order 960 (8 x 120) on one thread, above the certificate's first order
// (900): the quotient after the lifting is long enough for its cost model,
// but the further solutions find factors beyond d, which the certificate
// cannot prove; the ranks then take the factors of det a that remain.
TEST(MethodSteps, RanksWhereTheCertificateHasNothingToProve) {
    if (fastest_backend() == Backend::plain) GTEST_SKIP() << "no BLAS: the certificate is not tried";
    Rng rng(38);
    const Kronecker kron = kronecker_with_known_det(rng, 8, 120);
    mpz_class det;
    const Steps steps = steps_of(kron.m.entries, kron.m.n, fastest_backend(), 1, det);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "ranks mod the last factor's primes"), steps.end())
        << testing::PrintToString(steps);
    EXPECT_EQ(det, kron.det);
}

// Step 4c alone, on A (x) B with det A = 105 (upper triangular, diagonal 3,
// 5, 7, 1) and B of order 60 prime to 105: 3, 5 and 7 each divide 60
// invariant factors. The last factor found is 105 times a prime above 2^64,
// so that its small primes are searched by division; d and the k largest
// factors it divides set the margin: v_p(det a) >= max(n - r, v_p(d) + n -
// r - k), here 60 exactly, whatever d's own power of 3 (d = 45 and k = 2:
// 2 + 60 - 2).
TEST(MethodSteps, RanksTakeTheLastFactorsPrimes) {
    Rng rng(39);
    DenseMatrix a{4, std::vector<std::int32_t>(16, 0)};
    const std::int32_t diagonal[] = {3, 5, 7, 1};
    for (std::int32_t i = 0; i < 4; ++i) {
        a.at(i, i) = diagonal[i];
        for (std::int32_t j = i + 1; j < 4; ++j) a.at(i, j) = random_entry(rng, -30, 30);
    }
    DenseMatrix b = random_dense(rng, 60, -30, 30);
    while (gcd(det_bareiss_big(std::vector<mpz_class>(b.entries.begin(), b.entries.end()), 60), mpz_class(105)) != 1)
        b = random_dense(rng, 60, -30, 30);  // drawn again until det B is prime to 105
    const std::int32_t n = 240;
    std::vector<std::int32_t> product(static_cast<std::size_t>(n) * n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            product[static_cast<std::size_t>(i * n + j)] = a.at(i / 60, j / 60) * b.at(i % 60, j % 60);
    const mpz_class mersenne = (mpz_class(1) << 89) - 1;  // prime
    const struct {
        mpz_class divisor;
        std::size_t largest_factors;
    } cases[] = {{1, 1}, {9, 3}, {45, 2}};  // each d divides the product of its k largest factors
    for (const auto& c : cases) {
        const Setting s{product, n, Backend::plain, 1, 1, 1, false, nullptr};
        const ProgressReport none;
        Course course{none};
        Known known;
        known.divisor = c.divisor;
        known.largest_factors = c.largest_factors;
        known.last_factor_found = 105 * mersenne;
        known.log2_det_bound = log2_hadamard_bound(product, n);
        const Known after = ranks_mod_factor_primes(s, known, course);
        mpz_class expected;
        mpz_pow_ui(expected.get_mpz_t(), mpz_class(105).get_mpz_t(), 60);
        EXPECT_EQ(after.divisor, expected) << c.divisor << ", " << c.largest_factors << " factors";
    }
}

// The quotient's primes shared with processes beside this one (as the
// program's MPI ranks take them), here a stand-in that computes its share
// when asked for it: the same determinant, with a share of the primes sent.
TEST(MethodSteps, PrimesSharedWithProcessesBeside) {
    // Nearly singular, so that the bound leaves many primes: det -7.
    const std::int32_t n = 200;
    const StructuredMatrix dense = *structured_matrix("det-7", n, 37);
    std::vector<std::uint32_t> sent;
    Elsewhere elsewhere;
    elsewhere.primes.share = 2;
    elsewhere.primes.start = [&](Entries, std::int32_t, std::span<const std::uint32_t> primes) {
        sent.assign(primes.begin(), primes.end());
    };
    elsewhere.primes.finish = [&] { return det_mod_primes(dense.m.entries, n, sent, fastest_backend(), 1); };
    std::vector<std::string> steps;
    EXPECT_EQ(det_divisor_then_primes(dense.m.entries, n, fastest_backend(), 1, {}, {7, false, &steps, &elsewhere}),
              *dense.det);
    EXPECT_GT(sent.size(), 10u);
}

// A nearly singular a of determinant +-1 is certified before any lifting
// where its residue shows +-1 (tried here at a small order; from order 3000
// by its cost): both signs, by a row swap. det 2 shows no +-1, and lifts.
TEST(MethodSteps, UnimodularCertifiedBeforeTheLifting) {
    if (fastest_backend() == Backend::plain) GTEST_SKIP() << "no BLAS: no orthogonal bound to find a nearly singular";
    const std::int32_t n = 200;
    StructuredMatrix u = *structured_matrix("unimodular", n, 3);
    const Steps certified{"orthogonal bound", "unimodularity certificate", "certified"};
    for (int swap = 0; swap < 2; ++swap) {
        std::vector<std::string> steps;
        EXPECT_EQ(det_divisor_then_primes(u.m.entries, n, fastest_backend(), 2, {}, {5, true, &steps}), *u.det);
        EXPECT_EQ(steps, certified);
        std::swap_ranges(u.m.entries.begin(), u.m.entries.begin() + n, u.m.entries.begin() + n);
        *u.det = -*u.det;
    }
    const StructuredMatrix two = *structured_matrix("det2", n, 3);
    std::vector<std::string> steps;
    EXPECT_EQ(det_divisor_then_primes(two.m.entries, n, fastest_backend(), 2, {}, {5, true, &steps}), *two.det);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "lifting"), steps.end());
}

// det a = p, the first prime that the lifting draws: its try finds a
// dependency mod p that no kernel vector proves, and the next draw lifts.
// At order 31 with entries of 16 bits, where the bound (some 570 bits) is
// low enough for the tries to be cut to one without the floor of three.
TEST(MethodSteps, APrimeThatDividesTheDeterminantIsPassedOver) {
    if (fastest_backend() == Backend::plain) GTEST_SKIP() << "no BLAS: the primes' limit differs";
    const std::int32_t n = MAX_ORDER + 1;
    const std::uint64_t seed = 5;
    const std::uint64_t limit = std::min<std::uint64_t>(elimination_prime_limit(fastest_backend()), dixon_prime_limit(n));
    std::vector<std::int32_t> diagonal(static_cast<std::size_t>(n), 1);
    diagonal[0] = static_cast<std::int32_t>(pool_prime(limit, seed, 0));
    Rng rng(34);
    const KnownDense known = with_diagonal(rng, diagonal, 1 << 15);
    std::vector<std::string> steps;
    EXPECT_EQ(det_divisor_then_primes(known.m.entries, n, fastest_backend(), 1, {}, {seed, false, &steps}), known.det);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "kernel vector");
    EXPECT_EQ(steps[2], "lifting");
}

// The plain loops take the orthogonal bound where its factors need no BLAS
// (their orders, in a build that has one), beyond only where it opens.
TEST(MethodSteps, ThePlainLoopsTakeTheOrthogonalBoundAtTheirOrders) {
#ifdef DETERMINANTE_HAVE_BLAS
    EXPECT_TRUE(orthogonal_bound_available(PLAIN_FACTORS_MAX_ORDER));
#endif
    Rng rng(32);
    for (const std::int32_t n : {PLAIN_FACTORS_MAX_ORDER - 20, PLAIN_FACTORS_MAX_ORDER + 20}) {
        const DenseMatrix random = random_dense(rng, n, INT32_LOW, INT32_HIGH);
        mpz_class det;
        const char* bound = orthogonal_bound_available(n) ? "orthogonal bound" : "Hadamard's bound";
        EXPECT_EQ(steps_of(random.entries, n, Backend::plain, 1, det), (Steps{bound, "lifting", "primes"})) << n;
        EXPECT_EQ(det, det_multimodular_large(random.entries, n, log2_hadamard_bound(random.entries, n), 0, {},
                                              Backend::plain, 2, {}));
    }
}

TEST(MethodSteps, TheLiftingModuloTwoPrimesAtItsOrder) {
    if (fastest_backend() == Backend::plain) GTEST_SKIP() << "no BLAS: one prime reaches the lifting's limit";
    Rng rng(33);
    const std::int32_t n = 1500;
    // Primes near 2^24 on the diagonal, so that the two lifting primes, near
    // 2^13, divide no factor of det a.
    std::vector<std::int32_t> diagonal;
    for (const std::uint64_t p : primes_below(1 << 24, static_cast<std::size_t>(n)))
        diagonal.push_back(static_cast<std::int32_t>(p));
    const KnownDense known = with_diagonal(rng, diagonal, 1 << 24);
    mpz_class det;
    const Steps steps = steps_of(known.m.entries, n, fastest_backend(), 1, det);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[1], "lifting mod two primes");
    EXPECT_EQ(det, known.det);
}

void set_seed_variable(const char* value) {
#ifdef _WIN32
    _putenv_s(SEED_VARIABLE, value);  // an empty value removes it
#else
    if (*value) setenv(SEED_VARIABLE, value, 1);
    else unsetenv(SEED_VARIABLE);
#endif
}

// Each run draws its own choices, unless the setting fixes them; and the
// determinant is the same whatever they are.
TEST(MethodSteps, EachRunDrawsItsOwnChoicesUnlessTheSettingFixesThem) {
    set_seed_variable("");
    EXPECT_NE(run_seed(), run_seed());
    set_seed_variable("7");
    EXPECT_EQ(run_seed(), run_seed());
    const std::uint64_t seven = run_seed();
    set_seed_variable("8");
    EXPECT_NE(run_seed(), seven);
    set_seed_variable("");
    Rng rng(35);
    const KnownDense known = known_dense(rng, 120, -(1 << 20), 1 << 20, 20 * 120);
    for (const std::uint64_t seed : {0u, 1u, 2u, 3u})
        EXPECT_EQ(det_divisor_then_primes(known.m.entries, 120, fastest_backend(), 2, {}, {seed}), known.det)
            << "seed " << seed;
}

// Orders up to 30 run in fixed storage, and take nothing beyond what the
// process holds; from 31 on, the method's arrays.
TEST(MethodSteps, MemoryIsCountedFromTheFirstLargeOrder) {
    EXPECT_EQ(memory_needed(MAX_ORDER), 0u);
    EXPECT_GT(memory_needed(MAX_ORDER + 1), 0u);
}

}  // namespace

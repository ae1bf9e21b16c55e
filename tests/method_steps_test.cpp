// The steps that the large-order method takes on a matrix, as it lists them:
// each step's cost model chooses for the classes it was measured on, and a
// step that only some orders or thread counts reach is run there, against a
// determinant known by construction.
#include "methods/methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dense_matrices.hpp"
#include "bounds/bounds.hpp"
#include "modular/prime_pool.hpp"
#include "modular/primes.hpp"
#include "p_adic/p_adic.hpp"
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

TEST(MethodSteps, ThePlainLoopsTakeHadamardsBound) {
    Rng rng(32);
    const DenseMatrix random = random_dense(rng, 100, INT32_LOW, INT32_HIGH);
    mpz_class det;
    EXPECT_EQ(steps_of(random.entries, 100, Backend::plain, 1, det), (Steps{"Hadamard's bound", "lifting", "primes"}));
    EXPECT_EQ(det, det_multimodular_large(random.entries, 100, log2_hadamard_bound(random.entries, 100), 0, {},
                                          Backend::plain, 2, {}));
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

// The determinant algorithms for orders above MAX_ORDER, one per function, so
// that tests and benchmarks can run each on its own. Each takes the
// row-major entries of a matrix of order n >= 1: entry (i, j) is a[i * n + j].
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "determinant.hpp"
#include "modular/word_primes.hpp"

using Entries = std::span<const std::int32_t>;

// An upper bound on log2 |det a|: Hadamard's inequality on the rows or on the
// columns, whichever is smaller, slightly raised to absorb the rounding of the
// floating-point sums.
double log2_hadamard_bound(Entries a, std::int32_t n);

// det a mod q.p by elimination in Montgomery arithmetic, without a BLAS.
std::uint64_t det_mod_word(Entries a, std::int32_t n, const WordPrime& q);

// det a modulo a prime, residue and prime.
struct Residue {
    std::uint64_t p;
    std::uint64_t det;
};

// Where determinants modulo primes come from: primes below prime_limit, and
// the function that takes a matrix and one of them.
struct PrimeKernel {
    std::uint64_t prime_limit;
    std::uint64_t (*det_mod)(Entries a, std::int32_t n, std::uint64_t p);
    // How many threads each det_mod call may use of its own, or nullptr.
    void (*set_threads)(int threads);
};

// Primes below 2^62, by det_mod_word.
PrimeKernel word_prime_kernel();

// det a, given a divisor of it, an upper bound on log2 |det a / divisor| and
// the residues already known: the quotient modulo as many further primes as
// the bound needs, on `workers` threads, joined by the Chinese remainder
// theorem. A zero divisor stands for none known (the quotient is then det a
// itself).
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                                 std::span<const Residue> known, const PrimeKernel& kernel, std::size_t workers,
                                 const ProgressReport& progress);

// The method for large orders: a divisor of det a from a p-adic solve, then
// the quotient from as many primes as a proven bound on it needs; on
// `workers` threads.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, std::size_t workers, const ProgressReport& progress);

// A large proven divisor of det a, from the solution of a x = b by p-adic
// lifting (Dixon).

// For a prime p below 2^31: a^-1 mod p (row-major, entries in [0, p)) and
// det a mod p, by Gauss-Jordan elimination in machine words; false, with det
// 0, when p divides det a. Plain loops, no BLAS; at full speed for primes
// below dixon_prime_limit(n).
bool inverse_mod_plain(Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                       std::uint32_t& det);

// a^-1 mod p and det a mod p, for a prime p below 2^31, as inverse_mod_plain
// gives them (or inverse_mod_blas, below its prime limit).
using InverseMod = bool (*)(Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                            std::uint32_t& det);

// A modulus for the lifting larger than one prime for the inverse allows:
// the product of two primes, a^-1 modulo it, and det a modulo each prime.
struct LiftingInverse {
    std::uint32_t modulus = 0;
    std::vector<std::uint32_t> inverse;
    std::vector<Residue> residues;
};

// For the two largest primes p1 > p2 whose product is at most limit (below
// 2^31), and each below the prime limit of invert: a^-1 mod p1 p2,
// from the inverses modulo each joined by the Chinese remainder theorem.
// False when either prime divides det a.
bool inverse_mod_two_primes(InverseMod invert, Entries a, std::int32_t n, std::uint64_t limit,
                            LiftingInverse& found);

// The primes below this bound keep every sum of products in
// inverse_mod_plain and dixon_divisor within one machine word, without
// intermediate reductions; it is about 2^32 / sqrt(n).
std::uint32_t dixon_prime_limit(std::int32_t n);

// A positive divisor of det a, for a nonsingular; p is an odd prime below
// 2^31 that does not divide det a, or a product of such primes, inverse is
// a^-1 mod p with entries in [0, p) (as inverse_mod_plain gives it, or joined
// from the inverses modulo the primes by the Chinese remainder theorem), and
// |det a| <= 2^log2_det_bound (finite). The denominators of the solution of
// a x = b for a fixed pseudo-random b, found by p-adic lifting and rational
// reconstruction: by Cramer's rule each divides det a, and for a random matrix
// their least common multiple is most of it. The lifting's rows are shared
// among `workers` threads; the result does not depend on their number.
// Reports progress as the fraction of the lifting done. Returns 1 if the
// lifting finds that inverse is not a^-1 mod p.
mpz_class dixon_divisor(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                        double log2_det_bound, std::size_t workers, const ProgressReport& progress);

// A proof that a is singular, from a dependency among its columns mod p.

// Modulo a prime p: the first column of a that is a combination of the
// columns before it, column c, and c rows R such that a[R, 0 .. c) is
// invertible mod p, with that inverse (row-major, entries in [0, p); its row
// i belongs to column i of a, its column j to row rows[j]).
struct DependentColumn {
    std::int32_t column = 0;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> inverse;
};

// The dependent column for a prime p below dixon_prime_limit(n), by
// elimination in machine words; false when a is invertible mod p.
bool dependent_column_mod_plain(Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);

// True when an integer vector x != 0 with a x = 0 is found and checked, which
// proves det a = 0: x solves the dependency found mod p over the rationals
// (a p-adic solve on a[R, 0 .. c), as dixon_divisor does on a). False when
// the dependency holds only mod p: p divides det a, or a's rank mod p is
// below its rank. p is the prime of `dependency`, below dixon_prime_limit(n);
// the lifting's rows are shared among `workers` threads, and it reports its
// progress as dixon_divisor does.
bool kernel_vector_proves_singular(Entries a, std::int32_t n, std::uint32_t p, const DependentColumn& dependency,
                                   std::size_t workers, const ProgressReport& progress);

#ifdef DETERMINANTE_HAVE_BLAS
// Through the BLAS, so only when the library is built with one, and then
// only while blas_available().

// True when the BLAS can be had at run time (a dynamic build opens it at the
// first call).
bool blas_available();

// A proven upper bound on log2 |det a|, usually within a small fraction of a bit of the true value:
// Hadamard's inequality on a times a triangular matrix that nearly orthonormalises its columns.
// +infinity when that cannot be formed (a singular or nearly singular a).
double log2_orthogonal_bound(Entries a, std::int32_t n);

// Modular linear algebra: LU factorization on balanced residues held in
// doubles, whose products the BLAS computes exactly. Safe to call from
// several threads at once.

// Primes for the BLAS kernels lie below this: their balanced residues'
// products stay below 2^44, so 512 of them add up exactly in a double.
inline constexpr std::uint32_t BLAS_PRIME_LIMIT = 1u << 23;

// det a mod p, in [0, p), for a prime p < BLAS_PRIME_LIMIT, by blocked LU.
std::uint32_t det_mod_blas(Entries a, std::int32_t n, std::uint32_t p);

// a^-1 mod p (row-major, entries in [0, p)) and det a mod p, for a prime
// p < BLAS_PRIME_LIMIT. False, with det 0 and inverse empty, when p divides
// det a.
bool inverse_mod_blas(Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                      std::uint32_t& det);

// The dependent column as dependent_column_mod_plain finds it, by LU on the
// BLAS, for a prime p < BLAS_PRIME_LIMIT.
bool dependent_column_mod_blas(Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);

// How many threads OpenBLAS may use for one product, for every caller (it
// starts with one per core, or OPENBLAS_NUM_THREADS). Set 1 before calling
// the functions above from several threads at once, so that they do not
// compete for the cores with OpenBLAS's own.
void set_blas_threads(int threads);

// Primes below BLAS_PRIME_LIMIT, by det_mod_blas.
PrimeKernel blas_prime_kernel();

#endif

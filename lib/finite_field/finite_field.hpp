// Elimination modulo a word-size prime: the determinant, the inverse, and the
// first dependent column of a matrix of order n >= 1, on a backend chosen
// once: plain loops, or the BLAS where the library is built with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix.hpp"
#include "parallel/parallel.hpp"

// Where the eliminations run. The BLAS is several times faster at the large
// orders (order 1000, full-range entries, the whole program: 0.99 s against
// 10.2 s on one thread, 0.41 s against 2.1 s on 14), with the same results; a
// build without one (Windows') has only the plain loops.
enum class Backend {
    plain,
#ifdef DETERMINANTE_HAVE_BLAS
    blas,
#endif
};

// The BLAS where it can be had at run time (a dynamic build opens it at the
// first call), else the plain loops.
Backend fastest_backend();
// The same for a determinant of order n, counting the BLAS's start: plain up
// to PLAIN_UP_TO_ORDER, where opening OpenBLAS (1.3 ms on one thread, 2 ms
// with its pool of threads) costs more than it saves; the bounds there take
// plain loops too (PLAIN_FACTORS_MAX_ORDER).
inline constexpr std::int32_t PLAIN_UP_TO_ORDER = 80;
Backend fastest_backend_at_order(std::int32_t n);

// True for the BLAS's backend: what only the BLAS gives (the orthogonal
// bounds, fast products) is asked for through this, so that the methods
// above need no condition on how the library was built.
bool backend_has_blas(Backend backend);

// How many threads each call below may use of its own, beside its caller's:
// the BLAS's thread pool (one per core at the start, or OPENBLAS_NUM_THREADS),
// shared by every caller; set 1 before calling from several threads at once.
// The BLAS takes fewer where more do not pay (blas_threads_that_pay: one on
// Windows). The plain loops run on the calling thread alone.
void set_backend_threads(Backend backend, int threads);

// det a mod p, in [0, p), for a prime p below det_prime_limit(backend): 2^62
// in plain loops (Montgomery words), 2^23 on the BLAS.
std::uint64_t det_prime_limit(Backend backend);
std::uint64_t det_mod(Backend backend, Entries a, std::int32_t n, std::uint64_t p);
// The same with the BLAS's working copy (n^2 doubles) in `work`, kept from
// one call to the next: a thread that runs prime after prime then touches
// fresh memory once, not once a prime (order 1024, 14 primes side by side:
// about a tenth of their time went to that). The plain loops take no copy.
std::uint64_t det_mod(Backend backend, Entries a, std::int32_t n, std::uint64_t p, LargeVector<double>& work);

// det a mod p, in [0, p), for a prime 2^20 < p < FRACTION_FREE_PRIME_LIMIT,
// by elimination without division in doubles, on the calling thread, n^2
// doubles in `work`: the small orders' kernel, where the blocked LU's
// recursion costs more than its products save (see the callers' figures).
inline constexpr std::uint32_t FRACTION_FREE_PRIME_LIMIT = 1u << 26;
std::uint32_t det_mod_fraction_free(Entries a, std::int32_t n, std::uint32_t p, LargeVector<double>& work);
// The same on residues already in doubles, |a_ij| < p / 2 + 64 (row-major,
// overwritten).
std::uint32_t det_mod_fraction_free(double* a, std::int32_t n, std::uint32_t p);
// The same for four primes at once, entry (i, j) modulo primes[l] at
// a[4 (i n + j) + l] (overwritten): a vector instruction updates an entry for
// all four, where rows of a dozen entries left the one-prime loops mostly
// scalar. False where a pivot is 0 modulo some of the primes and no row
// below is nonzero modulo all four (then one prime at a time).
bool det_mod_fraction_free_4(double* a, std::int32_t n, const std::uint32_t* primes, std::uint32_t* dets);

// Modulo a prime p: the first column of a that is a combination of the
// columns before it, column c, and c rows R such that a[R, 0 .. c) is
// invertible mod p, with that inverse (row-major, entries in [0, p); its row
// i belongs to column i of a, its column j to row rows[j]).
struct DependentColumn {
    std::int32_t column = 0;
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> inverse;
};

// For a prime p below elimination_prime_limit(backend) (2^31 in plain loops,
// 2^23 on the BLAS), and for the plain loops at full speed below
// dixon_prime_limit(n):
// - inverse_mod: a^-1 mod p (row-major, entries in [0, p)) and det a mod p;
//   false, with det 0, when p divides det a;
// - dependent_column_mod: the dependent column; false when a is invertible
//   mod p.
std::uint32_t elimination_prime_limit(Backend backend);
bool inverse_mod(Backend backend, Entries a, std::int32_t n, std::uint32_t p, std::vector<std::uint32_t>& inverse,
                 std::uint32_t& det);
bool dependent_column_mod(Backend backend, Entries a, std::int32_t n, std::uint32_t p, DependentColumn& found);

// a^-1 modulo p1 p2 (entries in [0, p1 p2)), for distinct primes p1, p2
// below elimination_prime_limit(backend) with p1 p2 below 2^31, joined by the
// Chinese remainder theorem from the inverses modulo each, and det a modulo
// each: a lifting modulus beyond the prime limit of the BLAS. False when
// either prime divides det a.
struct InverseModTwoPrimes {
    std::uint32_t p1 = 0, p2 = 0;
    std::vector<std::uint32_t> inverse;
    std::uint32_t det1 = 0, det2 = 0;
};
bool inverse_mod_two_primes(Backend backend, Entries a, std::int32_t n, std::uint32_t p1, std::uint32_t p2,
                            InverseModTwoPrimes& found);

// c = a b mod p for n x n matrices of residues in [0, p) held in bytes
// (row-major), p a prime below byte_prime_limit(), on `workers` threads, the
// packed operands in `work`: the unimodularity certificate's products, on
// 8-bit multiplications where the processor has them. has_fast_byte_products
// says whether it has the fastest of them (AVX-512 VNNI, there some six
// times the BLAS's speed of a product in doubles; AVX2's take two and a half
// times VNNI's time). The primes go up to 255 with VNNI, whose sums do not
// saturate, and below BYTE_PRIME_LIMIT otherwise.
inline constexpr std::uint32_t BYTE_PRIME_LIMIT = 182;
inline constexpr std::uint32_t VNNI_BYTE_PRIME_LIMIT = 256;
struct ByteProductWork {
    LargeVector<std::int8_t> a;
};
bool has_fast_byte_products();
std::uint32_t byte_prime_limit();
// `kernel` for tests: the fastest the processor has, or a slower one.
enum class ByteKernel { fastest, avx2, portable };
void product_mod_byte_prime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::uint32_t p,
                            std::uint8_t* c, std::size_t workers, ByteProductWork& work,
                            ByteKernel kernel = ByteKernel::fastest);

// The rank of a modulo a prime p below 2^32, by elimination in plain loops
// on `workers` threads (order 1024, one thread: 0.07 s for p below 2^28,
// 0.6 s near 2^32, whose sums are reduced at every step). Where it is
// r < n, p divides n - r of a's invariant factors.
std::int32_t rank_mod(Entries a, std::int32_t n, std::uint32_t p, std::size_t workers = 1);

// The rank of a modulo 2. Where it is r < n, a's last n - r invariant factors
// are even (a = U S V with U, V unimodular and S its Smith form, whose odd
// entries come first), so 2^(n-r) divides det a, and beside a divisor d of
// the largest invariant factor, odd(d) 2^max(n-r, v2(d)+n-r-1) does.
std::int32_t rank_mod_2(Entries a, std::int32_t n);

// A vector x of 0s and 1s, not all 0, with a x = 0 mod 2; empty where a
// is invertible mod 2.
std::vector<std::uint8_t> kernel_vector_mod_2(Entries a, std::int32_t n);

// The exponents of 2 in a's invariant factors, from an elimination over the
// 2-adic integers in 64-bit words: their sum over the invariant factors
// below 2^64, and how many are left that 2^64 divides (the largest, s_n,
// among them). So 2^(valuation + 64 left) divides det a, and, with d
// dividing s_n and left >= 1, 2^(valuation + 64 (left - 1) + max(64, v2(d)))
// does. About 8 times the cost of one det_mod, on one thread; reports its
// progress every 64 pivots.
struct TwoAdicPivots {
    std::uint64_t valuation = 0;
    std::int32_t left = 0;
};
TwoAdicPivots two_adic_pivots(Entries a, std::int32_t n, const ProgressReport& progress = {});

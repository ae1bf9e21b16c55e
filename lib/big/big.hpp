// Determinants of matrices whose entries are integers of any size: the
// bounds, the matrix modulo a prime, and the methods that take such entries.
// Each takes the row-major entries of a matrix of order n >= 1: entry (i, j)
// is a[i * n + j].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "p_adic/lifting.hpp"
#include "parallel/parallel.hpp"
#include "small/small.hpp"

using BigEntries = std::span<const mpz_class>;

// True when every entry lies in the 32-bit range, where the 32-bit methods
// take the matrix.
bool fits_32_bits(BigEntries a);

// The largest bit length of an entry's magnitude (0 for a zero matrix).
std::size_t largest_entry_bits(BigEntries a);

// An upper bound on log2 |det a|: Hadamard's inequality on the rows or on the
// columns, whichever is smaller, each norm taken as at least 1, raised to
// cover every rounding of the floating-point work (see the file).
double log2_hadamard_bound(BigEntries a, std::int32_t n);

// Through the BLAS, so only on its backend (backend_has_blas): the orthogonal
// bound (bounds.hpp) on a scaled by a power of two into 53 bits, usually
// within a small fraction of a bit of log2 |det a|, where Hadamard's is about
// (n / 2) log2 e bits above it for a random matrix. +infinity where a pivot
// is rounding noise (a nearly singular a).
double log2_orthogonal_bound(BigEntries a, std::int32_t n);

// The bound the method takes: Hadamard's, or the orthogonal bound where it
// can be had (orthogonal_bound_available) and is smaller.
double log2_det_bound_big(BigEntries a, std::int32_t n);

// The same for the largest |det a_j|, a_j being a with column j replaced by
// b (n entries): the numerators of Cramer's rule for a x = b.
double log2_numerator_bound(BigEntries a, std::int32_t n, std::span<const std::int32_t> b);
double log2_numerator_bound(BigEntries a, std::int32_t n, BigEntries b);

// The entries modulo each of the primes (all odd, below 2^31), balanced in
// [-(p-1)/2, (p-1)/2], so that they fit 32 bits: residues[k][i] = a[i] mod
// primes[k]. From the entries' limbs, one pass over them for all the primes,
// the entries shared among `workers` threads.
void residues_mod(BigEntries a, std::span<const std::uint32_t> primes, std::vector<std::vector<std::int32_t>>& residues,
                  std::size_t workers);

// The entries as signed 16-bit pieces in doubles, piece j of entry e at
// at[j * stride + e] (stride: the count rounded up to 8, the rest 0s), and
// from them the entries modulo up to 4 primes below 2^26 at once, balanced,
// prime k's at out[k * stride + e]: sum_j piece_j (2^(16 j) mod p), exact in
// a double while pieces <= MAX_PIECES_IN_DOUBLES (2048 * 2^16 * 2^25 =
// 2^52). Products of doubles where the entries' 32-bit pieces took 64-bit
// words, and the residues come out as the small orders' kernel takes them.
inline constexpr std::size_t MAX_PIECES_IN_DOUBLES = 2048;
inline constexpr std::uint32_t RESIDUES_IN_DOUBLES_PRIME_LIMIT = 1u << 26;
struct BigPieces {
    std::size_t count = 0, stride = 0, pieces = 0;
    std::vector<double> at;
};
BigPieces pieces_of(BigEntries a);
// by_prime as above; in_lanes puts prime k's residue of entry e at
// out[4 e + k], as det_mod_fraction_free_4 takes them (4 stride doubles).
enum class ResidueLayout { by_prime, in_lanes };
void residues_in_doubles(const BigPieces& h, std::span<const std::uint32_t> primes, double* out,
                         ResidueLayout layout = ResidueLayout::by_prime);

// The common factors of a's rows, then of the columns of what is left,
// taken out: det a = factor * det(reduced), reduced of order n (empty where
// nothing was divided, factor 0 where a row or column is zero). Nothing
// where every gcd is 1. Entries that were big only by such factors (scaled
// rows, decimals, multiples of a power of two) then fit the 32-bit methods.
struct ScaledBig {
    mpz_class factor;
    std::vector<mpz_class> reduced;
};
std::optional<ScaledBig> factor_out_gcds_big(BigEntries a, std::int32_t n);

// a permuted into upper block-triangular form, as block_triangular_form
// does for 32-bit entries (structure/structure.hpp): det a = sign * the
// product of the blocks' determinants, sign 0 where a is structurally
// singular. Nothing where a is one block (always where no entry is 0).
struct BigBlocks {
    int sign = 1;
    std::vector<std::vector<mpz_class>> blocks;  // each row-major, of its own order
};
std::optional<BigBlocks> block_triangular_form_big(BigEntries a, std::int32_t n);

// det_bareiss_big (small/small.hpp): Bareiss over GMP integers, any
// matrix, the reference; fastest at the smallest orders.

// det a from its residues modulo enough word primes below both the
// backend's det_prime_limit and 2^31 that their product exceeds
// 2^(log2_bound + 1), log2_bound a proven bound on log2 |det a|; each by
// det_mod on the backend, the primes shared among `workers` threads. Up to
// order PRIMES_IN_DOUBLES_MAX_ORDER, entries up to 2^15 bits, the primes lie
// below 2^26 instead, each reduced from the pieces (residues_in_doubles) and
// taken by det_mod_fraction_free on any backend. That kernel's time against
// det_mod_blas's, per bit of prime, one thread: order 17, 0.20; 30, 0.30;
// 40, 0.47; 60, 0.65; 80, 1.01; 100, 1.16.
inline constexpr std::int32_t PRIMES_IN_DOUBLES_MAX_ORDER = 64;
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress);

// The same given a divisor d > 0 of det a, a bound on log2 |det a / d| and
// residues of det a already known: det a / d from further primes (none that
// divides d), times d.
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                               std::span<const Residue> known, Backend backend, std::size_t workers,
                               const ProgressReport& progress);

// The peak memory that determinant() takes for a matrix of order n whose
// entries have at most `entry_bits` bits, the entries themselves included.
std::uint64_t memory_needed_big(std::int32_t n, std::uint64_t entry_bits);

// The matrix split into limbs: a = sum_k 2^(LIMB_BITS k) limb_k, every
// entry's magnitude cut into LIMB_BITS-bit pieces that keep its sign, so
// each limb's entries lie in (-2^31, 2^31); each limb held in the narrowest
// width that holds it (the top one often in 8 or 16 bits).
inline constexpr int LIMB_BITS = 31;
struct LimbSplit {
    std::vector<LargeVector<std::int32_t>> storage;  // the 32-bit limbs that narrow_entries refers to
    std::vector<NarrowEntries> limbs;
};
LimbSplit split_into_limbs(BigEntries a);

// The p-adic lifting of a x = b (as in lifting.hpp) for big entries: each
// product a y as sum_k 2^(31 k) (limb_k y) on the 32-bit kernels, the
// remainders r in digits of 31 bits (`width` of them a row, the top one 0 or
// -1, so |r| < 2^(31 (width - 1))), each division by p exact by Hensel's
// method from the low digit up, and proven exact by that bound (see the
// file). For an odd prime p <= lifting_prime_limit_big(n).
struct BigLifting {
    std::size_t n = 0;
    std::uint32_t p = 0;
    LimbSplit a;
    LargeVector<std::int32_t> inverse;  // a^-1 mod p, balanced
    std::size_t width = 0;
    std::vector<std::int64_t> remainders;  // digit k of row l at [k * n + l]
    std::vector<std::int32_t> residues;    // r mod p, balanced
    LargeVector<std::int32_t> digits;      // digit i of component j at [i * n + j]
    std::size_t steps = 0;
};

// The largest prime the big lifting takes at order n: each limb's product
// n (2^31 - 1) (p - 1) / 2 within 2^62.
std::uint32_t lifting_prime_limit_big(std::int32_t n);

BigLifting start_big_lifting(BigEntries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                             std::span<const std::int32_t> b);
BigLifting start_big_lifting(BigEntries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                             BigEntries b);

// Lifts on until `steps` steps are done in all, reporting progress as the
// fraction of `planned`, the rows shared among up to `workers` threads (the
// digits the same for any number); false when a quotient is out of bounds,
// which shows that inverse is not a^-1 mod p.
bool lift_big_digits(BigLifting& lifting, std::size_t steps, std::size_t planned, std::size_t workers,
                     const ProgressReport& progress);

// A positive divisor of det a, for a nonsingular: the lcm of the
// denominators of the solution of a x = b (b as dixon_right_hand_side draws
// it; the components taken from `first_component` on, mod n), lifted p-adically with the limbs and reconstructed as dixon_divisor does
// (p_adic.hpp): first the shared denominator of the first components, then
// each further one's by Wang's bounds; the lifting stops where these are
// proven, else at p^k > 2 N D, N and D Hadamard's bounds on the numerators
// and on det a (2^log2_det_bound). p: an odd prime below
// lifting_prime_limit_big(n) that does not divide det a, inverse = a^-1 mod p
// in [0, p). 1 where the lifting shows that inverse is wrong.
// With it, Cramer's bound on log2 |det a| from the components found (at
// most the one given): |det a| = |det a_j| / |x_j| <= N / |x_j|, far below
// Hadamard's where the solution is huge (a small determinant under big
// entries).
struct BigDivisor {
    mpz_class divisor;
    double log2_det_bound;
};
BigDivisor big_dixon_divisor(BigEntries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                             std::span<const std::int32_t> b, std::size_t first_component, double log2_det_bound,
                             std::size_t workers, const ProgressReport& progress);

// det a = 0 proven by a kernel vector, for a singular mod p (dependency as
// dependent_column_mod finds it on a mod p, p as for big_dixon_divisor):
// column c a combination mod p of the columns before it, m = a[R, 0 .. c)
// invertible mod p; y = m^-1 a[R, c] lifted p-adically with the limbs and
// reconstructed, x = (d y, -d, 0, ..., 0) for its denominator d, and a x = 0
// checked exactly on every row, which alone proves it. False where the
// dependency holds only mod p (or the solve fails).
bool kernel_vector_proves_singular_big(BigEntries a, std::int32_t n, std::uint32_t p, const DependentColumn& dependency,
                                       std::size_t workers, const ProgressReport& progress);

// True when a is proven unimodular (proves_unimodular, p_adic.hpp), for
// entries below 2^90 whose rows' sums of |a| stay below 2^96; false where it
// is not, or they do not.
bool proves_unimodular_big(Backend backend, BigEntries a, std::int32_t n, std::size_t workers,
                           const ProgressReport& progress);

// The method for big entries beyond the smallest orders: a divisor of det a
// from big_dixon_divisor, then the quotient from the primes under the bound
// that Hadamard's and the divisor leave; where a lifting prime divides det
// a, det a = 0 by a kernel vector where there is one, else the next prime,
// and after a few of them the primes alone. Where det a is +-1 modulo the
// first lifting prime, at the orders where it pays, the certificate first:
// det a = +-1 where it proves a unimodular. The lifting's primes, its b and
// its first component are drawn by `seed`; the first form takes the run's
// (run_seed).
mpz_class det_divisor_then_primes_big(BigEntries a, std::int32_t n, Backend backend, std::size_t workers,
                                      const ProgressReport& progress);
mpz_class det_divisor_then_primes_big(BigEntries a, std::int32_t n, Backend backend, std::size_t workers,
                                      const ProgressReport& progress, std::uint64_t seed);

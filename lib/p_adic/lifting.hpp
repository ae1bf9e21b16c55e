// The pieces of dixon_divisor and kernel_vector_proves_singular (p_adic.hpp):
// the p-adic lifting of a solution of a x = b, its digits turned into
// integers, and rational reconstruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "parallel/parallel.hpp"

// The matrix of a lifting in the narrowest of 8, 16 or 32 bits that holds
// all its entries: each step reads it whole, and entries in -128 .. 127 (a
// common case) take a quarter of the bytes.
struct NarrowEntries {
    int bits = 32;
    LargeVector<std::int8_t> entries8;    // when bits == 8
    LargeVector<std::int16_t> entries16;  // when bits == 16
    Entries entries32;                    // when bits == 32: the caller's, which must outlive it
};
NarrowEntries narrow_entries(Entries a);

// The p-adic lifting of the solution x of a x = b, and its state after
// `steps` steps: y_0 = C b mod p and r_{i+1} = (r_i - a y_i) / p, y_{i+1} =
// C r_{i+1} mod p, with C = inverse = a^-1 mod p, so that a (y_0 + y_1 p +
// ... + y_{k-1} p^(k-1)) = b - p^k r_k and x = sum y_i p^i mod p^k. Digit y_i
// of component j, in [-(p-1)/2, (p-1)/2], is digits[i * n + j]. For an odd
// p below 2^31, prime or not, and |b_j| < 2^31. With C = a^-1 mod p every
// division by p is exact, and its quotient below max_l sum_j |a_lj| / 2 + 1 +
// max |b_j|; a quotient beyond that bound shows that C is not a^-1 mod p, and
// the lifting stops. That is a proof of every division when bound (p + 1) +
// S (p - 1) / 2 < 2^64, S = max_l sum_j |a_lj|: the true dividend T, below
// bound + S (p - 1) / 2, and the quotient q computed modulo 2^64, at most
// bound, satisfy q p = T mod 2^64 and |q p - T| < 2^64, so q p = T. That
// holds for entries of 8 or 16 bits at every order n up to 2^20 and p up to
// dixon_prime_limit(n) (S <= 2^15 n and p <= 2^32 / sqrt(n): S p <= 2^57). Beyond it, a wrong C is caught with near certainty, not by
// proof: each inexact quotient passes the bound only when the dividend is one
// of about 70 residues mod p.
struct PAdicLifting {
    std::size_t n = 0;
    std::uint32_t p = 0;
    NarrowEntries a;
    LargeVector<std::int32_t> inverse;  // C, balanced
    std::int64_t largest_row_sum = 0;   // max_l sum_j |a_lj|
    std::int64_t largest_b = 0;         // max_j |b_j|
    std::int64_t bound = 0;             // on |r_i|
    std::vector<std::int64_t> remainders;
    std::vector<std::int32_t> residues;  // r mod p, balanced
    LargeVector<std::int32_t> digits;
    std::size_t steps = 0;
    // Where processes beside this one own blocks of the rows
    // (RowsElsewhere): this one's are [edges[process], edges[process + 1]),
    // a and C hold rows from first_row on only, and where another process
    // keeps the digits (keep_digits false), only the last step's are held.
    const RowsElsewhere* elsewhere = nullptr;
    std::size_t process = 0;
    std::vector<std::size_t> edges;  // empty until the blocks are handed out
    std::size_t first_row = 0;
    bool keep_digits = true;
};

PAdicLifting start_p_adic_lifting(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                                  std::span<const std::int32_t> b);

// Lifts on until `steps` steps are done in all, the rows shared among
// `workers` threads, reporting progress as the fraction of `planned` steps
// done. False when a quotient shows that C is not a^-1 mod p.
bool lift_p_adic_digits(PAdicLifting& lifting, std::size_t steps, std::size_t planned, std::size_t workers,
                        const ProgressReport& progress);

// What a process keeps of a lifting whose block of rows another process
// hands it: the block, and the 32-bit entries that lifting.a names where
// they need 32 bits, from one order to the next.
struct RowsHere {
    PAdicLifting lifting;
    LargeVector<std::int32_t> entries32;
};

// Runs an order that lift_p_adic_digits sent this process through
// RowsElsewhere::send: a new block, kept in `here`, or more steps on the
// block kept; on `workers` threads, meeting the other processes through
// `exchange` (the same collective as theirs).
void lift_rows_here(std::span<const std::byte> order, RowsHere& here, const RowsElsewhere& exchange,
                    std::size_t workers);

// The processes' blocks of rows of a lifting of order n, in proportion to
// their threads: edges[k] to edges[k + 1] for process k.
std::vector<std::size_t> rows_by_threads(std::size_t n, std::span<const std::size_t> threads);

// The blocks for the lifting's processes (lifting.elsewhere): by threads,
// those that cannot hold theirs left out (RowsElsewhere::holds).
std::vector<std::size_t> rows_for_processes(const PAdicLifting& lifting);

// The orders that hand process k its block of the lifting as it stands and
// `steps` steps in all, `planned` for progress (with `fresh`, the block's
// entries, inverse, remainders and the residues; else just the steps).
std::vector<std::byte> rows_order(const PAdicLifting& lifting, std::size_t process, bool fresh, std::size_t steps,
                                  std::size_t planned);

// The rows' split among the workers, edges[w] to edges[w + 1] for worker w,
// made again from the seconds each was busy over the last steps: shares move
// halfway towards the workers' speeds, each first kept within half and twice
// an equal share, and the edges still run from 0 to n in order.
std::vector<std::size_t> rebalanced_rows(std::span<const std::size_t> edges, std::span<const double> busy);

// The solution of a x = b in integers, a v = d b with d > 0 and gcd(d, v_1,
// ..., v_n) = 1: d is the least common denominator of x, which divides det a
// (Cramer).
struct IntegerSolution {
    std::vector<mpz_class> numerators;
    mpz_class denominator;
};

// The step counts, below `last`, at which lifting stops to try for the
// solution at a lower precision than the bounds need; more of them where the
// bound on det a is known to be loose.
std::vector<std::size_t> lifting_checkpoints(std::size_t last, bool loose_bound);

// The proven solution from the lifting as it stands, modulus M = p^k, if a
// candidate denominator d <= denominator_bound found by reconstructing x_1
// passes the check: v_j = d x_j mod M in (-M/2, M/2] for all j and S max |v|
// + d B < M, S and B as in PAdicLifting. Then a v = d b holds mod M (by the
// lifting) and |a v - d b| < M, so exactly. False when there is no
// candidate or it fails the check; the lifting may then go on.
bool solution_at_checkpoint(const PAdicLifting& lifting, const mpz_class& denominator_bound, std::size_t workers,
                            IntegerSolution& solution);

// v_j = d x_j mod M for all j and the check above, for a given d > 0, on
// `workers` threads; false, and the solution left unspecified, when it fails.
bool solution_for_denominator(const PAdicLifting& lifting, const mpz_class& d, std::size_t workers,
                              IntegerSolution& solution);

// powers[t] = p^(2^t) for every t with 2^t < count, as p_adic_value needs.
std::vector<mpz_class> powers_of_p(std::uint32_t p, std::size_t count);

// sum over i < count of digits[i * stride] * p^i, by pairs of digits, then
// pairs of pairs: a few multiplications of the full size instead of count.
mpz_class p_adic_value(std::span<const std::int32_t> digits, std::size_t stride, std::size_t count,
                       std::uint32_t p, const std::vector<mpz_class>& powers);

// A fraction numerator / denominator with |numerator| <= numerator_bound,
// 0 < denominator <= denominator_bound and numerator = denominator * u mod
// modulus, for 0 <= u < modulus and 2 * numerator_bound * denominator_bound
// < modulus; all such fractions are equal (Wang), though not always in
// lowest terms. False if there is none. Found by the extended Euclidean
// algorithm, and checked against these conditions before it is returned.
bool rational_reconstruction(const mpz_class& u, const mpz_class& modulus, const mpz_class& numerator_bound,
                             const mpz_class& denominator_bound, mpz_class& numerator, mpz_class& denominator);

// A lower bound on log2 |numerator / denominator|, numerator != 0 and
// denominator > 0, for Cramer's bounds log2 N - log2 |x_j|: the bit lengths
// rounded so that such a bound only grows (log2 |numerator| >= its bits - 1,
// log2 denominator < its bits).
double log2_fraction_at_least(const mpz_class& numerator, const mpz_class& denominator);

// A proven divisor of the denominator of fractions x_j = c_j / Delta given by
// their residues u_j = x_j mod M (the first few j): true, with d, when every
// Delta != 0 with |Delta| <= 2^denominator_bits for which all c_j = Delta u_j
// mod M (balanced) have |c_j| <= 2^numerator_bits is a multiple of d. Then
// the solution of a x = b, whose Cramer numerators and det a are within the
// bounds, has det a a multiple of d. The vectors (Delta, c_1, ..., c_c) form
// a lattice; when all its vectors but the multiples of one are longer than
// the bounds allow, that one gives d (see shared_denominator.cpp). For a
// random matrix that holds with c = 2 once M is a little above N D^(1/2),
// N and D the bounds, where one component alone needs M > 2 N D (Bright and
// Storjohann's vector reconstruction, here with its uniqueness checked).
// False when it does not hold. The reduction's large products run on up to
// `workers` threads.
bool shared_denominator(std::span<const mpz_class> residues, const mpz_class& modulus, std::size_t numerator_bits,
                        std::size_t denominator_bits, std::size_t workers, mpz_class& d);

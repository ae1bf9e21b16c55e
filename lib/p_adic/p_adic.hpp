// Proofs by p-adic lifting (Dixon): a large divisor of det a from the
// solution of a x = b, and det a = 0 from a vector in the kernel of a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "finite_field/finite_field.hpp"
#include "modular/wide_int.hpp"
#include "parallel/parallel.hpp"

// The primes below this bound keep every sum of products in
// inverse_mod_plain and dixon_divisor within one machine word, without
// intermediate reductions; it is about 2^32 / sqrt(n).
std::uint32_t dixon_prime_limit(std::int32_t n);

// The right-hand side b that dixon_divisor solves a x = b for: entries in
// [-1024, 1024] from a fixed seed, the same on every platform; another
// stream gives another such b.
std::vector<std::int32_t> dixon_right_hand_side(std::size_t n, std::uint64_t stream = 0);

// A positive divisor of det a, for a nonsingular; p is an odd prime below
// 2^31 that does not divide det a, or a product of such primes, inverse is
// a^-1 mod p with entries in [0, p) (as inverse_mod_plain gives it, or joined
// from the inverses modulo the primes by the Chinese remainder theorem), and
// |det a| <= 2^log2_det_bound (finite). The denominators of the solution of
// a x = b for a fixed pseudo-random b, found by p-adic lifting and rational
// reconstruction: by Cramer's rule each divides det a, and for a random matrix
// their least common multiple is most of it. Where the solution is much
// smaller than its bounds, the lifting stops early with the solution proven
// whole, and the divisor is its least common denominator; for a random
// matrix it stops at about p^k = N D^(1/2), where the first components'
// shared denominator is proven (shared_denominator). The lifting's rows are shared
// among `workers` threads; the result does not depend on their number.
// Reports progress as the fraction of the lifting done. The divisor is 1 if
// the lifting finds that inverse is not a^-1 mod p. With it, a bound on log2
// |det a| at most the one given: by Cramer's rule |det a| = |det a_j| / |x_j|
// <= N / |x_j| for every component x_j != 0 found, which is far below
// Hadamard's bound for a matrix so ill-conditioned that the solution is huge.
// Also the component x_j behind the bound, for a tighter bound on det a_j
// than the lifting's N (component == n where none was found), and a lower
// bound on log2 |x_j|; and where the lifting proved the whole solution, x =
// numerators / denominator (numerators empty where it did not).
struct DixonDivisor {
    mpz_class divisor;
    double log2_det_bound;
    std::size_t component;
    double log2_component_at_least;
    std::vector<mpz_class> numerators;
    mpz_class denominator;
};
DixonDivisor dixon_divisor(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           double log2_det_bound, std::size_t workers, const ProgressReport& progress);

// The same where the bound may be far above |det a| (Hadamard's on a nearly
// singular a): the lifting then also tries for the solution at three eighths
// and at half of its steps, where a small determinant's solution is proven.
DixonDivisor dixon_divisor(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           double log2_det_bound, bool loose_bound, std::size_t workers,
                           const ProgressReport& progress);

// The same for a x = b with another b (n entries in [-1024, 1024]), the
// components whose denominators are taken counted from `first_component`
// on (mod n) instead of from 0, so that a run that draws it at random
// cannot be defeated by a matrix whose first components are integral; with
// `elsewhere`, the lifting's rows shared with the processes beside this one.
DixonDivisor dixon_divisor(Entries a, std::int32_t n, std::uint32_t p, std::span<const std::uint32_t> inverse,
                           std::span<const std::int32_t> b, double log2_det_bound, bool loose_bound,
                           std::size_t workers, const ProgressReport& progress, std::size_t first_component = 0,
                           const RowsElsewhere* elsewhere = nullptr);

// A divisor of det a from k solutions of a x = b_i proven whole (each
// numerators / denominator, n numerators): the lcm, over a few projections
// W drawn by the seed, of the denominators of det(W X), which divide det a
// (minors_divisor.cpp). For random b_i it is the product of the k largest
// invariant factors but for small primes. 1 where a solution is not whole.
mpz_class minors_divisor(std::span<const DixonDivisor> solutions, std::size_t n, std::uint64_t seed);

// Where orthogonal_bound_available(n): Cramer's
// bound log2 |det a| <= log2 |det a_j| - log2 |x_j| for the component x_j
// that `lifted` names, with the orthogonal bound on det a_j, a with column j replaced by dixon_right_hand_side: far below the
// lifting's own bound where the solution is huge (a nearly singular a), as
// that takes Hadamard's bound for det a_j. The smaller of the two; the
// lifting's where it names no component.
double log2_orthogonal_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& lifted);
// The same where `lifted` solved a x = b for another b.
double log2_orthogonal_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& lifted,
                                    std::span<const std::int32_t> b);

// Cramer's rule for two solutions at once: with a x = b and a y = c, E the
// identity with columns j and k replaced by x and y, a E is a with columns j
// and k replaced by b and c, and det E = x_j y_k - x_k y_j. So log2 |det a|
// <= the pivoted orthogonal bound on that matrix less log2 |det E|, for j
// the component behind `first`'s bound and the k that makes |det E| largest.
// Where the smallest singular value of a is taken off by one solution, the
// next is by the two. +infinity unless both solutions were proven whole.
double log2_two_solution_cramer_bound(Entries a, std::int32_t n, const DixonDivisor& first,
                                      std::span<const std::int32_t> b, const DixonDivisor& second,
                                      std::span<const std::int32_t> c);

// True when b, a with column `column` replaced by `by` (a itself where `by`
// is empty), is proven unimodular: b^-1 lifted X-adically by doubling
// steps until its residue is 0 (see unimodular_certificate.cpp), modulo
// primes below 2^8, its products on `workers` threads. False where b is not
// unimodular, or a row sum of |b| reaches 2^96; where it is, after some
// log2(n log2 |b| / log2 X) steps, about ten at order 1000, each some 26
// products of order n in bytes. Reports its progress as a fraction of the
// steps at most.
bool proves_unimodular(Backend backend, Entries a, std::int32_t n, std::size_t column,
                       std::span<const std::int64_t> by, std::size_t workers, const ProgressReport& progress);

// The same for a matrix b seen through its residues, whatever its entries:
// `mod` writes b mod p in [0, p), row-major, for primes below 2^8, on up to
// the threads given; rho is the largest row sum of |b| (false from 2^96 on),
// and 2^log2_rows Hadamard's bound on b's rows.
struct ResidueMatrix {
    std::size_t n = 0;
    uint128 rho = 0;
    double log2_rows = 0;
    std::function<void(std::uint32_t p, std::uint32_t* out, std::size_t workers)> mod;
};
bool proves_unimodular(Backend backend, const ResidueMatrix& b, std::size_t workers, const ProgressReport& progress);

// Whether the memory left holds the certificate's arrays at order n.
bool certificate_fits(std::int32_t n);

// True when |det a| = s is proven, or 2 s with `times_two` (for s odd), for
// a x = b's solution x = numerators / s (dixon_divisor's, with s < 2^80):
// a E with E the identity whose column j is r / s, r = u numerators mod s
// balanced and u numerators_j = 1 mod s, is an integer matrix of
// determinant det a / s; with `times_two`, its column j replaced again, by
// (a E) k / 2 for a's kernel vector k mod 2 with k_j = 1, halves it. That
// matrix is then proven unimodular. False where it is not unimodular, or no
// column j serves, or the numerators do not solve a x = b mod s, or a has no
// kernel vector mod 2.
bool proves_det_is_denominator(Backend backend, Entries a, std::int32_t n, std::span<const mpz_class> numerators,
                               const mpz_class& s, bool times_two, std::size_t workers,
                               const ProgressReport& progress);

// True when an integer vector x != 0 with a x = 0 is found and checked, which
// proves det a = 0: x solves the dependency found mod p over the rationals
// (a p-adic solve on a[R, 0 .. c), as dixon_divisor does on a). False when
// the dependency holds only mod p: p divides det a, or a's rank mod p is
// below its rank. p is the prime of `dependency`, below dixon_prime_limit(n);
// the lifting's rows are shared among `workers` threads, and it reports its
// progress as dixon_divisor does.
bool kernel_vector_proves_singular(Entries a, std::int32_t n, std::uint32_t p, const DependentColumn& dependency,
                                   std::size_t workers, const ProgressReport& progress);

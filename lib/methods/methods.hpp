// The determinant methods for orders above MAX_ORDER, one per function, so
// that tests and benchmarks can run each on its own. Each takes the
// row-major entries of a matrix of order n >= 1: entry (i, j) is a[i * n + j].
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "finite_field/finite_field.hpp"
#include "parallel/parallel.hpp"

// det a modulo a prime, residue and prime.
struct Residue {
    std::uint64_t p;
    std::uint64_t det;
};

// The residues that the quotient q = det a / d (d > 0), |q| <= 2^bound,
// needs: the known ones whose prime does not divide d, then primes below
// prime_limit, none dividing d nor known, until their product exceeds
// 2^(bound + 1), the sign bit. Those from `first_new` on come with det 0,
// still to be computed.
struct ResiduesNeeded {
    std::vector<Residue> residues;
    std::size_t first_new = 0;
};
ResiduesNeeded residues_needed(const mpz_class& d, double log2_quotient_bound, std::span<const Residue> known,
                               std::uint64_t prime_limit);

// d q, q balanced from the residues of det a that residues_needed chose.
mpz_class times_quotient(const mpz_class& d, std::span<const Residue> residues);

// det a, given a divisor of it, an upper bound on log2 |det a / divisor| and
// the residues already known: the quotient modulo as many further primes as
// the bound needs, by det_mod on the backend, on `workers` threads, joined by the Chinese remainder
// theorem. A zero divisor stands for none known (the quotient is then det a
// itself). With `elsewhere`, its share of the primes on the processes beside
// this one.
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                                 std::span<const Residue> known, Backend backend, std::size_t workers,
                                 const ProgressReport& progress, const PrimesElsewhere& elsewhere = {});

// det a mod each of the primes (below det_prime_limit(backend)), on
// `workers` threads: the share that a process beside the one running the
// method computes.
std::vector<std::uint32_t> det_mod_primes(Entries a, std::int32_t n, std::span<const std::uint32_t> primes,
                                          Backend backend, std::size_t workers);

// The method for large orders: a divisor of det a from a p-adic solve, then
// the quotient from as many primes as a proven bound on it needs; every
// elimination on the backend, on `workers` threads.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t workers,
                                  const ProgressReport& progress);

// How the method runs, for tests and benchmarks: the lifting primes drawn
// from the pool for `seed` instead of the entries' own seed, so that a test
// can build a matrix whose determinant the drawn primes divide; with
// `always_certify`, the unimodularity certificate tried at every order,
// where its cost against the primes' would try it only from about order
// 3000; and where `steps_taken` is given, the names of the steps that ran,
// in order; with `elsewhere`, the primes and the lifting's rows shared with
// the processes beside this one.
struct MethodOptions {
    std::uint64_t seed = 0;
    bool always_certify = false;
    std::vector<std::string>* steps_taken = nullptr;
    const Elsewhere* elsewhere = nullptr;
};
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t workers,
                                  const ProgressReport& progress, const MethodOptions& options);

// The peak memory of det_divisor_then_primes at order n, whatever the
// entries, the matrix itself and the rest of the process included, in bytes;
// 0 up to MAX_ORDER.
std::uint64_t memory_needed(std::int32_t n);

// The exact determinant of a square integer matrix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "matrix.hpp"
#include "parallel/parallel.hpp"

// The largest order accepted at all; below it, the memory of the machine
// decides (memory_needed). A random matrix of order 5000 with full-range
// entries took 35 s on a 15-core machine (2.4 GHz), in 0.6 GB.
inline constexpr std::int32_t LARGEST_ORDER = 20000;

// For 0 <= n <= MAX_ORDER: the exact determinant of the leading n x n block
// of m (1 for the empty matrix, n == 0). Reads nothing outside that block and
// never writes to m.
mpz_class determinant(const Matrix& m, std::int32_t n);

// Where a caller best keeps the entries of a large matrix: the large orders
// read them once a lifting step, thousands of times, and this storage puts
// them in large pages where the system has them (LargeVector).
using EntryStorage = LargeVector<std::int32_t>;

// For 0 <= n <= LARGEST_ORDER: the exact determinant of the matrix of order n
// whose entry (i, j) is entries[i * n + j]; entries holds n * n values. Uses
// all the CPUs the process may run on but one for large orders
// (DETERMINANTE_THREADS threads instead when that variable is set to a
// positive number).
// With `elsewhere`, the primes of large orders and the lifting's rows
// shared with the processes beside this one (Elsewhere).
mpz_class determinant(Entries entries, std::int32_t n, const ProgressReport& progress = {},
                      const Elsewhere& elsewhere = {});

// det of that matrix mod each of the primes that a process running
// determinant() handed this one through its Elsewhere, on `workers` threads
// (0: all the CPUs the process may run on but one, as determinant() takes
// them).
std::vector<std::uint32_t> determinant_mod_primes(Entries entries, std::int32_t n,
                                                  std::span<const std::uint32_t> primes, std::size_t workers = 0);

// The same for entries of any size: those that all fit 32 bits take the
// method above unchanged; else Bareiss over GMP integers at the smallest
// orders, the matrix modulo word primes joined by the Chinese remainder
// theorem beyond. Every result proven, as above.
mpz_class determinant(std::span<const mpz_class> entries, std::int32_t n, const ProgressReport& progress = {});

// The same for fractions (each entry canonical, as mpq_class keeps it):
// each row multiplied by the least common multiple of its denominators, the
// integer determinant divided by their product; the result canonical.
mpq_class determinant(std::span<const mpq_class> entries, std::int32_t n, const ProgressReport& progress = {});

// The most memory that determinant() takes at order n, in bytes, whatever the
// entries, the n * n entries themselves included: the peak resident memory of
// the whole program, measured and made a function of n; 0 up to MAX_ORDER,
// whose fixed storage takes nothing beyond what the process holds.
std::uint64_t memory_needed(std::int32_t n);

// The most memory that determinant() on mpz_class entries takes at order n
// when no entry has more than largest_entry_bits bits (of its magnitude),
// the entries themselves as mpz_class included: up to 32 bits, those beside
// the 32-bit copy that the method takes; beyond, the big-entry method's
// arrays. A caller may check it again as rows arrive, with the largest
// entry so far. For fractions, the bits of the largest entry of a row times
// the lcm of its denominators.
std::uint64_t memory_needed(std::int32_t n, std::uint64_t largest_entry_bits);

// The memory this process can still take, in bytes (the least of what the
// system has available, a control group's limit and the address-space
// limit), or nothing when the system does not say.
std::optional<std::uint64_t> memory_available();

// The value of DETERMINANTE_THREADS when it is set to something other than a
// positive number of threads; determinant() would then use the default.
std::optional<std::string> invalid_thread_setting();

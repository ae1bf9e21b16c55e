#include <algorithm>
#include <cmath>

#include "methods/methods.hpp"

namespace {

// The steps of the method for large orders (det_divisor_then_primes), each
// with the arrays it holds at once, in bytes per entry of the matrix:
// - the matrix itself, 32-bit entries, held throughout, and the copy that
//   the dispatcher keeps when it has divided a common factor out of rows or
//   columns: 8;
// - the orthogonal bound: the matrix in doubles and the triangle Y: 8 + 16;
// - the inverse mod p: the LU factors and U^-1 L^-1 in doubles, the inverse
//   in words, and on one thread the inverse modulo the first of two primes
//   while the second is formed: 8 + 16 + 4 + 4 (the plain loops take less);
// - the lifting: the inverse, its balanced copy, and the digits, one 32-bit
//   word per component and step: 8 + 8, and 4 n bytes per step;
// - the further primes: one working copy in doubles each, as many side by
//   side as the memory left allows, at least one: 8 + 8.
// Not counted: a block-triangular matrix whose large block has a common
// factor of its own holds the blocks and that block's copy beside the
// matrix, up to 8 bytes an entry more.
constexpr double BOUND_BYTES = 24;
constexpr double INVERSE_BYTES = 32;
constexpr double LIFTING_BYTES = 16;
constexpr double DIGIT_BYTES = 4;

// What the process holds besides: its code, the libraries, OpenBLAS's
// buffers, and what the allocator keeps of the arrays below 32 MB that it
// placed on its heap (glibc's largest threshold for a block of its own); and
// a margin on the arrays for what the steps hold beside them.
constexpr double BASE_BYTES = 96e6;
constexpr double MARGIN = 1.05;

// The lifting's steps at most: until p^k passes 2 N D, N and D each at most
// Hadamard's bound for entries of 31 bits, 2^(n (31 + log2(n) / 2)), and p
// above 2^22 at every order up to LARGEST_ORDER.
double lifting_steps(double n) { return (2 * n * (31 + std::log2(n) / 2) + 3) / 22 + 1; }

}  // namespace

// Measured peak resident memory of the whole program (make_input ORDER 1 |
// /usr/bin/time -v determinante, full-range entries, 4 to 6 threads; at 20000
// the benchmark large_orders, which holds the matrix as the program does)
// against this estimate, in MB (the matrices have no common factor, so no
// copy):
//   order    1000  2000  3000  5000  10000  20000
//   peak       56   173   256   689   2606  10208
//   estimate  130   230   398   936   3456  13536
std::uint64_t memory_needed(std::int32_t order) {
    if (order <= MAX_ORDER) return 0;  // fixed storage: nothing beyond what the process holds
    const double n = order;
    const double lifting = LIFTING_BYTES * n * n + DIGIT_BYTES * n * lifting_steps(n);
    const double arrays = std::max({BOUND_BYTES * n * n, INVERSE_BYTES * n * n, lifting});
    return static_cast<std::uint64_t>(BASE_BYTES + MARGIN * arrays);
}

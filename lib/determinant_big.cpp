#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "determinant.hpp"
#include "big/big.hpp"
#include "finite_field/finite_field.hpp"
#include "parallel/parallel.hpp"
#include "structure/structure.hpp"

namespace {

// Which method takes big entries, from their times on one thread against
// each other (random entries of b bits, seconds):
// - Bareiss up to order 8: there the two are about even (64 bits 6.4 us
//   against 6.2 us for the primes, 1024 bits 237 against 253 us, 4096 bits
//   2.2 against 3.3 ms); order 9, 10 against 7.7 us, 1024 bits 414 against
//   316 us; order 12, 30 against 13 us;
// - the primes alone up to order 40, and where the entries are long beside
//   the order: b >= 20 n while the primes take the small orders' kernel, b >=
//   30 n beyond. Order 40, 64 bits: 0.59 ms against 0.62 ms for the lifting
//   first; 1024 bits, 15 ms against 34 ms. Order 50: 64 bits, 1.2 ms against
//   1.0 ms; 1024 bits, 31 ms against 55 ms. Order 64: 1024 bits, 94 ms
//   against 84 ms; 4096 bits, 0.90 s against 0.95 s;
// - else a divisor from the lifting and the rest from primes.
constexpr std::int32_t BAREISS_BIG_MAX_ORDER = 8;
// Up to order 64, Bareiss again while its entries stay within half again
// the input's length (at least 32 bits more): a product of unit triangular
// factors (its Schur complements such products again, about as long), a
// small determinant under big entries (the leading minors hold its
// factors). A random matrix doubles them in the first row computed, before
// any copy. Unimodular, 1024 bits, orders 25 to 64: 0.5 to 7 ms against 4 to
// 89 ms by the primes; det = p q r (80 bits) under 256 bits, order 40: 0.9
// ms against 3.0 ms.
constexpr std::int32_t BAREISS_WHILE_SHORT_MAX_ORDER = 64;
constexpr std::size_t BAREISS_GROWTH_LEAST_BITS = 32;

std::optional<mpz_class> bareiss_while_short(BigEntries a, std::int32_t n, std::size_t bits) {
    if (n > BAREISS_WHILE_SHORT_MAX_ORDER) return std::nullopt;
    return det_bareiss_big_within(a, n, bits + std::max(bits / 2, BAREISS_GROWTH_LEAST_BITS));
}
constexpr std::int32_t PRIMES_ALONE_MAX_ORDER = 40;
constexpr double PRIMES_ALONE_FROM_BITS_PER_ORDER_IN_DOUBLES = 20;
constexpr double PRIMES_ALONE_FROM_BITS_PER_ORDER = 30;

bool primes_alone(std::int32_t n, std::size_t bits) {
    const double bits_per_order = static_cast<double>(bits) / n;
    return n <= PRIMES_ALONE_MAX_ORDER || bits_per_order >= PRIMES_ALONE_FROM_BITS_PER_ORDER ||
           (n <= PRIMES_IN_DOUBLES_MAX_ORDER && bits_per_order >= PRIMES_ALONE_FROM_BITS_PER_ORDER_IN_DOUBLES);
}

// The small orders' kernel in doubles needs no backend, and the BLAS is not
// opened for it.
static_assert(PRIMES_IN_DOUBLES_MAX_ORDER <= PLAIN_UP_TO_ORDER);

// Below this bound times n^3 (some 0.8 ms of primes on one thread) the
// primes run on the calling thread: starting threads, and reading the
// process's processor limits (some 60 us), would cost more than they share.
constexpr double ONE_THREAD_WORK = 1e8;


}  // namespace

// Entries that fit 32 bits go to the 32-bit methods whole: nothing of their
// speed is lost; so do those that fit once the rows' and columns' common
// factors are out (an O(n) search on a random matrix, whose gcds are 1 after
// two or three entries). Before that search, what it would only slow down:
// a dense matrix of Bareiss's orders (order 4, 64 bits: 1.6 us a
// determinant, 0.6 us of it the gcds), a block-triangular form, whose blocks
// come back here (a scaled permutation of order 9: 1.5 us, against 4 us
// through the gcds), and
// Bareiss while its entries stay short (a small determinant under 1024-bit
// entries at order 12: 86 us with the gcds first, 61 us of it Bareiss's).
// Beyond, by order.
mpz_class determinant(std::span<const mpz_class> entries, std::int32_t n, const ProgressReport& progress) {
    if (n <= 0) return 1;
    const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const BigEntries a = entries.first(count);
    if (fits_32_bits(a)) {
        EntryStorage small(count);
        for (std::size_t i = 0; i < count; ++i) small[i] = static_cast<std::int32_t>(a[i].get_si());
        return determinant(std::span<const std::int32_t>(small), n, progress);
    }
    const auto zero = [](const mpz_class& x) { return sgn(x) == 0; };
    const bool dense_of_bareiss_order = n <= BAREISS_BIG_MAX_ORDER && std::none_of(a.begin(), a.end(), zero);
    const auto of_bareiss_order = [&] {
        return n <= COFACTOR_BIG_MAX_ORDER ? det_cofactor_big(a, n) : det_bareiss_big(a, n);
    };
    mpz_class det;
    const std::size_t bits = largest_entry_bits(a);  // one pass over the entries for the choices below
    if (dense_of_bareiss_order)
        det = of_bareiss_order();
    else if (const std::optional<BigBlocks> form = block_triangular_form_big(a, n))
        det = product_of_blocks(form->sign, form->blocks, progress,
                                [](const std::vector<mpz_class>& block, std::int32_t order, const ProgressReport& part) {
                                    return determinant(std::span<const mpz_class>(block), order, part);
                                });
    else if (const std::optional<mpz_class> found = bareiss_while_short(a, n, bits))
        det = *found;
    else if (const std::optional<ScaledBig> scaled = factor_out_gcds_big(a, n))
        det = scaled->factor == 0 ? mpz_class(0)  // a zero row or column
                                  : scaled->factor * determinant(BigEntries(scaled->reduced), n, progress);
    else if (n <= BAREISS_BIG_MAX_ORDER)
        det = of_bareiss_order();
    else if (primes_alone(n, bits)) {
        const double bound = log2_hadamard_bound(a, n);
        const double work = bound * n * n * n;
        det = det_multimodular_big(a, n, bound, fastest_backend_at_order(n), work < ONE_THREAD_WORK ? 1 : worker_count(),
                                   progress);
    } else
        det = det_divisor_then_primes_big(a, n, fastest_backend_at_order(n), worker_count(), progress);
    if (progress) progress(1);
    return det;
}

// Row i times the lcm L_i of its denominators is an integer row, and det
// scales by each L_i: det = det(integer rows) / prod L_i.
mpq_class determinant(std::span<const mpq_class> entries, std::int32_t n, const ProgressReport& progress) {
    if (n <= 0) return 1;
    const auto order = static_cast<std::size_t>(n);
    std::vector<mpz_class> rows(order * order);
    mpz_class scale = 1;
    for (std::size_t i = 0; i < order; ++i) {
        mpz_class lcm = 1;
        for (std::size_t j = 0; j < order; ++j)
            mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), entries[i * order + j].get_den_mpz_t());
        for (std::size_t j = 0; j < order; ++j) {
            const mpq_class& e = entries[i * order + j];
            mpz_divexact(rows[i * order + j].get_mpz_t(), lcm.get_mpz_t(), e.get_den_mpz_t());
            rows[i * order + j] *= e.get_num();
        }
        scale *= lcm;
    }
    mpq_class det(determinant(std::span<const mpz_class>(rows), n, progress), scale);
    det.canonicalize();
    return det;
}

// At 32 bits the 32-bit method's figure, and the entries as GMP integers
// beside it (one limb each, 40 bytes with the allocator's header).
std::uint64_t memory_needed(std::int32_t n, std::uint64_t largest_entry_bits) {
    const auto entries = static_cast<std::uint64_t>(std::max(n, 0)) * static_cast<std::uint64_t>(std::max(n, 0));
    if (largest_entry_bits <= 32) return memory_needed(n) + 40 * entries;
    return memory_needed_big(n, largest_entry_bits);
}

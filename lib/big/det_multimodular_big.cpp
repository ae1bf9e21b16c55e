#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "big/big.hpp"
#include "parallel/parallel.hpp"

namespace {

// The primes reduced at once: the entries are read once per batch, and the
// batch's residues, 4 n^2 bytes a prime, take at most 64 MB.
std::size_t batch_size(std::int32_t n) {
    const double per_prime = 4.0 * static_cast<double>(n) * static_cast<double>(n);
    return static_cast<std::size_t>(std::clamp(64e6 / per_prime, 1.0, 64.0));
}

// The small orders' kernel's primes lie above 2^20, some 3.7 million of
// them: beyond 10^7 bits of bound the backend's take over.
constexpr double FRACTION_FREE_MAX_BOUND = 1e7;

// The backend's det_mod, each batch of primes reducing the entries once.
void dets_by_batches(BigEntries a, std::int32_t n, std::span<const std::uint32_t> primes, Backend backend,
                     std::size_t workers, const std::function<void(std::size_t, std::uint64_t)>& found) {
    const std::size_t batch_primes = batch_size(n);
    set_backend_threads(backend, 1);
    for (std::size_t first = 0; first < primes.size(); first += batch_primes) {
        const std::size_t count = std::min(batch_primes, primes.size() - first);
        const std::span<const std::uint32_t> batch(primes.data() + first, count);
        std::vector<std::vector<std::int32_t>> reduced;
        residues_mod(a, batch, reduced, workers);
        run_in_parallel(count, workers,
                        [&](std::size_t k) { found(first + k, det_mod(backend, reduced[k], n, batch[k])); });
    }
}

// The fraction-free kernel on 4 primes a task, in the lanes of a vector,
// their residues taken from the pieces by the task itself; a last task of
// fewer primes fills its lanes with its first.
void dets_in_doubles(BigEntries a, std::int32_t n, std::span<const std::uint32_t> primes, std::size_t workers,
                     const std::function<void(std::size_t, std::uint64_t)>& found) {
    const BigPieces pieces = pieces_of(a);
    run_in_parallel((primes.size() + 3) / 4, workers, [&](std::size_t task) {
        const std::span<const std::uint32_t> given =
            primes.subspan(4 * task, std::min<std::size_t>(4, primes.size() - 4 * task));
        std::uint32_t four[4], dets[4];
        for (std::size_t k = 0; k < 4; ++k) four[k] = given[k < given.size() ? k : 0];
        std::vector<double> residues(4 * pieces.stride);
        residues_in_doubles(pieces, four, residues.data(), ResidueLayout::in_lanes);
        if (!det_mod_fraction_free_4(residues.data(), n, four, dets)) {
            residues_in_doubles(pieces, four, residues.data());
            for (std::size_t k = 0; k < given.size(); ++k)
                dets[k] = det_mod_fraction_free(&residues[k * pieces.stride], n, four[k]);
        }
        for (std::size_t k = 0; k < given.size(); ++k) found(4 * task + k, dets[k]);
    });
}

}  // namespace

mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    return det_multimodular_big(a, n, log2_bound, 1, {}, backend, workers, progress);
}

// |det a / d| <= 2^bound, so residues modulo primes whose product M
// exceeds 2^(bound + 1) fix it in (-M/2, M/2) (residues_needed).
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                               std::span<const Residue> known, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    const bool in_doubles = n <= PRIMES_IN_DOUBLES_MAX_ORDER && log2_quotient_bound < FRACTION_FREE_MAX_BOUND &&
                            (largest_entry_bits(a) + 15) / 16 <= MAX_PIECES_IN_DOUBLES;
    const std::uint64_t limit = in_doubles ? FRACTION_FREE_PRIME_LIMIT
                                           : std::min<std::uint64_t>(det_prime_limit(backend), std::uint64_t{1} << 31);
    ResiduesNeeded needed = residues_needed(divisor, log2_quotient_bound, known, limit);
    std::vector<Residue>& residues = needed.residues;
    const std::size_t first_new = needed.first_new;
    std::vector<std::uint32_t> primes;
    for (std::size_t i = first_new; i < residues.size(); ++i)
        primes.push_back(static_cast<std::uint32_t>(residues[i].p));
    std::mutex reporting;
    std::size_t done = 0;
    const auto found = [&](std::size_t k, std::uint64_t det) {
        residues[first_new + k].det = det;
        if (!progress) return;
        const std::lock_guard lock(reporting);
        progress(static_cast<double>(++done) / static_cast<double>(primes.size()));
    };
    if (in_doubles)
        dets_in_doubles(a, n, primes, workers, found);
    else
        dets_by_batches(a, n, primes, backend, workers, found);
    return times_quotient(divisor, residues);
}

#include <algorithm>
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

}  // namespace

mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    return det_multimodular_big(a, n, log2_bound, 1, {}, backend, workers, progress);
}

// |det a / d| <= 2^bound, so residues modulo primes whose product M
// exceeds 2^(bound + 1) fix it in (-M/2, M/2) (residues_needed); each batch
// of primes reduces the entries once.
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                               std::span<const Residue> known, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    const std::uint64_t limit = std::min<std::uint64_t>(det_prime_limit(backend), std::uint64_t{1} << 31);
    ResiduesNeeded needed = residues_needed(divisor, log2_quotient_bound, known, limit);
    std::vector<Residue>& residues = needed.residues;
    const std::size_t first_new = needed.first_new;
    std::vector<std::uint32_t> primes;
    for (std::size_t i = first_new; i < residues.size(); ++i)
        primes.push_back(static_cast<std::uint32_t>(residues[i].p));
    set_backend_threads(backend, 1);
    std::mutex reporting;
    std::size_t done = 0;
    const std::size_t batch_primes = batch_size(n);
    for (std::size_t first = 0; first < primes.size(); first += batch_primes) {
        const std::size_t count = std::min(batch_primes, primes.size() - first);
        const std::span<const std::uint32_t> batch(primes.data() + first, count);
        std::vector<std::vector<std::int32_t>> reduced;
        residues_mod(a, batch, reduced);
        run_in_parallel(count, workers, [&](std::size_t k) {
            residues[first_new + first + k].det = det_mod(backend, reduced[k], n, batch[k]);
            if (!progress) return;
            const std::lock_guard lock(reporting);
            progress(static_cast<double>(++done) / static_cast<double>(primes.size()));
        });
    }
    return times_quotient(divisor, residues);
}

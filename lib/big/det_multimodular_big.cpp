#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "big/big.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "parallel/parallel.hpp"

namespace {

// log2 p, rounded down by more than std::log2's error.
double log2_below(std::uint64_t p) { return std::log2(static_cast<double>(p)) * (1 - 0x1p-40); }

// The primes reduced at once: the entries are read once per batch, and the
// batch's residues, 4 n^2 bytes a prime, take at most 64 MB.
std::size_t batch_size(std::int32_t n) {
    const double per_prime = 4.0 * static_cast<double>(n) * static_cast<double>(n);
    return static_cast<std::size_t>(std::clamp(64e6 / per_prime, 1.0, 64.0));
}

}  // namespace

// |det a| <= 2^log2_bound, so residues modulo primes whose product M
// exceeds 2^(log2_bound + 1) fix det a in (-M/2, M/2). Joined in the order
// of the primes, so the result does not depend on the threads.
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    const std::uint64_t limit = std::min<std::uint64_t>(det_prime_limit(backend), std::uint64_t{1} << 31);
    std::vector<std::uint32_t> primes;
    double bits = 0;
    for (std::uint64_t p = limit; bits <= log2_bound + 1;) {
        p = primes_below(p, 1).at(0);
        primes.push_back(static_cast<std::uint32_t>(p));
        bits += log2_below(p);
    }
    set_backend_threads(backend, 1);
    std::vector<std::uint32_t> dets(primes.size());
    std::mutex reporting;
    std::size_t done = 0;
    const std::size_t batch_primes = batch_size(n);
    for (std::size_t first = 0; first < primes.size(); first += batch_primes) {
        const std::size_t count = std::min(batch_primes, primes.size() - first);
        const std::span<const std::uint32_t> batch(primes.data() + first, count);
        std::vector<std::vector<std::int32_t>> residues;
        residues_mod(a, batch, residues);
        run_in_parallel(count, workers, [&](std::size_t k) {
            dets[first + k] = static_cast<std::uint32_t>(det_mod(backend, residues[k], n, batch[k]));
            if (!progress) return;
            const std::lock_guard lock(reporting);
            progress(static_cast<double>(++done) / static_cast<double>(primes.size()));
        });
    }
    CrtSum sum;
    for (std::size_t k = 0; k < primes.size(); ++k) crt_add(sum, dets[k], primes[k]);
    return crt_balanced(sum);
}

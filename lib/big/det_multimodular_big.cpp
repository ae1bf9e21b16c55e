#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "big/big.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"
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

mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_bound, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    return det_multimodular_big(a, n, log2_bound, 1, {}, backend, workers, progress);
}

// |det a / d| <= 2^bound, so residues modulo primes whose product M
// exceeds 2^(bound + 1) fix it in (-M/2, M/2). Joined in the order of the
// primes, so the result does not depend on the threads.
mpz_class det_multimodular_big(BigEntries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                               std::span<const Residue> known, Backend backend, std::size_t workers,
                               const ProgressReport& progress) {
    std::vector<Residue> residues;
    double bits = 0;
    for (const Residue& r : known) {
        if (remainder_u64(divisor, r.p) == 0) continue;
        residues.push_back(r);
        bits += log2_below(r.p);
    }
    const std::size_t first_new = residues.size();
    std::vector<std::uint32_t> primes;
    const std::uint64_t limit = std::min<std::uint64_t>(det_prime_limit(backend), std::uint64_t{1} << 31);
    for (std::uint64_t p = limit; bits <= log2_quotient_bound + 1;) {
        p = primes_below(p, 1).at(0);
        bool taken = remainder_u64(divisor, p) == 0;
        for (const Residue& r : known) taken = taken || r.p == p;
        if (taken) continue;
        primes.push_back(static_cast<std::uint32_t>(p));
        residues.push_back({p, 0});
        bits += log2_below(p);
    }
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
    CrtSum quotient;
    for (const Residue& r : residues)
        crt_add(quotient,
                static_cast<std::uint64_t>(uint128{r.det} * inverse_mod(remainder_u64(divisor, r.p), r.p) % r.p), r.p);
    return divisor * crt_balanced(quotient);
}

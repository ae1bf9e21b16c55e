#include <cmath>
#include <mutex>
#include <vector>

#include "large/large_algorithms.hpp"
#include "large/parallel.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"

namespace {

// Where determinants modulo primes come from: primes below 2^62, by
// elimination in machine words.
constexpr std::uint64_t PRIME_LIMIT = std::uint64_t{1} << 62;
constexpr double BITS_PER_PRIME = 61.999;  // every prime used lies above 2^61.999

std::uint64_t det_mod_prime(Entries a, std::int32_t n, std::uint64_t p) {
    return det_mod_word(a, n, montgomery_prime(p));
}

}  // namespace

// The quotient q = det / divisor lies in [-2^bound, 2^bound], so its residues
// modulo primes whose product exceeds 2^(bound + 1) fix it. Primes that
// divide the divisor say nothing of q and are passed over. The residues are
// joined in the order of the primes, so the result does not depend on how
// the work was shared among threads.
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound,
                                 const mpz_class& divisor, const ProgressReport& progress) {
    const mpz_class d = divisor == 0 ? mpz_class(1) : divisor;
    const auto needed = static_cast<std::size_t>(std::floor((log2_quotient_bound + 1) / BITS_PER_PRIME)) + 1;
    std::vector<std::uint64_t> primes;
    for (std::uint64_t limit = PRIME_LIMIT; primes.size() < needed;) {
        for (const std::uint64_t p : primes_below(limit, needed - primes.size())) {
            if (remainder_u64(d, p) != 0) primes.push_back(p);
            limit = p;
        }
    }

    std::vector<std::uint64_t> residues(needed);
    std::mutex reporting;
    std::size_t done = 0;
    run_in_parallel(needed, worker_count(), [&](std::size_t i) {
        residues[i] = det_mod_prime(a, n, primes[i]);
        if (!progress) return;
        const std::lock_guard lock(reporting);
        progress(static_cast<double>(++done) / static_cast<double>(needed));
    });

    CrtSum quotient;
    for (std::size_t i = 0; i < needed; ++i) {
        const std::uint64_t p = primes[i];
        const std::uint64_t q = static_cast<std::uint64_t>(
            uint128{residues[i]} * inverse_mod(remainder_u64(d, p), p) % p);
        crt_add(quotient, q, p);
    }
    return d * crt_balanced(quotient);
}

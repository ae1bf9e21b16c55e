#include <cmath>

#include "methods/methods.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"

namespace {

// log2 p, rounded down by more than std::log2's error.
double log2_below(std::uint64_t p) { return std::log2(static_cast<double>(p)) * (1 - 0x1p-40); }

}  // namespace

// Primes that divide d say nothing of q and are passed over; the known
// ones first, for nothing.
ResiduesNeeded residues_needed(const mpz_class& d, double log2_quotient_bound, std::span<const Residue> known,
                               std::uint64_t prime_limit) {
    ResiduesNeeded needed;
    std::vector<Residue>& residues = needed.residues;
    double bits = 0;
    for (const Residue& r : known) {
        if (remainder_u64(d, r.p) == 0) continue;
        residues.push_back(r);
        bits += log2_below(r.p);
    }
    needed.first_new = residues.size();
    const std::span<const std::uint32_t> sieved =
        prime_limit == SIEVED_PRIMES_LIMIT ? sieved_primes() : std::span<const std::uint32_t>{};
    std::size_t next_sieved = 0;
    for (std::uint64_t candidate = prime_limit; bits <= log2_quotient_bound + 1;) {
        candidate = next_sieved < sieved.size() ? sieved[next_sieved++] : primes_below(candidate, 1).at(0);
        bool taken = remainder_u64(d, candidate) == 0;
        for (const Residue& r : known) taken = taken || r.p == candidate;
        if (taken) continue;
        residues.push_back({candidate, 0});
        bits += log2_below(candidate);
    }
    return needed;
}

// q from its residues, joined in the order of the primes, so that the
// result does not depend on how the work was shared among threads.
mpz_class times_quotient(const mpz_class& d, std::span<const Residue> residues) {
    CrtSum quotient;
    for (const Residue& r : residues)
        crt_add(quotient, static_cast<std::uint64_t>(uint128{r.det} * inverse_mod(remainder_u64(d, r.p), r.p) % r.p),
                r.p);
    return d * crt_balanced(quotient);
}

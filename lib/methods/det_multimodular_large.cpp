#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "finite_field/finite_field.hpp"
#include "methods/methods.hpp"
#include "parallel/parallel.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"
#include "modular/wide_int.hpp"

namespace {

// What the primes side by side may take for their working copies: at most
// this, and at most half the memory the machine still has, so that they never
// take more than the one copy that memory_needed counts where memory is short.
constexpr double WORKING_MEMORY_BYTES = 2.0 * (1u << 30);

// log2 p, rounded down by more than std::log2's error.
double log2_below(std::uint64_t p) { return std::log2(static_cast<double>(p)) * (1 - 0x1p-40); }

// The residues that the quotient q = det / d, in [-2^bound, 2^bound], needs:
// the known ones whose prime does not divide d, then further primes, none
// dividing d nor known, until their product exceeds 2^(bound + 1), the sign
// bit. Primes that divide d say nothing of q and are passed over. The
// further ones, from `first_new` on, are still to be computed.
struct ResiduesNeeded {
    std::vector<Residue> residues;
    std::size_t first_new = 0;
};

ResiduesNeeded residues_needed(const mpz_class& d, double log2_quotient_bound, std::span<const Residue> known,
                               Backend backend) {
    ResiduesNeeded needed;
    std::vector<Residue>& residues = needed.residues;
    double bits = 0;
    for (const Residue& r : known) {
        if (remainder_u64(d, r.p) == 0) continue;
        residues.push_back(r);
        bits += log2_below(r.p);
    }
    needed.first_new = residues.size();
    for (std::uint64_t candidate = det_prime_limit(backend); bits <= log2_quotient_bound + 1;) {
        candidate = primes_below(candidate, 1).at(0);
        bool taken = remainder_u64(d, candidate) == 0;
        for (const Residue& r : known) taken = taken || r.p == candidate;
        if (taken) continue;
        residues.push_back({candidate, 0});
        bits += log2_below(candidate);
    }
    return needed;
}

// det a mod each prime of `to_compute`. The cores go to primes side by
// side first, as many as their working copies (n^2 words each) fit in the
// memory budget; what is left over, to each prime. Each prime takes a
// working copy from those that earlier primes left, so that at most
// side_by_side exist and each is touched fresh once.
void compute_residues(Entries a, std::int32_t n, std::span<Residue> to_compute, Backend backend, std::size_t workers,
                      const ProgressReport& progress) {
    const double copy_bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
    const std::optional<std::uint64_t> available = memory_available();
    const double budget =
        available ? std::min(WORKING_MEMORY_BYTES, 0.5 * static_cast<double>(*available)) : WORKING_MEMORY_BYTES;
    const auto fitting = static_cast<std::size_t>(std::max(1.0, budget / copy_bytes));
    const std::size_t side_by_side = std::max<std::size_t>(1, std::min({workers, to_compute.size(), fitting}));
    set_backend_threads(backend, static_cast<int>(threads_for_one_matrix(n, workers / side_by_side)));
    std::mutex reporting, copies;
    std::vector<LargeVector<double>> spare;
    std::size_t done = 0;
    run_in_parallel(to_compute.size(), side_by_side, [&](std::size_t i) {
        LargeVector<double> work;
        {
            const std::lock_guard lock(copies);
            if (!spare.empty()) {
                work = std::move(spare.back());
                spare.pop_back();
            }
        }
        to_compute[i].det = det_mod(backend, a, n, to_compute[i].p, work);
        {
            const std::lock_guard lock(copies);
            spare.push_back(std::move(work));
        }
        if (!progress) return;
        const std::lock_guard lock(reporting);
        progress(static_cast<double>(++done) / static_cast<double>(to_compute.size()));
    });
}

}  // namespace

// q from its residues, joined in the order of the primes, so that the
// result does not depend on how the work was shared among threads.
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                                 std::span<const Residue> known, Backend backend, std::size_t workers,
                                 const ProgressReport& progress) {
    const mpz_class d = divisor == 0 ? mpz_class(1) : divisor;
    ResiduesNeeded needed = residues_needed(d, log2_quotient_bound, known, backend);
    compute_residues(a, n, std::span(needed.residues).subspan(needed.first_new), backend, workers, progress);
    CrtSum quotient;
    for (const Residue& r : needed.residues)
        crt_add(quotient, static_cast<std::uint64_t>(uint128{r.det} * inverse_mod(remainder_u64(d, r.p), r.p) % r.p),
                r.p);
    return d * crt_balanced(quotient);
}

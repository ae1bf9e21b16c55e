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

}  // namespace

// The quotient q = det / divisor lies in [-2^bound, 2^bound], so its residues
// modulo primes whose product exceeds 2^(bound + 1) fix it. Primes that
// divide the divisor say nothing of q and are passed over. The residues are
// joined in the order of the primes, so the result does not depend on how
// the work was shared among threads.
mpz_class det_multimodular_large(Entries a, std::int32_t n, double log2_quotient_bound, const mpz_class& divisor,
                                 std::span<const Residue> known, Backend backend, std::size_t workers,
                                 const ProgressReport& progress) {
    const mpz_class d = divisor == 0 ? mpz_class(1) : divisor;
    std::vector<Residue> residues;
    double bits = 0;
    for (const Residue& r : known) {
        if (remainder_u64(d, r.p) == 0) continue;
        residues.push_back(r);
        bits += log2_below(r.p);
    }
    const std::size_t first_new = residues.size();
    for (std::uint64_t candidate = det_prime_limit(backend); bits <= log2_quotient_bound + 1;) {
        candidate = primes_below(candidate, 1).at(0);
        bool taken = remainder_u64(d, candidate) == 0;
        for (const Residue& r : known) taken = taken || r.p == candidate;
        if (taken) continue;
        residues.push_back({candidate, 0});
        bits += log2_below(candidate);
    }

    const std::size_t to_compute = residues.size() - first_new;
    // The cores go to primes side by side first, as many as their working
    // copies (n^2 words each) fit in the memory budget; what is left over, to
    // each prime.
    const double copy_bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
    const std::optional<std::uint64_t> available = memory_available();
    const double budget =
        available ? std::min(WORKING_MEMORY_BYTES, 0.5 * static_cast<double>(*available)) : WORKING_MEMORY_BYTES;
    const auto fitting = static_cast<std::size_t>(std::max(1.0, budget / copy_bytes));
    const std::size_t side_by_side = std::max<std::size_t>(1, std::min({workers, to_compute, fitting}));
    set_backend_threads(backend, static_cast<int>(threads_for_one_matrix(n, workers / side_by_side)));
    // Each prime takes a working copy from those that earlier primes left,
    // so that at most side_by_side exist and each is touched fresh once.
    std::mutex reporting, copies;
    std::vector<LargeVector<double>> spare;
    std::size_t done = 0;
    run_in_parallel(to_compute, side_by_side, [&](std::size_t i) {
        LargeVector<double> work;
        {
            const std::lock_guard lock(copies);
            if (!spare.empty()) {
                work = std::move(spare.back());
                spare.pop_back();
            }
        }
        Residue& r = residues[first_new + i];
        r.det = det_mod(backend, a, n, r.p, work);
        {
            const std::lock_guard lock(copies);
            spare.push_back(std::move(work));
        }
        if (!progress) return;
        const std::lock_guard lock(reporting);
        progress(static_cast<double>(++done) / static_cast<double>(to_compute));
    });

    CrtSum quotient;
    for (const Residue& r : residues)
        crt_add(quotient, static_cast<std::uint64_t>(uint128{r.det} * inverse_mod(remainder_u64(d, r.p), r.p) % r.p),
                r.p);
    return d * crt_balanced(quotient);
}

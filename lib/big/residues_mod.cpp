#include "big/big.hpp"

// One entry at a time, every prime: the entry's limbs are read once into
// the cache for all of them.
void residues_mod(BigEntries a, std::span<const std::uint32_t> primes, std::vector<std::vector<std::int32_t>>& residues) {
    residues.resize(primes.size());
    for (auto& r : residues) r.resize(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t k = 0; k < primes.size(); ++k) {
            const std::uint32_t p = primes[k];
            const auto r = static_cast<std::uint32_t>(mpz_fdiv_ui(a[i].get_mpz_t(), p));
            residues[k][i] = static_cast<std::int32_t>(r > p / 2 ? static_cast<std::int64_t>(r) - p : r);
        }
}

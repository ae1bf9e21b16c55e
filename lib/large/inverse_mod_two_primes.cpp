#include <cmath>

#include "large/large_algorithms.hpp"
#include "modular/crt.hpp"
#include "modular/primes.hpp"

// With C1 = a^-1 mod p1 and C2 = a^-1 mod p2, C = C1 + p1 ((C2 - C1) p1^-1
// mod p2) is congruent to both, so a C = I mod p1 and mod p2, hence mod p1
// p2, and lies in [0, p1 p2).
bool inverse_mod_two_primes(InverseMod invert, Entries a, std::int32_t n, std::uint64_t limit,
                            LiftingInverse& found) {
    auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
    while (root * root > limit) --root;
    const std::vector<std::uint64_t> primes = primes_below(root, 2);
    if (primes.size() < 2) return false;
    const auto p1 = static_cast<std::uint32_t>(primes[0]), p2 = static_cast<std::uint32_t>(primes[1]);
    std::vector<std::uint32_t> inverse2;
    std::uint32_t det1 = 0, det2 = 0;
    if (!invert(a, n, p1, found.inverse, det1) || !invert(a, n, p2, inverse2, det2)) return false;
    const std::uint64_t p1_inverse = inverse_mod(p1 % p2, p2);
    for (std::size_t i = 0; i < inverse2.size(); ++i) {
        const std::uint64_t step = (inverse2[i] + p2 - found.inverse[i] % p2) * p1_inverse % p2;
        found.inverse[i] = static_cast<std::uint32_t>(found.inverse[i] + std::uint64_t{p1} * step);
    }
    found.modulus = p1 * p2;
    found.residues = {{p1, det1}, {p2, det2}};
    return true;
}

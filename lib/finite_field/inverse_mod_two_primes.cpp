#include "finite_field/finite_field.hpp"
#include "modular/crt.hpp"

// With C1 = a^-1 mod p1 and C2 = a^-1 mod p2, C = C1 + p1 ((C2 - C1) p1^-1
// mod p2) is congruent to both, so a C = I mod p1 and mod p2, hence mod p1
// p2, and lies in [0, p1 p2).
bool inverse_mod_two_primes(Backend backend, Entries a, std::int32_t n, std::uint32_t p1, std::uint32_t p2,
                            InverseModTwoPrimes& found) {
    found.p1 = p1;
    found.p2 = p2;
    std::vector<std::uint32_t> inverse2;
    if (!inverse_mod(backend, a, n, p1, found.inverse, found.det1) ||
        !inverse_mod(backend, a, n, p2, inverse2, found.det2))
        return false;
    const std::uint64_t p1_inverse = inverse_mod(p1 % p2, p2);
    for (std::size_t i = 0; i < inverse2.size(); ++i) {
        const std::uint64_t step = (inverse2[i] + p2 - found.inverse[i] % p2) * p1_inverse % p2;
        found.inverse[i] = static_cast<std::uint32_t>(found.inverse[i] + std::uint64_t{p1} * step);
    }
    return true;
}

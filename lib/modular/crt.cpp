#include "modular/crt.hpp"

#include <tuple>
#include <utility>

#include "modular/wide_int.hpp"

std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p) {
    // Extended Euclid on (a, p); the coefficient of a is kept as a signed value.
    std::int64_t x0 = 1, x1 = 0;
    std::uint64_t r0 = a % p, r1 = p;
    while (r1 != 0) {
        const std::uint64_t q = r0 / r1;
        std::tie(r0, r1) = std::pair{r1, r0 - q * r1};
        std::tie(x0, x1) = std::pair{x1, x0 - static_cast<std::int64_t>(q) * x1};
    }
    return x0 < 0 ? static_cast<std::uint64_t>(x0 + static_cast<std::int64_t>(p)) : static_cast<std::uint64_t>(x0);
}

void crt_add(CrtSum& sum, std::uint64_t residue, std::uint64_t p) {
    const std::uint64_t known = remainder_u64(sum.value, p);
    const std::uint64_t difference = residue >= known ? residue - known : residue + p - known;
    const std::uint64_t inverse = inverse_mod(remainder_u64(sum.modulus, p), p);
    add_product_u64(sum.value, sum.modulus, static_cast<std::uint64_t>(uint128{difference} * inverse % p));
    multiply_u64(sum.modulus, p);
}

mpz_class crt_balanced(const CrtSum& sum) {
    const mpz_class half = sum.modulus >> 1;
    return sum.value > half ? mpz_class(sum.value - sum.modulus) : sum.value;
}

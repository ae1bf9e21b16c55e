#include <algorithm>

#include "big/big.hpp"

bool fits_32_bits(BigEntries a) {
    return std::all_of(a.begin(), a.end(), [](const mpz_class& e) {
        return mpz_cmp_si(e.get_mpz_t(), INT32_MIN) >= 0 && mpz_cmp_si(e.get_mpz_t(), INT32_MAX) <= 0;
    });
}

std::size_t largest_entry_bits(BigEntries a) {
    std::size_t bits = 0;
    for (const mpz_class& e : a)
        if (sgn(e) != 0) bits = std::max(bits, mpz_sizeinbase(e.get_mpz_t(), 2));
    return bits;
}

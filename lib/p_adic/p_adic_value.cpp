#include "p_adic/lifting.hpp"
#include "modular/wide_int.hpp"

std::vector<mpz_class> powers_of_p(std::uint32_t p, std::size_t count) {
    std::vector<mpz_class> powers{mpz_class(static_cast<unsigned long>(p))};
    for (std::size_t width = 2; width < count; width *= 2) powers.push_back(powers.back() * powers.back());
    return powers;
}

// Level by level: each value stands for `width` consecutive digits, and two
// neighbours join as low + high * p^width. The first level is done in int64:
// |d_0 + d_1 p| < p^2 / 2 < 2^61.
mpz_class p_adic_value(std::span<const std::int32_t> digits, std::size_t stride, std::size_t count,
                       std::uint32_t p, const std::vector<mpz_class>& powers) {
    if (count == 0) return 0;
    std::vector<mpz_class> values((count + 1) / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int64_t v = digits[2 * i * stride];
        if (2 * i + 1 < count) v += std::int64_t{digits[(2 * i + 1) * stride]} * p;
        assign_int128(values[i].get_mpz_t(), v);
    }
    for (std::size_t level = 1; values.size() > 1; ++level) {
        const mpz_class& power = powers[level];  // p^(2^level)
        const std::size_t joined = (values.size() + 1) / 2;
        for (std::size_t i = 0; i < joined; ++i) {
            if (2 * i + 1 < values.size()) {
                mpz_addmul(values[2 * i].get_mpz_t(), values[2 * i + 1].get_mpz_t(), power.get_mpz_t());
            }
            if (i != 2 * i) mpz_swap(values[i].get_mpz_t(), values[2 * i].get_mpz_t());
        }
        values.resize(joined);
    }
    return values[0];
}

#include "numbers.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

// GMP reads a leading minus but not a plus.
mpz_class signed_digits(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return mpz_class(std::string(text), 10);
}

}  // namespace

mpz_class integer_from(std::string_view text) { return signed_digits(text); }

mpq_class fraction_from(std::string_view text) {
    const std::size_t slash = text.find('/');
    mpq_class value(signed_digits(text.substr(0, slash)), signed_digits(text.substr(slash + 1)));
    value.canonicalize();
    return value;
}

mpz_class integer_of(std::int64_t v) {
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    mpz_class z;
    mpz_import(z.get_mpz_t(), 1, -1, sizeof magnitude, 0, 0, &magnitude);
    return v < 0 ? mpz_class(-z) : z;
}

// Up to 18 digits, |digits| < 10^18 < 2^63: read in a word, with no string
// for GMP to read. Two million decimals of two places: 0.15 s against 0.24 s
// through GMP's reading.
constexpr std::size_t DECIMAL_DIGITS_IN_A_WORD = 18;

std::optional<DecimalDigits> decimal_digits(std::string_view text) {
    const std::size_t sign = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    if (text.size() - sign - 1 > DECIMAL_DIGITS_IN_A_WORD) return std::nullopt;
    const std::size_t separator = text.find_first_of(".,");
    std::int64_t digits = 0;
    for (std::size_t i = sign; i < text.size(); ++i)
        if (i != separator) digits = digits * 10 + (text[i] - '0');
    auto places = static_cast<std::uint32_t>(text.size() - separator - 1);
    for (; places > 0 && digits % 10 == 0; --places) digits /= 10;
    return DecimalDigits{text.starts_with('-') ? -digits : digits, places};
}

// p.d1...dk = (p d1...dk) / 10^k, the sign of p for the whole.
mpq_class decimal_from(std::string_view text) {
    const std::size_t separator = text.find_first_of(".,");
    if (const auto word = decimal_digits(text)) {
        mpz_class power;
        mpz_ui_pow_ui(power.get_mpz_t(), 10, word->places);
        mpq_class value(integer_of(word->digits), power);
        value.canonicalize();
        return value;
    }
    const std::string_view decimals = text.substr(separator + 1);
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, decimals.size());
    mpq_class value(signed_digits(std::string(text.substr(0, separator)) + std::string(decimals)), power);
    value.canonicalize();
    return value;
}

// p/q with q = 2^a 5^b (reduced) has exactly d = max(a, b) decimals, the
// last of them not 0: were p 10^d / q a multiple of 10, q would divide
// 10^(d-1), and one of a, b would be below d.
std::string written(const mpq_class& value, Notation notation) {
    const mpz_class& q = value.get_den();
    if (q == 1) return value.get_num().get_str();
    if (notation == Notation::integer || notation == Notation::fraction) return value.get_str();
    mpz_class odd;
    const auto twos = mpz_scan1(q.get_mpz_t(), 0);
    const auto fives = mpz_remove(odd.get_mpz_t(), q.get_mpz_t(), mpz_class(5).get_mpz_t());
    const auto decimals = std::max<std::size_t>(twos, fives);
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, decimals);
    mpz_class scaled = abs(value.get_num()) * power;
    mpz_divexact(scaled.get_mpz_t(), scaled.get_mpz_t(), q.get_mpz_t());
    std::string digits = scaled.get_str();
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, notation == Notation::decimal_comma ? ',' : '.');
    return (value < 0 ? "-" : "") + digits;
}

// The numbers a matrix is written in: a token's text read as an integer, a
// fraction or a decimal, and a determinant written back in the notation of
// the entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gmpxx.h>

// An optional sign, then digits ("+7", "-0012"): any number of them.
mpz_class integer_from(std::string_view text);

// An integer, '/', digits not all zero ("-3/4", "2/4"): the fraction reduced.
mpq_class fraction_from(std::string_view text);

// An integer, a point or a comma, digits ("0,5", "-1.25"): the exact value, reduced.
mpq_class decimal_from(std::string_view text);

// The same, where it has at most 18 digits, as its digits and the count of
// those after the separator, trailing zeros dropped ("-1,250": -125 and 2).
struct DecimalDigits {
    std::int64_t digits = 0;
    std::uint32_t places = 0;
};
std::optional<DecimalDigits> decimal_digits(std::string_view text);

// v as a GMP integer, where long may have 32 bits (Windows).
mpz_class integer_of(std::int64_t v);

// How a determinant is written: as the entries were. In this order, each
// one wins over those before it: the notation of a matrix is the greatest
// that its entries used.
enum class Notation {
    integer,        // integers only
    decimal_point,  // decimals and integers: the exact decimal, no trailing zeros, or the integer
    decimal_comma,  // the same with a comma, where any entry used one
    fraction,       // a fraction among the entries: p/q, q > 1, or the integer
};

// `value` in the notation; a decimal only where value's denominator divides
// a power of ten, as it does for a determinant of decimals and integers.
std::string written(const mpq_class& value, Notation notation);

#include "matrix_entries.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace {

// fits_sint_p: within an int, 32 bits on every platform the program builds for.
bool fits_32_bits(const mpz_class& v) { return v.fits_sint_p() != 0; }

// Room for one more row: doubles in whole rows up to the whole matrix, so
// that memory follows the rows read, not the order announced.
void make_room_for_row(EntryStorage& entries, std::int32_t n) {
    const std::size_t needed = entries.size() + static_cast<std::size_t>(n);
    if (entries.capacity() >= needed) return;
    const std::size_t whole = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    entries.reserve(std::min(whole, std::max(needed, 2 * entries.capacity())));
}

mpz_class power_of_ten(std::uint64_t exponent) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, exponent);
    return power;
}

// The scaling of the row that holds entry i.
std::uint32_t places_of(const MatrixEntries& m, std::size_t i) {
    const std::size_t row = i / static_cast<std::size_t>(m.n);
    return row < m.places.size() ? m.places[row] : 0;
}

// Entry i as a fraction: what it holds over its row's scaling.
mpq_class fraction_at(const MatrixEntries& m, std::size_t i, mpz_class value) {
    const std::uint32_t places = places_of(m, i);
    if (places == 0) return mpq_class(value);
    mpq_class q(std::move(value), power_of_ten(places));
    q.canonicalize();
    return q;
}

// The first `count` entries held as `width`, wider than they are; as
// fractions, each row's scaling divided out.
void widen(MatrixEntries& m, Width width, std::size_t count) {
    if (m.width == Width::small && width == Width::integers) {
        m.integers.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.integers.emplace_back(m.small[i]);
    } else if (m.width == Width::small) {
        m.fractions.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.fractions.push_back(fraction_at(m, i, m.small[i]));
    } else {
        m.fractions.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.fractions.push_back(fraction_at(m, i, std::move(m.integers[i])));
        std::vector<mpz_class>().swap(m.integers);
    }
    if (m.width == Width::small) EntryStorage().swap(m.small);
    if (width == Width::fractions) std::vector<std::uint32_t>().swap(m.places);
    m.width = width;
}

Width width_of(const Entry& entry) {
    return std::holds_alternative<DecimalDigits>(entry) ? Width::small : static_cast<Width>(entry.index());
}

// The scaling of the row begun, made room for.
std::uint32_t& row_places(MatrixEntries& m) {
    const std::size_t row = m.row_start / static_cast<std::size_t>(m.n);
    if (m.places.size() <= row) m.places.resize(row + 1, 0);
    return m.places[row];
}

// value * 10^exponent where it fits 32 bits: |value| < 2^63 and 10^9 < 2^31,
// so the product of a 32-bit value and a power up to 10^9 stays in an int64.
std::optional<std::int32_t> scaled_32_bits(std::int64_t value, std::uint32_t exponent) {
    if (exponent > 9 || value > INT32_MAX || value < INT32_MIN) return value == 0 ? std::optional(0) : std::nullopt;
    std::int64_t power = 1;
    for (std::uint32_t e = 0; e < exponent; ++e) power *= 10;
    const std::int64_t scaled = value * power;
    if (scaled > INT32_MAX || scaled < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(scaled);
}

// Puts value * 10^exponent at `at`, widening to integers where it needs.
void put_scaled(MatrixEntries& m, std::size_t at, mpz_class value, std::uint32_t exponent) {
    if (exponent > 0) value *= power_of_ten(exponent);
    if (m.width == Width::small && fits_32_bits(value)) {
        m.small[at] = static_cast<std::int32_t>(value.get_si());
        return;
    }
    if (m.width == Width::small) widen(m, Width::integers, at);
    m.integers.push_back(std::move(value));
}

// The entries of the row begun, before `at`, multiplied by 10^exponent.
void rescale_row(MatrixEntries& m, std::size_t at, std::uint32_t exponent) {
    if (m.width == Width::small) {
        const bool fits = std::all_of(m.small.begin() + static_cast<std::ptrdiff_t>(m.row_start),
                                      m.small.begin() + static_cast<std::ptrdiff_t>(at),
                                      [&](std::int32_t v) { return scaled_32_bits(v, exponent).has_value(); });
        if (fits) {
            for (std::size_t i = m.row_start; i < at; ++i) m.small[i] = *scaled_32_bits(m.small[i], exponent);
            return;
        }
        widen(m, Width::integers, at);
    }
    const mpz_class power = power_of_ten(exponent);
    for (std::size_t i = m.row_start; i < at; ++i) m.integers[i] *= power;
}

// A decimal digits / 10^k in a row held times 10^K: the row scaled up to
// 10^k first where k > K, then digits 10^(K - k).
void put_decimal(MatrixEntries& m, std::size_t at, const DecimalDigits& d) {
    if (m.width == Width::fractions) {
        mpq_class q(integer_of(d.digits), power_of_ten(d.places));
        q.canonicalize();
        m.fractions.push_back(std::move(q));
        return;
    }
    std::uint32_t places = row_places(m);
    if (d.places > places) {
        rescale_row(m, at, d.places - places);
        places = row_places(m) = d.places;
    }
    if (const auto small = scaled_32_bits(d.digits, places - d.places); small && m.width == Width::small) {
        m.small[at] = *small;  // most decimals: no GMP integer made
        return;
    }
    put_scaled(m, at, integer_of(d.digits), places - d.places);
}

}  // namespace

mpz_class scaling_of_rows(const MatrixEntries& m) {
    std::uint64_t places = 0;
    for (const std::uint32_t p : m.places) places += p;
    return power_of_ten(places);
}

void start_row(MatrixEntries& m, std::size_t row_start, std::int32_t n) {
    m.row_start = row_start;
    m.n = n;
    if (m.places.size() > row_start / static_cast<std::size_t>(n)) m.places.resize(row_start / static_cast<std::size_t>(n));
    if (m.width == Width::small) {
        m.small.resize(row_start);
        make_room_for_row(m.small, n);
        m.small.resize(row_start + static_cast<std::size_t>(n));
    } else if (m.width == Width::integers) {
        m.integers.resize(row_start);
    } else {
        m.fractions.resize(row_start);
    }
}

std::size_t read_plain_entries(TokenInput& in, MatrixEntries& m, std::size_t at, std::size_t wanted) {
    const bool scaled = m.width != Width::fractions && places_of(m, m.row_start) > 0;
    if (m.width == Width::small && !scaled) return read_plain_integers(in, std::span(m.small.data() + at, wanted));
    std::int32_t values[256];
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t got = read_plain_integers(in, std::span(values, std::min(wanted - done, std::size(values))));
        for (std::size_t k = 0; k < got; ++k) {
            const auto small = scaled ? scaled_32_bits(values[k], places_of(m, m.row_start)) : std::nullopt;
            if (small && m.width == Width::small)
                m.small[at + done + k] = *small;
            else if (scaled)
                put_scaled(m, at + done + k, values[k], places_of(m, m.row_start));
            else if (m.width == Width::integers)
                m.integers.emplace_back(values[k]);
            else
                m.fractions.emplace_back(values[k]);
        }
        done += got;
        if (got < std::size(values)) break;
    }
    return done;
}

void put(MatrixEntries& m, std::size_t at, Entry entry) {
    if (const DecimalDigits* d = std::get_if<DecimalDigits>(&entry)) return put_decimal(m, at, *d);
    const Width needed = width_of(entry);
    if (needed > m.width) widen(m, needed, at);
    if (const std::uint32_t places = places_of(m, at); places > 0 && m.width != Width::fractions) {
        return put_scaled(m, at, needed == Width::small ? mpz_class(std::get<std::int32_t>(entry))
                                                        : std::move(std::get<mpz_class>(entry)), places);
    }
    if (m.width == Width::small)
        m.small[at] = std::get<std::int32_t>(entry);
    else if (m.width == Width::integers)
        m.integers.push_back(needed == Width::small ? mpz_class(std::get<std::int32_t>(entry))
                                                    : std::move(std::get<mpz_class>(entry)));
    else if (needed == Width::fractions)
        m.fractions.push_back(std::move(std::get<mpq_class>(entry)));
    else
        m.fractions.emplace_back(needed == Width::small ? mpz_class(std::get<std::int32_t>(entry))
                                                        : std::get<mpz_class>(entry));
}

// Entry j of a row scaled by the lcm L of the row's denominators is
// p_j L / q_j, of at most bits(p_j) + bits(L) - bits(q_j) + 1 bits.
std::uint64_t largest_bits(const MatrixEntries& m, std::size_t from, std::size_t to) {
    if (m.width == Width::small) return 32;
    std::uint64_t most = 0;
    if (m.width == Width::integers) {
        for (std::size_t i = from; i < to; ++i)
            most = std::max<std::uint64_t>(most, mpz_sizeinbase(m.integers[i].get_mpz_t(), 2));
        return most;
    }
    mpz_class lcm = 1;
    for (std::size_t i = from; i < to; ++i) mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), m.fractions[i].get_den_mpz_t());
    const std::uint64_t lcm_bits = mpz_sizeinbase(lcm.get_mpz_t(), 2);
    for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t p = mpz_sizeinbase(m.fractions[i].get_num_mpz_t(), 2);
        const std::uint64_t q = mpz_sizeinbase(m.fractions[i].get_den_mpz_t(), 2);
        most = std::max(most, p + lcm_bits + 1 - q);
    }
    return most;
}

#include "matrix_entries.hpp"

#include <algorithm>
#include <span>

namespace {

// Room for one more row: doubles in whole rows up to the whole matrix, so
// that memory follows the rows read, not the order announced.
void make_room_for_row(EntryStorage& entries, std::int32_t n) {
    const std::size_t needed = entries.size() + static_cast<std::size_t>(n);
    if (entries.capacity() >= needed) return;
    const std::size_t whole = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    entries.reserve(std::min(whole, std::max(needed, 2 * entries.capacity())));
}

// The first `count` entries held as `width`, wider than they are.
void widen(MatrixEntries& m, Width width, std::size_t count) {
    if (m.width == Width::small && width == Width::integers) {
        m.integers.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.integers.emplace_back(m.small[i]);
    } else if (m.width == Width::small) {
        m.fractions.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.fractions.emplace_back(m.small[i]);
    } else {
        m.fractions.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) m.fractions.emplace_back(m.integers[i]);
        std::vector<mpz_class>().swap(m.integers);
    }
    if (m.width == Width::small) EntryStorage().swap(m.small);
    m.width = width;
}

Width width_of(const Entry& entry) { return static_cast<Width>(entry.index()); }

}  // namespace

void start_row(MatrixEntries& m, std::size_t row_start, std::int32_t n) {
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
    if (m.width == Width::small) return read_plain_integers(in, std::span(m.small.data() + at, wanted));
    std::int32_t values[256];
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t got = read_plain_integers(in, std::span(values, std::min(wanted - done, std::size(values))));
        for (std::size_t k = 0; k < got; ++k) {
            if (m.width == Width::integers)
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
    const Width needed = width_of(entry);
    if (needed > m.width) widen(m, needed, at);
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

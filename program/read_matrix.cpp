#include "read_matrix.hpp"

#include <algorithm>
#include <limits>

#include "determinant.hpp"
#include "machine_limits.hpp"
#include "messages.hpp"

namespace {

enum class Got { number, bad_token, nothing };  // nothing: the input ended or failed, or a write failed

struct Number {
    Got got = Got::nothing;
    Entry value = std::int32_t{0};
    Notation notation = Notation::integer;
};

// The whole of one reading: where it reads from and writes to, and how.
struct Session {
    TokenInput& in;
    std::ostream& out;
    std::ostream& err;
    const Reading& how;
};

// Writes one error line. At a terminal, the cursor may stand after a prompt
// or after text typed without a line end (Ctrl-D in mid-line): the line is
// ended first, on the prompts' stream, so that the error begins its own.
void report(Session& s, const std::string& message) {
    if (s.how.person_typing && s.in.cursor != Cursor::line_start) {
        s.out << '\n' << std::flush;
        s.in.cursor = Cursor::line_start;
    }
    s.err << message << '\n';
}

// Writes a prompt and flushes it, so that the user sees it before the wait;
// on a line of its own where the user's Ctrl-D in mid-line left the cursor
// after the text typed.
bool prompted(Session& s, const std::string& prompt) {
    if (!s.how.prompts) return true;
    const bool after_text = s.how.person_typing && s.in.cursor == Cursor::after_typed_text;
    if (s.out << (after_text ? "\n" : "") << prompt << std::flush) {
        s.in.cursor = Cursor::after_prompt;
        return true;
    }
    report_write_failure(s.err);
    return false;
}

Excerpt excerpt_of(const Token& token) {
    const std::string_view text = token.text;
    return {text.substr(0, TOKEN_EXCERPT_BYTES), token.truncated || text.size() > TOKEN_EXCERPT_BYTES};
}

// The next token, or nothing after reporting why: the input failed, or ended
// where `place` was wanted with `missing` numbers still to come.
std::optional<Token> next_token(Session& s, Place place, std::int64_t missing) {
    Token token = read_token(s.in);
    if (s.in.failed) {
        report(s, read_failure_message(s.how.file));
        return std::nullopt;
    }
    if (!token.found) {
        report(s, input_ended_message(place, missing));
        return std::nullopt;
    }
    return token;
}

struct Order {
    Got got = Got::nothing;
    std::int32_t n = 0;
};

// Reads the order, in [0, LARGEST_ORDER]; anything else reported.
Order read_order(Session& s) {
    const auto token = next_token(s, Place{}, 1);
    if (!token) return {};
    if (token->shape == Shape::integer && token->value >= 0 && token->value <= LARGEST_ORDER)
        return {Got::number, static_cast<std::int32_t>(token->value)};
    report(s, bad_order_message(excerpt_of(*token), LARGEST_ORDER));
    return {Got::bad_token};
}

bool fits_32_bits(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The entry from its token; a bad token reported.
Number number_from(Session& s, const Token& token, Place place) {
    switch (token.shape) {
        case Shape::integer:
            if (fits_32_bits(token.value)) return {Got::number, static_cast<std::int32_t>(token.value)};
            return {Got::number, integer_from(token.text)};
        case Shape::fraction:
            if (token.text.find_first_not_of('0', token.text.find('/') + 1) == std::string::npos) break;
            return {Got::number, fraction_from(token.text), Notation::fraction};
        case Shape::decimal: {
            const Notation notation =
                token.text.find(',') != std::string::npos ? Notation::decimal_comma : Notation::decimal_point;
            if (const auto word = decimal_digits(token.text)) return {Got::number, *word, notation};
            return {Got::number, decimal_from(token.text), notation};
        }
        case Shape::malformed:
            report(s, not_a_number_message(place, excerpt_of(token)));
            return {Got::bad_token};
    }
    report(s, zero_denominator_message(place, excerpt_of(token)));
    return {Got::bad_token};
}

// Reads the entry at `place`; `missing`: the entries still wanted, this one included.
Number read_entry(Session& s, Place place, std::int64_t missing) {
    const auto token = next_token(s, place, missing);
    if (!token) return {};
    return number_from(s, *token, place);
}

// A file holds the matrix and nothing else: a token after it means that the
// file is not what its order says (a missing order line makes the first
// entry the order), and no determinant is given for it.
bool nothing_follows(Session& s, std::int32_t order) {
    const Token token = read_token(s.in);
    if (s.in.failed) {
        report(s, read_failure_message(s.how.file));
        return false;
    }
    if (!token.found) return true;
    report(s, trailing_token_message(order, excerpt_of(token), s.how.file));
    return false;
}

// What the memory check knows of the rows read so far.
struct Sizes {
    std::uint64_t largest_bits = 0;  // of the entries beyond 32 bits
    std::uint64_t last_checked = 0;  // the memory needed when it was last checked
};

// What the entries take as the program holds them, beside what the method
// takes (memory_needed counts the entries as integers): as fractions, each
// a numerator and a denominator with their limbs and the allocator's 16
// bytes each.
std::uint64_t bytes_as_read(const MatrixEntries& m, std::int32_t n, std::uint64_t bits) {
    if (m.width != Width::fractions) return 0;
    const std::uint64_t limbs = (std::max<std::uint64_t>(bits, 1) + 63) / 64;
    return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * (sizeof(mpq_class) + 2 * (16 + 8 * limbs));
}

// After a row with entries beyond 32 bits: checks the memory again, where
// the need has grown by a sixteenth since the last check (asking the system
// on every row of a large order would take longer than reading it).
bool row_fits_in_memory(Session& s, const SquareMatrix& m, std::int32_t row, Sizes& sizes) {
    if (m.entries.width == Width::small) return true;
    const auto n = static_cast<std::size_t>(m.order);
    const std::size_t start = static_cast<std::size_t>(row) * n;
    const std::uint64_t bits = std::max(sizes.largest_bits, largest_bits(m.entries, start, start + n));
    const std::uint64_t needed = memory_needed(m.order, bits) + bytes_as_read(m.entries, m.order, bits);
    if (needed <= sizes.last_checked + sizes.last_checked / 16) {
        sizes.largest_bits = bits;
        return true;
    }
    if (const auto shortfall = entries_memory_error(row, needed)) {
        report(s, *shortfall);
        return false;
    }
    sizes = {bits, needed};
    return true;
}

// Reads row i whole, its prompt first; a mistake in it, at a terminal,
// makes it be typed again from its start. False, after reporting why, when
// there is no row.
bool read_row(Session& s, SquareMatrix& m, std::int32_t i, Sizes& sizes) {
    const std::int32_t n = m.order;
    const std::size_t row_start = static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    const std::int64_t all = std::int64_t{n} * n;
    while (true) {
        start_row(m.entries, row_start, n);
        Notation notation = Notation::integer;
        bool whole = true;
        for (std::int32_t j = 0; j < n;) {
            if (j == 0 && !prompted(s, "Riga " + std::to_string(i) + ": ")) return false;
            j += static_cast<std::int32_t>(read_plain_entries(s.in, m.entries, row_start + j, n - j));
            if (j == n) break;
            Number entry = read_entry(s, Place{i, j}, all - static_cast<std::int64_t>(row_start) - j);
            whole = entry.got == Got::number;
            if (entry.got == Got::nothing) return false;
            if (!whole) break;
            put(m.entries, row_start + j++, std::move(entry.value));
            notation = std::max(notation, entry.notation);
        }
        if (whole && row_fits_in_memory(s, m, i, sizes)) {
            m.notation = std::max(m.notation, notation);
            return true;
        }
        if (!s.how.person_typing) return false;
        skip_line(s.in);  // the row is typed again from its start
    }
}

}  // namespace

std::optional<SquareMatrix> read_matrix(TokenInput& in, std::ostream& out, std::ostream& err, const Reading& how) {
    Session s{in, out, err, how};
    SquareMatrix matrix;
    while (true) {
        if (!prompted(s, "Ordine della matrice: ")) return std::nullopt;
        const Order order = read_order(s);
        if (order.got == Got::number) {
            const auto shortfall = memory_error(order.n);
            if (!shortfall) {
                matrix.order = order.n;
                break;
            }
            report(s, *shortfall);
        }
        if (order.got == Got::nothing || !how.person_typing) return std::nullopt;
        skip_line(in);
    }

    Sizes sizes;
    for (std::int32_t i = 0; i < matrix.order; ++i)
        if (!read_row(s, matrix, i, sizes)) return std::nullopt;
    if (how.nothing_after && !nothing_follows(s, matrix.order)) return std::nullopt;
    return matrix;
}

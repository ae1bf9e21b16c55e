#include "read_matrix.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "determinant.hpp"
#include "machine_limits.hpp"
#include "messages.hpp"

namespace {

constexpr std::int64_t ENTRY_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t ENTRY_MAX = std::numeric_limits<std::int32_t>::max();

enum class Got { integer, bad_token, nothing };  // nothing: the input ended or failed, or a write failed

struct Number {
    Got got = Got::nothing;
    std::int64_t value = 0;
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

// Reads one integer in [low, high] for `place`; on anything else, says what
// was wrong there. `missing`: the numbers still wanted, this one included.
Number read_integer(Session& s, std::int64_t low, std::int64_t high, Place place, std::int64_t missing) {
    const Token token = read_token(s.in);
    if (s.in.failed) {
        report(s, read_failure_message(s.how.file));
        return {};
    }
    if (token.is_integer && token.value >= low && token.value <= high) return {Got::integer, token.value};
    if (!token.found) {
        report(s, input_ended_message(place, missing));
        return {};
    }
    const Excerpt shown{token.excerpt, token.truncated};
    if (place.row < 0)
        report(s, bad_order_message(shown, static_cast<std::int32_t>(high)));
    else if (token.is_integer)
        report(s, out_of_range_message(place, shown, low, high));
    else
        report(s, not_an_integer_message(place, shown));
    return {Got::bad_token};
}

// Room for one more row: doubles in whole rows up to the whole matrix, so
// that memory follows the rows read, not the order announced.
void make_room_for_row(EntryStorage& entries, std::int32_t n) {
    const std::size_t needed = entries.size() + static_cast<std::size_t>(n);
    if (entries.capacity() >= needed) return;
    const std::size_t whole = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    entries.reserve(std::min(whole, std::max(needed, 2 * entries.capacity())));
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
    report(s, trailing_token_message(order, {token.excerpt, token.truncated}, s.how.file));
    return false;
}

}  // namespace

std::optional<SquareMatrix> read_matrix(TokenInput& in, std::ostream& out, std::ostream& err, const Reading& how) {
    Session s{in, out, err, how};
    SquareMatrix matrix;
    while (true) {
        if (!prompted(s, "Ordine della matrice: ")) return std::nullopt;
        const Number order = read_integer(s, 0, LARGEST_ORDER, Place{}, 1);
        if (order.got == Got::integer) {
            const auto n = static_cast<std::int32_t>(order.value);
            const auto shortfall = memory_error(n);
            if (!shortfall) {
                matrix.order = n;
                break;
            }
            report(s, *shortfall);
        }
        if (order.got == Got::nothing || !how.person_typing) return std::nullopt;
        skip_line(in);
    }

    const std::int32_t n = matrix.order;
    const std::int64_t all = std::int64_t{n} * n;
    for (std::int32_t i = 0; i < n; ++i) {
        make_room_for_row(matrix.entries, n);
        const std::size_t row_start = matrix.entries.size();
        matrix.entries.resize(row_start + static_cast<std::size_t>(n));
        const std::span<std::int32_t> row(matrix.entries.data() + row_start, static_cast<std::size_t>(n));
        for (std::int32_t j = 0; j < n;) {
            if (j == 0 && !prompted(s, "Riga " + std::to_string(i) + ": ")) return std::nullopt;
            j += static_cast<std::int32_t>(read_plain_integers(in, row.subspan(static_cast<std::size_t>(j))));
            if (j == n) break;
            const auto missing = all - static_cast<std::int64_t>(row_start) - j;
            const Number entry = read_integer(s, ENTRY_MIN, ENTRY_MAX, Place{i, j}, missing);
            if (entry.got == Got::integer) {
                row[static_cast<std::size_t>(j++)] = static_cast<std::int32_t>(entry.value);
                continue;
            }
            if (entry.got == Got::nothing || !how.person_typing) return std::nullopt;
            // The row is typed again from its start.
            skip_line(in);
            j = 0;
        }
    }
    if (how.nothing_after && !nothing_follows(s, n)) return std::nullopt;
    return matrix;
}

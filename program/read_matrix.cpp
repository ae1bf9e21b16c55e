#include "read_matrix.hpp"

#include <algorithm>
#include <limits>

#include "determinant.hpp"
#include "machine_limits.hpp"

namespace {

constexpr std::int64_t ENTRY_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t ENTRY_MAX = std::numeric_limits<std::int32_t>::max();

// What is read next: the order (no row), or the entry at row, column.
struct Wanted {
    std::int32_t row = -1;
    std::int32_t column = -1;
};

std::ostream& operator<<(std::ostream& err, Wanted wanted) {
    if (wanted.row < 0) return err << "l'ordine della matrice";
    return err << "l'elemento alla riga " << wanted.row << ", colonna " << wanted.column;
}

enum class Got { integer, bad_token, nothing };  // nothing: the input ended or failed

struct Reading {
    Got got = Got::nothing;
    std::int64_t value = 0;
};

// Reads one integer in [low, high]; on anything else, says on err what was
// wanted and what was found instead.
Reading read_integer(TokenInput& in, std::int64_t low, std::int64_t high, Wanted wanted, std::ostream& err) {
    const Token token = read_token(in);
    if (in.failed) {
        err << READ_FAILURE_MESSAGE << '\n';
        return {};
    }
    if (token.is_integer && token.value >= low && token.value <= high) return {Got::integer, token.value};
    err << "Errore: atteso " << wanted << " (un intero da " << low << " a " << high << "), "
        << (token.found ? "trovato " + quoted_excerpt(token) : "trovata la fine dell'input")
        << '\n';
    return {token.found ? Got::bad_token : Got::nothing};
}

// Flushes out, so that the user sees everything before the program waits.
bool flushed(std::ostream& out, std::ostream& err) {
    if (out.flush()) return true;
    err << WRITE_FAILURE_MESSAGE << '\n';
    return false;
}

// Room for one more row: doubles in whole rows up to the whole matrix, so
// that memory follows the rows read, not the order announced.
void make_room_for_row(std::vector<std::int32_t>& entries, std::int32_t n) {
    const std::size_t needed = entries.size() + static_cast<std::size_t>(n);
    if (entries.capacity() >= needed) return;
    const std::size_t whole = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    entries.reserve(std::min(whole, std::max(needed, 2 * entries.capacity())));
}

}  // namespace

std::optional<SquareMatrix> read_matrix(TokenInput& in, std::ostream& out, std::ostream& err, bool person_typing) {
    SquareMatrix matrix;
    while (true) {
        out << "Ordine della matrice: ";
        if (!flushed(out, err)) return std::nullopt;
        const Reading order = read_integer(in, 0, LARGEST_ORDER, Wanted{}, err);
        const bool fits = order.got == Got::integer && order_fits_in_memory(static_cast<std::int32_t>(order.value), err);
        if (fits) {
            matrix.order = static_cast<std::int32_t>(order.value);
            break;
        }
        if (order.got == Got::nothing || !person_typing) return std::nullopt;
        skip_line(in);
    }

    const std::int32_t n = matrix.order;
    for (std::int32_t i = 0; i < n; ++i) {
        make_room_for_row(matrix.entries, n);
        const std::size_t row_start = matrix.entries.size();
        for (std::int32_t j = 0; j < n;) {
            if (j == 0) {
                out << "Riga " << i << ": ";
                if (!flushed(out, err)) return std::nullopt;
            }
            const Reading entry = read_integer(in, ENTRY_MIN, ENTRY_MAX, Wanted{i, j}, err);
            if (entry.got == Got::integer) {
                matrix.entries.push_back(static_cast<std::int32_t>(entry.value));
                ++j;
                continue;
            }
            if (entry.got == Got::nothing || !person_typing) return std::nullopt;
            // The row is typed again from its start.
            skip_line(in);
            matrix.entries.resize(row_start);
            j = 0;
        }
    }
    return matrix;
}

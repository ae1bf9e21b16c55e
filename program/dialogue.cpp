#include "dialogue.hpp"

#include <cstdint>
#include <ios>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "determinant.hpp"
#include "token_reader.hpp"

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

// Reads one integer in [low, high]; on anything else, says on err what was
// wanted and what was found instead.
std::optional<std::int64_t> read_integer(std::streambuf* in, std::int64_t low, std::int64_t high,
                                         Wanted wanted, std::ostream& err) {
    Token token;
    try {
        if (in) token = read_token(*in);
    } catch (const std::ios_base::failure&) {  // how a file stream reports a failed read
        err << READ_FAILURE_MESSAGE << '\n';
        return std::nullopt;
    }
    if (token.is_integer && token.value >= low && token.value <= high) return token.value;
    err << "Errore: atteso " << wanted << " (un intero da " << low << " a " << high << "), "
        << (token.found ? "trovato " + quoted_excerpt(token) : "trovata la fine dell'input")
        << '\n';
    return std::nullopt;
}

// Flushes out, so that the user sees everything before the program waits.
bool flushed(std::ostream& out, std::ostream& err) {
    if (out.flush()) return true;
    err << WRITE_FAILURE_MESSAGE << '\n';
    return false;
}

}  // namespace

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err) {
    std::streambuf* input = in.rdbuf();

    out << "Ordine della matrice: ";
    if (!flushed(out, err)) return 1;
    const auto order = read_integer(input, 0, LARGEST_ORDER, Wanted{}, err);
    if (!order) return 1;
    const auto n = static_cast<std::int32_t>(*order);

    // Grows as the entries arrive, so that a large order followed by little
    // input costs little memory.
    std::vector<std::int32_t> entries;
    for (std::int32_t i = 0; i < n; ++i) {
        out << "Riga " << i << ": ";
        if (!flushed(out, err)) return 1;
        for (std::int32_t j = 0; j < n; ++j) {
            const auto entry = read_integer(input, ENTRY_MIN, ENTRY_MAX, Wanted{i, j}, err);
            if (!entry) return 1;
            entries.push_back(static_cast<std::int32_t>(*entry));
        }
    }

    out << "Determinante: " << determinant(entries, n) << '\n';
    if (!flushed(out, err)) return 1;
    out << '\n';
    return flushed(out, err) ? 0 : 1;
}

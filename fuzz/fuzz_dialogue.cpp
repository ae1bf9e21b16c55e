// Feeds arbitrary bytes to the dialogue as its input, once as from a pipe,
// once as typed at a terminal and once as a file named on the command line,
// and checks what it answers against an oracle of its own: a second reading
// of the input and the determinant modulo a few primes by plain elimination.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "determinant.hpp"
#include "dialogue.hpp"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_dialogue: %s\n", what);
    std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A token, and the number of the line it is on.
struct Word {
    std::string_view text;
    std::size_t line;
};

std::vector<Word> tokens_of(std::string_view text) {
    std::vector<Word> tokens;
    std::size_t line = 0;
    std::size_t i = 0;
    while (true) {
        for (; i < text.size() && is_blank(text[i]); ++i) line += text[i] == '\n';
        if (i == text.size()) return tokens;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        tokens.push_back({text.substr(start, i - start), line});
    }
}

// The integer a token spells, if it is one within [low, high].
std::optional<std::int64_t> integer_of(std::string_view token, std::int64_t low, std::int64_t high) {
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    for (char c : token)
        if (c < '0' || c > '9') return std::nullopt;
    while (token.size() > 1 && token[0] == '0') token.remove_prefix(1);
    if (token.size() > 11) return std::nullopt;
    std::int64_t value = 0;
    for (char c : token) value = value * 10 + (c - '0');
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % p);
}

std::uint64_t inverse_by_fermat(std::uint64_t a, std::uint64_t p) {
    std::uint64_t result = 1;
    for (std::uint64_t e = p - 2; e; e >>= 1, a = mul_mod(a, a, p))
        if (e & 1) result = mul_mod(result, a, p);
    return result;
}

// Gaussian elimination over the integers modulo p, with inverses.
std::uint64_t det_mod(std::vector<std::vector<std::int64_t>> rows, std::uint64_t p) {
    const std::size_t n = rows.size();
    std::vector<std::vector<std::uint64_t>> a(n, std::vector<std::uint64_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t r = rows[i][j] % static_cast<std::int64_t>(p);
            a[i][j] = static_cast<std::uint64_t>(r < 0 ? r + static_cast<std::int64_t>(p) : r);
        }
    std::uint64_t det = 1;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t r = k;
        while (r < n && a[r][k] == 0) ++r;
        if (r == n) return 0;
        if (r != k) {
            std::swap(a[r], a[k]);
            det = p - det;
        }
        det = mul_mod(det, a[k][k], p);
        const std::uint64_t inverse = inverse_by_fermat(a[k][k], p);
        for (std::size_t i = k + 1; i < n; ++i) {
            const std::uint64_t factor = mul_mod(a[i][k], inverse, p);
            for (std::size_t j = k; j < n; ++j) a[i][j] = (a[i][j] + p - mul_mod(factor, a[k][j], p)) % p;
        }
    }
    return det % p;
}

// A decimal integer, as printed, modulo p.
std::uint64_t printed_mod(std::string_view decimal, std::uint64_t p) {
    const bool negative = decimal[0] == '-';
    std::uint64_t r = 0;
    for (char c : decimal.substr(negative ? 1 : 0)) r = (mul_mod(r, 10, p) + static_cast<std::uint64_t>(c - '0')) % p;
    return negative && r != 0 ? p - r : r;
}

bool is_decimal_integer(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Orders up to this one fit in the memory of any machine that fuzzes (about
// 0.2 GB, memory_needed); above it, the machine's memory decides whether the
// order is taken, which an oracle of its own could only guess.
constexpr std::int64_t ORDERS_THAT_FIT = 2000;

constexpr std::uint64_t ORACLE_PRIMES[] = {2147483647, 1000000007, 998244353, 2305843009213693951};

// What the dialogue should answer: the matrix when it is complete, else
// what the last error line says of the first bad entry or of the end of the
// input ("riga i, colonna j: ..."), empty when the order itself was bad; and
// the number of error lines.
struct Expected {
    bool memory_decides = false;  // the order is one that the machine's memory may refuse
    std::optional<std::vector<std::vector<std::int64_t>>> rows;
    bool order_read = false;
    std::string first_bad_entry;
    bool something_after = false;  // a file's matrix is followed by a token
    std::size_t error_lines = 0;
};

std::string place(std::size_t row, std::size_t column) {
    return "riga " + std::to_string(row) + ", colonna " + std::to_string(column) + ": ";
}

// A sign, or none, then digits only: a number, if perhaps out of range.
bool is_integer_shaped(std::string_view token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
    return !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos;
}

// How the error line about a bad token at row, column begins: a number out
// of range is shown bare, anything else in quotes.
std::string bad_entry(std::size_t row, std::size_t column, std::string_view token) {
    return place(row, column) + (is_integer_shaped(token) ? std::string(token.substr(0, 1)) : "\"");
}

// What the error line says when the input ends at row, column, `missing` short.
std::string input_ends(std::size_t row, std::size_t column, std::size_t missing) {
    return place(row, column) + "l'input è finito, " +
           (missing == 1 ? std::string("manca 1 elemento") : "mancano " + std::to_string(missing) + " elementi");
}

// From a pipe: the first bad token, or the end of input, ends everything.
Expected expected_from_a_pipe(const std::vector<Word>& tokens) {
    Expected e;
    const auto order = tokens.empty() ? std::nullopt : integer_of(tokens[0].text, 0, LARGEST_ORDER);
    e.error_lines = 1;
    if (!order) return e;
    e.memory_decides = *order > ORDERS_THAT_FIT;
    e.order_read = true;
    const auto n = static_cast<std::size_t>(*order);
    // Allocated only once the input holds all entries, as the order alone may be large.
    for (std::size_t k = 0; k < n * n; ++k) {
        if (1 + k >= tokens.size()) {
            e.first_bad_entry = input_ends(k / n, k % n, n * n - k);
            return e;
        }
        if (!integer_of(tokens[1 + k].text, INT32_MIN, INT32_MAX)) {
            e.first_bad_entry = bad_entry(k / n, k % n, tokens[1 + k].text);
            return e;
        }
    }
    e.rows.emplace(n, std::vector<std::int64_t>(n));
    for (std::size_t k = 0; k < n * n; ++k) (*e.rows)[k / n][k % n] = *integer_of(tokens[1 + k].text, INT32_MIN, INT32_MAX);
    e.error_lines = 0;
    return e;
}

// From a file: as from a pipe, and a token after the whole matrix is an error too.
Expected expected_from_a_file(const std::vector<Word>& tokens) {
    Expected e = expected_from_a_pipe(tokens);
    if (e.rows && tokens.size() > 1 + e.rows->size() * e.rows->size()) {
        e.rows.reset();
        e.something_after = true;
        e.error_lines = 1;
    }
    return e;
}

// From a person at a terminal: a bad token is reported, the rest of its line
// skipped, and the order or its whole row read anew; only the end of input
// ends the dialogue without a matrix.
Expected expected_at_a_terminal(const std::vector<Word>& tokens) {
    Expected e;
    std::optional<std::size_t> n;
    std::vector<std::vector<std::int64_t>> rows;
    std::vector<std::int64_t> row;
    std::optional<std::size_t> skipped_line;
    for (const Word& word : tokens) {
        if (n && rows.size() == *n) break;
        if (skipped_line == word.line) continue;
        skipped_line.reset();
        if (!n) {
            if (const auto order = integer_of(word.text, 0, LARGEST_ORDER)) {
                n = static_cast<std::size_t>(*order);
                e.memory_decides = *order > ORDERS_THAT_FIT;
                rows.reserve(std::min<std::size_t>(*n, tokens.size()));
            } else {
                ++e.error_lines;
                skipped_line = word.line;
            }
        } else if (const auto entry = integer_of(word.text, INT32_MIN, INT32_MAX)) {
            row.push_back(*entry);
            if (row.size() == *n) {
                rows.push_back(row);
                row.clear();
            }
        } else {
            ++e.error_lines;
            skipped_line = word.line;
            row.clear();
        }
    }
    e.order_read = n.has_value();
    if (n && rows.size() == *n) {
        e.rows = std::move(rows);
    } else {
        ++e.error_lines;  // the end of the input
        if (n) e.first_bad_entry = input_ends(rows.size(), row.size(), *n * *n - rows.size() * *n - row.size());
    }
    return e;
}

std::size_t lines_in(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
    return lines;
}

// The columns a line takes on a terminal, by the C library (a UTF-8 locale
// is set at the start): a control character counts past any line; one
// that the library does not know (unassigned, shown as a box) as one, or
// as two from U+1100 on, where the wide ranges are.
std::size_t terminal_columns(const std::string& line) {
    std::mbstate_t state{};
    std::size_t total = 0;
    for (std::size_t at = 0; at < line.size();) {
        wchar_t c = 0;
        const std::size_t length = std::mbrtowc(&c, line.data() + at, line.size() - at, &state);
        if (length == 0 || length > line.size() - at || (c < 0xA0 && wcwidth(c) < 0)) return std::size_t{1} << 20;
        total += wcwidth(c) >= 0 ? static_cast<std::size_t>(wcwidth(c)) : c < 0x1100 ? 1 : 2;
        at += length;
    }
    return total;
}

enum class Source { pipe, terminal, file };

void check(const std::string& input, const Expected& expected, Source source) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = source == Source::file
                           ? run_on_input(in.rdbuf(), out, err, Terminals{}, "matrice.txt")
                           : run_dialogue(in, out, err, Terminals{source == Source::terminal, false});
    const std::string output = out.str();
    const std::string error = err.str();
    require(status == 0 || status == 1, "the status is 0 or 1");
    require(status == (expected.rows ? 0 : 1), "the status says whether a matrix was read");
    require(lines_in(error) == expected.error_lines && (error.empty() || error.back() == '\n'),
            "one error line for each mistake, and one for the end of the input");
    for (std::size_t at = 0; at < error.size(); at = error.find('\n', at) + 1) {
        require(error.compare(at, 8, "Errore: ") == 0, "each error line begins \"Errore: \"");
        require(terminal_columns(error.substr(at, error.find('\n', at) - at)) <= 80, "each error line fits 80 columns");
    }

    if (status == 0) {
        const std::string_view label = "Determinante: ";
        const auto at = output.rfind(label);
        require(at != std::string::npos, "a success prints the determinant");
        require(output.size() >= at + label.size() + 3 && output.compare(output.size() - 2, 2, "\n\n") == 0,
                "the value is followed by a line end and an empty line");
        const std::string_view value = std::string_view(output).substr(at + label.size(), output.size() - at - label.size() - 2);
        require(is_decimal_integer(value), "the value is a decimal integer");
        const auto& rows = *expected.rows;
        for (const std::uint64_t p : ORACLE_PRIMES)
            require(printed_mod(value, p) == (rows.empty() ? 1 % p : det_mod(rows, p)), "the value is the determinant");
    } else {
        require(output.find("Determinante") == std::string::npos, "a failure prints no determinant");
        const auto last_line = error.rfind('\n', error.size() - 2);
        const std::string_view last = std::string_view(error).substr(last_line == std::string::npos ? 0 : last_line + 1);
        const bool about_order = last.starts_with("Errore: l'ordine ") || last.starts_with("Errore: input vuoto");
        require(about_order == !expected.order_read, "the last error names the order exactly when no order was read");
        if (expected.order_read)
            require(last.find(expected.first_bad_entry) != std::string::npos, "the last error names the entry wanted");
        require(last.starts_with("Errore: dopo la matrice di ordine ") == expected.something_after,
                "a file's error names what follows the matrix exactly when something does");
    }
}

}  // namespace

// One thread for the library: the fuzzer checks the dialogue and the values,
// and starting threads for every input of order above 30 would take most of
// its time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DETERMINANTE_THREADS", "1", 0);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A UTF-8 byte-order mark at the very start is skipped.
    const std::string_view mark = "\xEF\xBB\xBF";
    const auto tokens = tokens_of(std::string_view(input).substr(input.starts_with(mark) ? mark.size() : 0));
    const Expected from_a_pipe = expected_from_a_pipe(tokens);
    const Expected at_a_terminal = expected_at_a_terminal(tokens);
    if (from_a_pipe.memory_decides || at_a_terminal.memory_decides) return -1;  // kept out of the corpus
    check(input, from_a_pipe, Source::pipe);
    check(input, at_a_terminal, Source::terminal);
    check(input, expected_from_a_file(tokens), Source::file);
    return 0;
}

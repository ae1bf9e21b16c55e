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

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A token as an entry: an optional sign, then digits, and perhaps '/' and
// digits not all zero, or '.' or ',' and digits. Its numerator and
// denominator as text (the denominator empty for 1), and whether it is a
// fraction or a decimal.
struct Written {
    bool negative = false;
    std::string numerator;
    std::string denominator;
    char kind = 'i';  // 'i' an integer, '/' a fraction, '.' or ',' a decimal
};

std::optional<Written> entry_of(std::string_view token) {
    Written w;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        w.negative = token[0] == '-';
        token.remove_prefix(1);
    }
    const std::size_t mark = token.find_first_of("/.,");
    const std::string_view whole = token.substr(0, mark);
    if (!all_digits(whole)) return std::nullopt;
    w.numerator = whole;
    if (mark == std::string_view::npos) return w;
    const std::string_view rest = token.substr(mark + 1);
    if (!all_digits(rest)) return std::nullopt;
    w.kind = token[mark];
    if (w.kind == '/') {
        if (rest.find_first_not_of('0') == std::string_view::npos) return std::nullopt;
        w.denominator = rest;
    } else {
        w.numerator += rest;
        w.denominator = "1" + std::string(rest.size(), '0');
    }
    return w;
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

// Decimal digits modulo p.
std::uint64_t digits_mod(std::string_view digits, std::uint64_t p) {
    std::uint64_t r = 0;
    for (char c : digits) r = (mul_mod(r, 10, p) + static_cast<std::uint64_t>(c - '0')) % p;
    return r;
}

// A number modulo p, nothing where its denominator is a multiple of p.
std::optional<std::uint64_t> value_mod(const Written& w, std::uint64_t p) {
    const std::uint64_t q = w.denominator.empty() ? 1 : digits_mod(w.denominator, p);
    if (q == 0) return std::nullopt;
    const std::uint64_t r = mul_mod(digits_mod(w.numerator, p), inverse_by_fermat(q, p), p);
    return w.negative && r != 0 ? p - r : r;
}

// Gaussian elimination over the integers modulo p, with inverses; nothing
// where an entry's denominator is a multiple of p.
std::optional<std::uint64_t> det_mod(const std::vector<std::vector<Written>>& rows, std::uint64_t p) {
    const std::size_t n = rows.size();
    std::vector<std::vector<std::uint64_t>> a(n, std::vector<std::uint64_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const auto r = value_mod(rows[i][j], p);
            if (!r) return std::nullopt;
            a[i][j] = *r;
        }
    std::uint64_t det = 1 % p;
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

// The notation the determinant is written in, from its entries: a
// fraction wins over a decimal, a comma over a point.
char notation_of(const std::vector<std::vector<Written>>& rows) {
    char notation = 'i';
    for (const auto& row : rows)
        for (const Written& w : row) {
            if (w.kind == '/' || notation == '/') notation = '/';
            else if (w.kind == ',' || notation == ',') notation = ',';
            else if (w.kind == '.') notation = '.';
        }
    return notation;
}

bool canonical_digits(std::string_view digits) { return all_digits(digits) && (digits.size() == 1 || digits[0] != '0'); }

// The printed determinant, if it is written as `notation` says: an integer
// without a plus or leading zeros ("-0" neither); for a fraction, perhaps
// p/q with q > 1; for a decimal, perhaps digits, the separator, and digits
// that do not end in 0.
std::optional<Written> printed(std::string_view text, char notation) {
    Written w;
    w.negative = text.starts_with('-');
    if (w.negative) text.remove_prefix(1);
    const std::size_t mark = text.find_first_of("/.,");
    const std::string_view whole = text.substr(0, mark);
    if (!canonical_digits(whole)) return std::nullopt;
    w.numerator = whole;
    if (mark == std::string_view::npos) return w.negative && whole == "0" ? std::nullopt : std::optional(w);
    const std::string_view rest = text.substr(mark + 1);
    if (text[mark] != notation || !all_digits(rest)) return std::nullopt;
    if (notation == '/') {
        if (!canonical_digits(rest) || rest == "1" || rest == "0") return std::nullopt;
        w.denominator = rest;
    } else {
        if (rest.ends_with('0')) return std::nullopt;
        w.numerator += rest;
        w.denominator = "1" + std::string(rest.size(), '0');
    }
    return w;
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
    std::optional<std::vector<std::vector<Written>>> rows;
    bool order_read = false;
    std::string first_bad_entry;
    bool something_after = false;  // a file's matrix is followed by a token
    std::size_t error_lines = 0;
};

std::string place(std::size_t row, std::size_t column) {
    return "riga " + std::to_string(row) + ", colonna " + std::to_string(column) + ": ";
}

// How the error line about a bad token at row, column begins: the token in quotes.
std::string bad_entry(std::size_t row, std::size_t column) { return place(row, column) + "\""; }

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
        if (!entry_of(tokens[1 + k].text)) {
            e.first_bad_entry = bad_entry(k / n, k % n);
            return e;
        }
    }
    e.rows.emplace(n, std::vector<Written>(n));
    for (std::size_t k = 0; k < n * n; ++k) (*e.rows)[k / n][k % n] = *entry_of(tokens[1 + k].text);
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
    std::vector<std::vector<Written>> rows;
    std::vector<Written> row;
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
        } else if (auto entry = entry_of(word.text)) {
            row.push_back(std::move(*entry));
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
        const auto& rows = *expected.rows;
        const auto written = printed(value, notation_of(rows));
        require(written.has_value(), "the value is written as the entries were");
        for (const std::uint64_t p : ORACLE_PRIMES) {
            const auto det = det_mod(rows, p);
            const auto shown = value_mod(*written, p);
            if (det && shown) require(*shown == *det, "the value is the determinant");
        }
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

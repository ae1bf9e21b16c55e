// Feeds arbitrary bytes to the dialogue as its input and checks what it
// answers against an oracle of its own: a second reading of the input and
// the determinant modulo a few primes by plain elimination.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i == text.size()) return tokens;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        tokens.push_back(text.substr(start, i - start));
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

constexpr std::uint64_t ORACLE_PRIMES[] = {2147483647, 1000000007, 998244353, 2305843009213693951};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_dialogue(in, out, err);
    const std::string output = out.str();
    const std::string error = err.str();
    require(status == 0 || status == 1, "the status is 0 or 1");

    // What the input should give, read a second time.
    const auto tokens = tokens_of(input);
    std::optional<std::int64_t> order = tokens.empty() ? std::nullopt : integer_of(tokens[0], 0, LARGEST_ORDER);
    std::vector<std::vector<std::int64_t>> rows;
    std::string first_bad_entry;
    bool input_is_good = order.has_value();
    if (order) {
        const auto n = static_cast<std::size_t>(*order);
        rows.assign(n, std::vector<std::int64_t>(n));
        for (std::size_t e = 0; e < n * n && input_is_good; ++e) {
            const auto entry = 1 + e < tokens.size() ? integer_of(tokens[1 + e], INT32_MIN, INT32_MAX) : std::nullopt;
            if (!entry) {
                input_is_good = false;
                first_bad_entry = "riga " + std::to_string(e / n) + ", colonna " + std::to_string(e % n) + " ";
            } else {
                rows[e / n][e % n] = *entry;
            }
        }
    }
    require(status == (input_is_good ? 0 : 1), "the status says whether the input was good");

    if (status == 0) {
        require(error.empty(), "a success writes no error");
        const std::string_view label = "Determinante: ";
        const auto at = output.rfind(label);
        require(at != std::string::npos, "a success prints the determinant");
        require(output.size() >= at + label.size() + 3 && output.compare(output.size() - 2, 2, "\n\n") == 0,
                "the value is followed by a line end and an empty line");
        const std::string_view value = std::string_view(output).substr(at + label.size(), output.size() - at - label.size() - 2);
        require(is_decimal_integer(value), "the value is a decimal integer");
        for (const std::uint64_t p : ORACLE_PRIMES)
            require(printed_mod(value, p) == (rows.empty() ? 1 % p : det_mod(rows, p)), "the value is the determinant");
    } else {
        require(output.find("Determinante") == std::string::npos, "a failure prints no determinant");
        require(error.rfind("Errore: ", 0) == 0, "the error line begins \"Errore: \"");
        require(error.find('\n') == error.size() - 1, "exactly one error line");
        const bool about_order = error.find("l'ordine della matrice") != std::string::npos;
        require(about_order == !order.has_value(), "the error names the order exactly when the order was bad");
        if (order) require(error.find(first_bad_entry) != std::string::npos, "the error names the first bad entry");
    }
    return 0;
}

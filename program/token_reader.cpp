#include "token_reader.hpp"

#include <cstdio>

namespace {

constexpr std::int64_t MAGNITUDE_CAP = std::int64_t{1} << 32;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

Token read_token(std::streambuf& in) {
    using traits = std::streambuf::traits_type;
    const int eof = traits::eof();
    Token token;
    int c = in.sgetc();
    while (c != eof && is_space(c)) c = in.snextc();
    if (c == eof) return token;

    token.found = true;
    bool negative = false;
    bool seen_digit = false;
    bool well_formed = true;
    std::int64_t magnitude = 0;
    for (std::size_t position = 0; c != eof && !is_space(c); ++position, c = in.snextc()) {
        if (token.excerpt.size() < TOKEN_EXCERPT_BYTES)
            token.excerpt.push_back(static_cast<char>(c));
        else
            token.truncated = true;
        if (!well_formed) continue;  // still consume the rest of the token
        if (position == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
        } else if (is_digit(c)) {
            seen_digit = true;
            if (magnitude < MAGNITUDE_CAP) magnitude = magnitude * 10 + (c - '0');
        } else {
            well_formed = false;
        }
    }
    token.is_integer = well_formed && seen_digit;
    if (magnitude > MAGNITUDE_CAP) magnitude = MAGNITUDE_CAP;
    token.value = negative ? -magnitude : magnitude;
    return token;
}

std::string quoted_excerpt(const Token& token) {
    std::string text = "\"";
    for (char ch : token.excerpt) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += ch;
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += ch;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    if (token.truncated) text += "...";
    return text + '"';
}

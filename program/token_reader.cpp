#include "token_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ios>

namespace {

constexpr std::int64_t MAGNITUDE_CAP = std::int64_t{1} << 32;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }  // \t \n \v \f \r

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fills the buffer anew with what the source has ready, waiting only when it
// has nothing ready; false once the input has ended.
bool refill(TokenInput& in) {
    using traits = std::streambuf::traits_type;
    in.next = 0;
    in.end = 0;
    if (in.ended || !in.source) return false;
    try {
        std::streamsize ready = in.source->in_avail();
        if (ready <= 0) {
            // Waits for at least one byte, or learns that none will come.
            if (traits::eq_int_type(in.source->sgetc(), traits::eof())) {
                in.ended = true;
                return false;
            }
            ready = std::max<std::streamsize>(in.source->in_avail(), 1);
        }
        const auto wanted = std::min<std::streamsize>(ready, static_cast<std::streamsize>(INPUT_BUFFER_BYTES));
        in.end = static_cast<std::size_t>(in.source->sgetn(in.buffer.get(), wanted));
    } catch (const std::ios_base::failure&) {  // how a file stream reports a failed read
        in.ended = true;
        in.failed = true;
        return false;
    }
    if (in.end == 0) in.ended = true;
    return in.end > 0;
}

// What is known of a token from the bytes seen so far.
struct Scan {
    bool at_start = true;
    bool negative = false;
    bool seen_digit = false;
    bool well_formed = true;
    std::int64_t magnitude = 0;
};

void scan(Scan& s, const char* from, const char* to) {
    const char* p = from;
    if (p < to && s.at_start) {
        s.at_start = false;
        if (*p == '+' || *p == '-') s.negative = *p++ == '-';
    }
    for (; p < to && s.well_formed; ++p) {
        if (!is_digit(*p)) {
            s.well_formed = false;
        } else {
            s.seen_digit = true;
            if (s.magnitude < MAGNITUDE_CAP) s.magnitude = s.magnitude * 10 + (*p - '0');
        }
    }
}

}  // namespace

Token read_token(TokenInput& in) {
    Token token;
    while (true) {
        while (in.next < in.end && is_space(in.buffer[in.next])) ++in.next;
        if (in.next < in.end) break;
        if (!refill(in)) return token;
    }

    token.found = true;
    Scan s;
    while (true) {
        const char* const from = in.buffer.get() + in.next;
        const char* const stop = in.buffer.get() + in.end;
        const char* to = from;
        while (to < stop && !is_space(*to)) ++to;
        scan(s, from, to);
        const auto piece = static_cast<std::size_t>(to - from);
        const std::size_t room = TOKEN_EXCERPT_BYTES - token.excerpt.size();
        token.excerpt.append(from, std::min(piece, room));
        if (piece > room) token.truncated = true;
        in.next += piece;
        if (to < stop || !refill(in)) break;  // a space ends the token, and so does the end of input
    }
    token.is_integer = s.well_formed && s.seen_digit;
    const std::int64_t magnitude = std::min(s.magnitude, MAGNITUDE_CAP);
    token.value = s.negative ? -magnitude : magnitude;
    return token;
}

void skip_line(TokenInput& in) {
    while (in.next < in.end || refill(in)) {
        const char* const from = in.buffer.get() + in.next;
        const void* const line_end = std::memchr(from, '\n', in.end - in.next);
        if (line_end) {
            in.next += static_cast<std::size_t>(static_cast<const char*>(line_end) - from) + 1;
            return;
        }
        in.next = in.end;
    }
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

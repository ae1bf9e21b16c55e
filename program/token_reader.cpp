#include "token_reader.hpp"

#include <algorithm>
#include <cstring>
#include <ios>
#include <string_view>

namespace {

constexpr std::int64_t MAGNITUDE_CAP = std::int64_t{1} << 32;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }  // \t \n \v \f \r

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// At a Windows console the input ends at Ctrl-Z then Enter, whose echo
// ends the line, though no line end is read; elsewhere Ctrl-D ends it where
// the cursor stands.
#ifdef _WIN32
constexpr bool END_OF_INPUT_ENDS_LINE = true;
#else
constexpr bool END_OF_INPUT_ENDS_LINE = false;
#endif

// Notes that the source has no more bytes; false, for read_more.
bool input_ends(TokenInput& in) {
    in.ended = true;
    if (END_OF_INPUT_ENDS_LINE) in.cursor = Cursor::line_start;
    return false;
}

// Appends to the buffer, which has room, what the source has ready, waiting
// only when it has nothing ready; false once the input has ended.
bool read_more(TokenInput& in) {
    using traits = std::streambuf::traits_type;
    if (in.ended || !in.source) return false;
    std::size_t got = 0;
    try {
        std::streamsize ready = in.source->in_avail();
        if (ready <= 0) {
            // Waits for at least one byte, or learns that none will come.
            if (traits::eq_int_type(in.source->sgetc(), traits::eof())) return input_ends(in);
            ready = std::max<std::streamsize>(in.source->in_avail(), 1);
        }
        const auto room = static_cast<std::streamsize>(INPUT_BUFFER_BYTES - in.end);
        got = static_cast<std::size_t>(in.source->sgetn(in.buffer.get() + in.end, std::min(ready, room)));
    } catch (const std::ios_base::failure&) {  // how a file stream reports a failed read
        in.ended = true;
        in.failed = true;
        return false;
    }
    if (got == 0) return input_ends(in);
    in.end += got;
    in.cursor = in.buffer[in.end - 1] == '\n' ? Cursor::line_start : Cursor::after_typed_text;
    return true;
}

// Fills the buffer anew; false once the input has ended.
bool refill(TokenInput& in) {
    in.next = 0;
    in.end = 0;
    return read_more(in);
}

// Skips a UTF-8 byte-order mark (Notepad may write one) at the start of the
// input. Reads on only while the bytes so far begin the mark, so that a
// person typing is never waited for.
void skip_byte_order_mark(TokenInput& in) {
    constexpr std::string_view MARK = "\xEF\xBB\xBF";
    while (true) {
        const std::string_view seen(in.buffer.get() + in.next, std::min(in.end - in.next, MARK.size()));
        if (!MARK.starts_with(seen)) return;
        if (seen.size() == MARK.size()) {
            in.next += MARK.size();
            return;
        }
        if (!read_more(in)) return;
    }
}

// Where a token's bytes so far leave its shape: the states of the automaton
// for sign? digits+ (('/' | '.' | ',') digits+)?.
enum class State : unsigned char { start, sign, whole, slash, denominator, separator, decimals, bad };

State after(State s, char c) {
    const bool digit = is_digit(c);
    switch (s) {
        case State::start:
            return digit ? State::whole : c == '+' || c == '-' ? State::sign : State::bad;
        case State::sign:
            return digit ? State::whole : State::bad;
        case State::whole:
            if (digit) return State::whole;
            if (c == '/') return State::slash;
            return c == '.' || c == ',' ? State::separator : State::bad;
        case State::slash:
        case State::denominator:
            return digit ? State::denominator : State::bad;
        case State::separator:
        case State::decimals:
            return digit ? State::decimals : State::bad;
        case State::bad:
            break;
    }
    return State::bad;
}

Shape shape_at(State s) {
    if (s == State::whole) return Shape::integer;
    if (s == State::denominator) return Shape::fraction;
    return s == State::decimals ? Shape::decimal : Shape::malformed;
}

// What is known of a token from the bytes seen so far.
struct Scan {
    State state = State::start;
    bool negative = false;
    std::int64_t magnitude = 0;  // of the digits before any '/', '.' or ','
};

void scan(Scan& s, const char* from, const char* to) {
    for (const char* p = from; p < to && s.state != State::bad; ++p) {
        if (s.state == State::start && *p == '-') s.negative = true;
        s.state = after(s.state, *p);
        if (s.state == State::whole && s.magnitude < MAGNITUDE_CAP) s.magnitude = s.magnitude * 10 + (*p - '0');
    }
}

void finish(Token& token, const Scan& s) {
    token.shape = shape_at(s.state);
    const std::int64_t magnitude = std::min(s.magnitude, MAGNITUDE_CAP);
    token.value = s.negative ? -magnitude : magnitude;
}

// The common case in one pass: a token of up to 18 bytes that ends before
// the buffer does, so that its bytes are all at hand. False, with nothing
// consumed, for any other; the general path below then reads it. A matrix
// of order 2000 (44 MB of full-range entries) read in 147 ms with it, 188 ms
// without.
bool whole_token_in_buffer(TokenInput& in, Token& token) {
    constexpr std::size_t MOST_BYTES = 18;
    const char* const from = in.buffer.get() + in.next;
    const char* const stop = in.buffer.get() + std::min(in.end, in.next + MOST_BYTES + 1);
    const char* to = from;
    while (to < stop && !is_space(*to)) ++to;
    if (to == stop) return false;  // the token may go on past what is looked at
    Scan s;
    scan(s, from, to);
    finish(token, s);
    token.text.assign(from, to);
    in.next += static_cast<std::size_t>(to - from);
    return true;
}

// Appends a piece of the token; once the token is malformed, only up to its
// excerpt's length (a long number that turns out malformed lets go of its
// digits).
void keep(Token& token, const Scan& s, const char* from, const char* to) {
    const auto piece = static_cast<std::size_t>(to - from);
    if (s.state != State::bad) {
        token.text.append(from, piece);
        return;
    }
    if (token.text.size() > TOKEN_EXCERPT_BYTES) {
        token.text = token.text.substr(0, TOKEN_EXCERPT_BYTES);
        token.truncated = true;
        return;
    }
    const std::size_t room = TOKEN_EXCERPT_BYTES - token.text.size();
    token.text.append(from, std::min(piece, room));
    if (piece > room) token.truncated = true;
}

}  // namespace

Token read_token(TokenInput& in) {
    if (!in.started) {
        in.started = true;
        skip_byte_order_mark(in);
    }
    Token token;
    while (true) {
        while (in.next < in.end && is_space(in.buffer[in.next])) ++in.next;
        if (in.next < in.end) break;
        if (!refill(in)) return token;
    }

    token.found = true;
    if (whole_token_in_buffer(in, token)) return token;
    Scan s;
    while (true) {
        const char* const from = in.buffer.get() + in.next;
        const char* const stop = in.buffer.get() + in.end;
        const char* to = from;
        while (to < stop && !is_space(*to)) ++to;
        scan(s, from, to);
        if (!token.truncated) keep(token, s, from, to);
        in.next += static_cast<std::size_t>(to - from);
        if (to < stop || !refill(in)) break;  // a space ends the token, and so does the end of input
    }
    finish(token, s);
    return token;
}

// Each entry of a full-range matrix (11 bytes and a space) in about a
// third of read_token's time, with its message text and general cases:
// order 5000, 275 MB, read in 0.38 s against 1.1 s.
std::size_t read_plain_integers(TokenInput& in, std::span<std::int32_t> out) {
    constexpr std::size_t MOST_DIGITS = 10;
    constexpr std::int64_t MOST = std::int64_t{1} << 31;  // |INT32_MIN|
    if (!in.started) return 0;
    const char* const end = in.buffer.get() + in.end;
    const char* next = in.buffer.get() + in.next;
    std::size_t count = 0;
    for (; count < out.size(); ++count) {
        while (next < end && is_space(*next)) ++next;
        // A sign, the digits and the byte after them, in the buffer.
        if (end - next < static_cast<std::ptrdiff_t>(MOST_DIGITS + 2)) break;
        const bool negative = *next == '-';
        const char* const digits = next + (negative || *next == '+');
        const char* p = digits;
        std::int64_t magnitude = 0;
        for (; p < digits + MOST_DIGITS && is_digit(*p); ++p) magnitude = magnitude * 10 + (*p - '0');
        // The token must end here.
        if (p == digits || !is_space(*p) || magnitude > (negative ? MOST : MOST - 1)) break;
        out[count] = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        next = p;
    }
    in.next = static_cast<std::size_t>(next - in.buffer.get());
    return count;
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

// Reads whitespace-separated tokens from a stream, one at a time, each with
// its shape (an integer, a fraction, a decimal, or none of them), in memory
// that grows with the length of a number but not with that of a malformed
// token or of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <streambuf>
#include <string>

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t{1} << 16;

enum class Cursor { line_start, after_prompt, after_typed_text };

// A stream read a buffer at a time: as many bytes as the stream has ready,
// so that a person at a terminal or a program at the other end of a pipe is
// never waited for beyond what it has sent.
struct TokenInput {
    std::streambuf* source = nullptr;  // nullptr: no input at all
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(INPUT_BUFFER_BYTES);
    std::size_t next = 0;  // the first unread byte of buffer
    std::size_t end = 0;   // one past the last byte read into buffer
    bool ended = false;    // the source has no more bytes, and is not asked again
    bool failed = false;   // ...because reading it failed
    bool started = false;  // the first token has been asked for (and a byte-order mark skipped)
    // At a terminal, where the cursor stands: the echo of each read leaves
    // it after typed text unless the read ended with a line end (a terminal
    // delivers a line per read, or what was typed before a Ctrl-D); a
    // prompt, which the caller notes here, leaves it after the prompt.
    Cursor cursor = Cursor::line_start;
};

inline TokenInput token_input(std::streambuf* source) {
    TokenInput input;
    input.source = source;
    return input;
}

// What a token looks like, from its bytes alone.
enum class Shape {
    integer,    // an optional sign, then digits: "7", "+7", "-0012"
    fraction,   // an integer, '/', digits: "-3/4", "2/4", "1/0"
    decimal,    // an integer, a point or a comma, digits: "0,5", "-1.25"
    malformed,  // anything else: "3,", ",5", "1/", "--1", "1e5", "1/2.5"
};

struct Token {
    bool found = false;  // false: the input ended before a token began
    Shape shape = Shape::malformed;
    // The value of an integer, held to within +-(2^32) so that every value
    // outside the 32-bit range still compares as outside it.
    std::int64_t value = 0;
    // The whole token, unless malformed: then only its first bytes (the
    // memory does not grow with the length of a malformed token).
    std::string text;
    bool truncated = false;  // text is the start of a longer token
};

// What of a malformed token is kept for its message: enough for the longest
// excerpt an error line shows (messages.hpp), even with every byte shown
// as itself.
inline constexpr std::size_t TOKEN_EXCERPT_BYTES = 80;

// Skips whitespace, then consumes one maximal run of other bytes. The byte
// that ends the token is left unread. Before the first token, a UTF-8
// byte-order mark at the very start of the input is skipped.
Token read_token(TokenInput& in);

// The fast path for a matrix's entries: reads into `out` the tokens from
// here on that are plain 32-bit integers (an optional sign and 1 to 10
// digits, in range) lying whole in the buffer with the byte after them, and
// stops before the first that is not, or when the buffer or `out` is used
// up. Gives how many it read; read_token takes what it stopped at, with the
// whole general treatment. Only after the first read_token.
std::size_t read_plain_integers(TokenInput& in, std::span<std::int32_t> out);

// Consumes everything up to and including the next line end.
void skip_line(TokenInput& in);


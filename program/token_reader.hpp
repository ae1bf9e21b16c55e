// Reads whitespace-separated decimal integers from a stream, one token at a
// time, in memory that does not grow with the length of a token or of the
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t{1} << 16;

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
};

inline TokenInput token_input(std::streambuf* source) {
    TokenInput input;
    input.source = source;
    return input;
}

struct Token {
    bool found = false;       // false: the input ended before a token began
    bool is_integer = false;  // an optional sign directly followed by digits, nothing else
    // The value when is_integer, held to within +-(2^32) so that every value
    // outside the 32-bit range still compares as outside it.
    std::int64_t value = 0;
    std::string excerpt;      // the token's first bytes, for messages
    bool truncated = false;   // the token is longer than excerpt
};

inline constexpr std::size_t TOKEN_EXCERPT_BYTES = 32;

// Skips whitespace, then consumes one maximal run of other bytes. The byte
// that ends the token is left unread.
Token read_token(TokenInput& in);

// Consumes everything up to and including the next line end.
void skip_line(TokenInput& in);

// The excerpt in double quotes, with every byte that is not printable ASCII,
// and the quote and backslash themselves, written as an escape; "..." marks
// a cut.
std::string quoted_excerpt(const Token& token);

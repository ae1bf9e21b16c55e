// Reads whitespace-separated decimal integers from a stream, one token at a
// time, in memory that does not grow with the length of the token.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>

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
Token read_token(std::streambuf& in);

// The excerpt in double quotes, with every byte that is not printable ASCII,
// and the quote and backslash themselves, written as an escape; "..." marks
// a cut.
std::string quoted_excerpt(const Token& token);

// Asks for the order and the rows of a square integer matrix and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <ostream>
#include <vector>

#include "token_reader.hpp"

// The line written to the error stream when the output cannot be written.
inline constexpr std::string_view WRITE_FAILURE_MESSAGE =
    "Errore: impossibile scrivere sull'output standard";

// The line written to the error stream when the input cannot be read.
inline constexpr std::string_view READ_FAILURE_MESSAGE = "Errore: impossibile leggere l'input standard";

struct SquareMatrix {
    std::int32_t order = 0;
    std::vector<std::int32_t> entries;  // row-major, order * order of them
};

// Writes the prompts to out and reads the matrix from in. Bad input is
// reported in one line on err; then, when a person is typing, the rest of
// that line is dropped and the order, or the whole row, asked for again;
// otherwise, and at the end of the input or a failed read or write, there
// is no matrix. Memory is taken as rows arrive, not for the order announced.
std::optional<SquareMatrix> read_matrix(TokenInput& in, std::ostream& out, std::ostream& err, bool person_typing);

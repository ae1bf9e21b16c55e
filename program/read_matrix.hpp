// Asks for the order and the rows of a square matrix and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "matrix_entries.hpp"
#include "numbers.hpp"
#include "token_reader.hpp"

struct SquareMatrix {
    std::int32_t order = 0;
    MatrixEntries entries;  // row-major, order * order of them
    Notation notation = Notation::integer;  // how the entries were written, and so the determinant
};

// How the matrix is read.
struct Reading {
    bool prompts = true;         // ask for the order and each row on out
    bool person_typing = false;  // the input is a terminal
    std::string file;            // the file read, named in messages; empty or "-": the standard input
    bool nothing_after = false;  // only whitespace may follow the matrix, up to the end of the input
};

// Reads the matrix from in, writing the prompts to out when asked to. Bad
// input is reported in one line on err, begun on a line of its own where a
// person at a terminal has the cursor after text; then, when a person is
// typing, the rest of that line is dropped and the order, or the whole row,
// asked for again; otherwise, and at the end of the input or a failed read
// or write, there is no matrix. With how.nothing_after, a token after the
// matrix is bad input too; without, what follows the matrix is not read.
// Entries beyond 32 bits make the memory be checked again as their rows
// arrive; a row that makes the matrix too large for it is bad input too. Memory is taken as rows arrive, not for the
// order announced.
std::optional<SquareMatrix> read_matrix(TokenInput& in, std::ostream& out, std::ostream& err, const Reading& how);

// The console dialogue: asks for the order and the rows of a square matrix,
// then prints its determinant; or, from a file, reads the matrix
// without asking.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "determinant.hpp"
#include "read_matrix.hpp"

// Which of the streams a person is at, as the caller knows it.
struct Terminals {
    bool input = false;  // a typing mistake costs its row, not the dialogue
    bool error = false;  // a long computation shows its progress there
};

// Runs the whole dialogue once. Returns the exit status: 0 after printing the
// determinant, 1 after bad input (at a terminal: input that ended or failed),
// a failed read or a failed write, reported in one line on err.
// With `elsewhere`, a large order's primes are shared with the processes
// beside this one (the program's MPI ranks).
int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals = {},
                 const Elsewhere& elsewhere = {});

// The same on a matrix read from `source` without prompts: the file named
// `file` ("-": the standard input).
int run_on_input(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                 const std::string& file, const Elsewhere& elsewhere = {});

// The console dialogue: asks for the order and the rows of a square integer
// matrix, then prints its determinant.
#pragma once

#include <istream>
#include <ostream>

#include "read_matrix.hpp"

// Which of the streams a person is at, as the caller knows it.
struct Terminals {
    bool input = false;  // a typing mistake costs its row, not the dialogue
    bool error = false;  // a long computation shows its progress there
};

// Runs the whole dialogue once. Returns the exit status: 0 after printing the
// determinant, 1 after bad input (at a terminal: input that ended or failed),
// a failed read or a failed write, reported in one line on err.
int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals = {});

// The console dialogue: asks for the order and the rows of a square integer
// matrix, then prints its determinant.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

// The line written to the error stream when the output cannot be written.
inline constexpr std::string_view WRITE_FAILURE_MESSAGE =
    "Errore: impossibile scrivere sull'output standard";

// The line written to the error stream when the input cannot be read.
inline constexpr std::string_view READ_FAILURE_MESSAGE = "Errore: impossibile leggere l'input standard";

// Runs the whole dialogue once. Returns the exit status: 0 after printing the
// determinant, 1 after bad input, a failed read or a failed write, reported in one line on
// err.
int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err);

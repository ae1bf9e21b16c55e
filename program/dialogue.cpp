#include "dialogue.hpp"

#include "determinant.hpp"

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals) {
    TokenInput input = token_input(in.rdbuf());
    const auto matrix = read_matrix(input, out, err, terminals.input);
    if (!matrix) return 1;

    out << "Determinante: " << determinant(matrix->entries, matrix->order) << '\n';
    out << '\n';
    if (out.flush()) return 0;
    err << WRITE_FAILURE_MESSAGE << '\n';
    return 1;
}

#include "dialogue.hpp"

#include "determinant.hpp"
#include "machine_limits.hpp"
#include "progress_line.hpp"

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals) {
    if (!thread_setting_is_valid(err)) return 1;
    TokenInput input = token_input(in.rdbuf());
    const auto matrix = read_matrix(input, out, err, terminals.input);
    if (!matrix) return 1;

    ProgressLine progress{&err, Clock::now()};
    ProgressReport report;
    if (terminals.error) report = [&progress](double done) { show_progress(progress, done, Clock::now()); };
    const mpz_class value = determinant(matrix->entries, matrix->order, report);
    erase_progress(progress);

    out << "Determinante: " << value << '\n';
    out << '\n';
    if (out.flush()) return 0;
    err << WRITE_FAILURE_MESSAGE << '\n';
    return 1;
}

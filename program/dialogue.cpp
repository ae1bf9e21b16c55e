#include "dialogue.hpp"

#include "determinant.hpp"
#include "machine_limits.hpp"
#include "messages.hpp"
#include "progress_line.hpp"

namespace {

int read_and_compute(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                     const Reading& how) {
    if (const auto error = thread_setting_error()) {
        err << *error << '\n';
        return 1;
    }
    TokenInput input = token_input(source);
    const auto matrix = read_matrix(input, out, err, how);
    if (!matrix) return 1;

    ProgressLine progress{&err, Clock::now()};
    ProgressReport report;
    if (terminals.error) report = [&progress](double done) { show_progress(progress, done, Clock::now()); };
    const mpz_class value = determinant(matrix->entries, matrix->order, report);
    erase_progress(progress);

    out << "Determinante: " << value << '\n';
    out << '\n';
    if (out.flush()) return 0;
    report_write_failure(err);
    return 1;
}

}  // namespace

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals) {
    return read_and_compute(in.rdbuf(), out, err, terminals, Reading{true, terminals.input, "", false});
}

int run_on_input(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                 const std::string& file) {
    return read_and_compute(source, out, err, terminals, Reading{false, terminals.input, file, true});
}

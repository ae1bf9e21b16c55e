#include "dialogue.hpp"

#include <new>
#include <span>

#include "determinant.hpp"
#include "machine_limits.hpp"
#include "messages.hpp"
#include "progress_line.hpp"

namespace {

// The determinant, written as the entries were.
// Decimals held as integers: their rows' scaling divided out.
std::string determinant_text(const SquareMatrix& m, const ProgressReport& report, const Elsewhere& elsewhere) {
    const MatrixEntries& e = m.entries;
    if (e.width == Width::fractions)
        return written(determinant(std::span<const mpq_class>(e.fractions), m.order, report), m.notation);
    mpz_class det = e.width == Width::small
                        ? determinant(std::span<const std::int32_t>(e.small), m.order, report, elsewhere)
                        : determinant(std::span<const mpz_class>(e.integers), m.order, report);
    if (e.places.empty()) return det.get_str();
    mpq_class value(std::move(det), scaling_of_rows(e));
    value.canonicalize();
    return written(value, m.notation);
}

int read_and_compute(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                     const Reading& how, const Elsewhere& elsewhere) {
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
    const std::string value = determinant_text(*matrix, report, elsewhere);
    erase_progress(progress);

    out << "Determinante: " << value << '\n';
    out << '\n';
    if (out.flush()) return 0;
    report_write_failure(err);
    return 1;
}

// Memory that runs out all the same (a number longer than the memory left,
// where the system refuses it) is one error line too.
int run_guarded(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                const Reading& how, const Elsewhere& elsewhere) {
    try {
        return read_and_compute(source, out, err, terminals, how, elsewhere);
    } catch (const std::bad_alloc&) {
        err << OUT_OF_MEMORY_MESSAGE << '\n';
        return 1;
    }
}

}  // namespace

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, Terminals terminals,
                 const Elsewhere& elsewhere) {
    return run_guarded(in.rdbuf(), out, err, terminals, Reading{true, terminals.input, "", false}, elsewhere);
}

int run_on_input(std::streambuf* source, std::ostream& out, std::ostream& err, Terminals terminals,
                 const std::string& file, const Elsewhere& elsewhere) {
    return run_guarded(source, out, err, terminals, Reading{false, terminals.input, file, true}, elsewhere);
}

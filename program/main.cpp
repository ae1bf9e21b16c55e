#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_line.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "messages.hpp"
#ifdef DETERMINANTE_MPI
#include "mpi_ranks.hpp"
#endif

namespace {

// Writes a whole text to out: the status of a run that only does that.
int print(std::string_view text) {
    if (std::cout << text << std::flush) return 0;
    report_write_failure(std::cerr);
    return 1;
}

int read_file(const std::string& name, Terminals terminals, const Elsewhere& elsewhere) {
    if (name == "-") return run_on_input(std::cin.rdbuf(), std::cout, std::cerr, terminals, name, elsewhere);
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        std::cerr << directory_message(name) << '\n';
        return 1;
    }
    std::filebuf file;
    errno = 0;
    // Text mode, as the standard input has: on Windows that ends the input
    // at a Ctrl-Z byte there too.
    if (!file.open(name, std::ios::in)) {
        std::cerr << cannot_open_message(name, errno) << '\n';
        return 1;
    }
    terminals.input = false;  // the file is read, not typed
    return run_on_input(&file, std::cout, std::cerr, terminals, name, elsewhere);
}

// The action the command line asks for; its exit status.
int run_command(const Command& command, Terminals terminals, const Elsewhere& elsewhere) {
    switch (command.action) {
        case Command::Action::help:
            return print(help_text());
        case Command::Action::version:
            return print(version_text(DETERMINANTE_VERSION));
        case Command::Action::refuse:
            std::cerr << command.error << '\n';
            return 1;
        case Command::Action::dialogue:
            return run_dialogue(std::cin, std::cout, std::cerr, terminals, elsewhere);
        case Command::Action::read_file:
            return read_file(command.file, terminals, elsewhere);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);  // whole-buffer reads and writes; the program uses no stdio
    make_broken_pipe_a_write_error();
    const auto out_console = console_text_buffer(1);
    const auto err_console = console_text_buffer(2);
    const auto piped_input = piped_input_buffer();
    std::streambuf* const out_file = out_console ? std::cout.rdbuf(out_console.get()) : nullptr;
    std::streambuf* const err_file = err_console ? std::cerr.rdbuf(err_console.get()) : nullptr;
    std::streambuf* const in_file = piped_input ? std::cin.rdbuf(piped_input.get()) : nullptr;

    const Command command = command_from(std::vector<std::string_view>(argv + 1, argv + argc));
    const Terminals terminals{input_is_terminal(), error_is_terminal()};
#ifdef DETERMINANTE_MPI
    // Under mpirun, rank 0 runs the command and the other ranks take their
    // share of its primes; alone, the program as it is.
    int status = run_on_ranks(
        [&](const Elsewhere& elsewhere) { return run_command(command, terminals, elsewhere); });
#else
    int status = run_command(command, terminals, {});
#endif
    // A console window that closes when the program ends must first show the
    // result or the error: also that of a file dropped on the program's icon.
    const bool ran = command.action == Command::Action::dialogue || command.action == Command::Action::read_file;
    if (ran && console_is_interactive()) {
        wait_for_key(std::cout);
        if (status == 0 && !std::cout) {
            report_write_failure(std::cerr);
            status = 1;
        }
    }
    // The standard buffers back before the console's go.
    if (out_file) std::cout.flush().rdbuf(out_file);
    if (err_file) std::cerr.flush().rdbuf(err_file);
    if (in_file) std::cin.rdbuf(in_file);
    return status;
}

#include <iostream>

#include "console.hpp"
#include "dialogue.hpp"

int main() {
    std::ios::sync_with_stdio(false);  // whole-buffer reads and writes; the program uses no stdio
    make_broken_pipe_a_write_error();

    const Terminals terminals{input_is_terminal(), error_is_terminal()};
    int status = run_dialogue(std::cin, std::cout, std::cerr, terminals);
    // A console window that closes when the program ends must first show the
    // result or the error.
    if (console_is_interactive()) {
        wait_for_key(std::cout);
        if (status == 0 && !std::cout) {
            std::cerr << WRITE_FAILURE_MESSAGE << '\n';
            status = 1;
        }
    }
    return status;
}

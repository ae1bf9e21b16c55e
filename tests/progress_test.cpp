// The progress line of a long computation, at a real terminal and in a pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "at_terminal.hpp"
#include "large_matrices.hpp"
#include "structured_matrices.hpp"

namespace {

const std::string LABEL = "\rCalcolo del determinante: ";
const std::string ERASED = std::string("\r").append(LABEL.size() - 1 + 5, ' ').append("\r");

struct Shown {
    std::string screen;
    int status = -1;
    std::chrono::duration<double> took{};
};

// The program with `input` as its standard input and the terminal as its
// standard output and error, on one thread.
Shown at_terminal(const std::string& input) {
    std::FILE* file = input_file(input);
    const auto start = std::chrono::steady_clock::now();
    AtTerminal terminal(file, "DETERMINANTE_THREADS=1");
    terminal.read_to_the_end();
    Shown shown;
    shown.status = terminal.wait_status();
    shown.took = std::chrono::steady_clock::now() - start;
    shown.screen = terminal.screen;
    std::fclose(file);
    return shown;
}

struct Piped {
    std::string out;
    std::string err;
    int status = -1;
};

std::string contents_of(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

// The program with `input` as its standard input and files as its standard
// output and error, on one thread.
Piped piped(const std::string& input) {
    std::FILE* in = input_file(input);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(in), STDIN_FILENO);
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        setenv("DETERMINANTE_THREADS", "1", 1);
        execl(DETERMINANTE_PROGRAM, DETERMINANTE_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Piped run{contents_of(out), contents_of(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    for (std::FILE* file : {in, out, err}) std::fclose(file);
    return run;
}

// The percentages shown, in order.
std::vector<int> percentages(const std::string& screen) {
    std::vector<int> shown;
    for (auto at = screen.find(LABEL); at != std::string::npos; at = screen.find(LABEL, at + 1))
        shown.push_back(std::stoi(screen.substr(at + LABEL.size())));
    return shown;
}

TEST(Progress, ALongComputationShowsItsProgressThenErasesIt) {
    // The first of these orders that keeps the program busy well over the
    // progress line's delay; the faster the library, the larger the order.
    // Dense, with a small determinant under entries near 2^31, so that every
    // long stage runs: the lifting, Cramer's bound, the second solution, the
    // powers of two and the primes (a shuffled triangular matrix would fall
    // into 1 by 1 blocks, done in milliseconds).
    for (const std::int32_t n : {200, 300, 450, 700, 1000, 1500, 2000}) {
        const StructuredMatrix s = *structured_matrix("det2", n, static_cast<std::uint64_t>(n));
        const KnownSquare k{n, s.m.entries, *s.det};
        const Shown shown = at_terminal(typed(k));
        ASSERT_TRUE(exited_with(shown.status, 0)) << "order " << n;
        const std::string result = "Determinante: " + k.det.get_str() + "\r\n\r\n";
        ASSERT_GE(shown.screen.size(), result.size());
        EXPECT_EQ(shown.screen.substr(shown.screen.size() - result.size()), result) << "order " << n;
        if (shown.took < std::chrono::seconds(1)) {
            EXPECT_EQ(shown.screen.find(LABEL), std::string::npos) << "no progress within the first second";
        }
        if (shown.took < std::chrono::milliseconds(1500)) continue;

        const std::vector<int> shown_percentages = percentages(shown.screen);
        ASSERT_FALSE(shown_percentages.empty()) << "order " << n << ", " << shown.took.count() << " s";
        for (std::size_t i = 1; i < shown_percentages.size(); ++i)
            EXPECT_LT(shown_percentages[i - 1], shown_percentages[i]) << "each shown once, rising";
        EXPECT_LE(shown_percentages.back(), 100);
        const auto last = shown.screen.rfind(LABEL);
        const std::string after_last = shown.screen.substr(last + LABEL.size());
        const std::string expected_tail = std::to_string(shown_percentages.back()) + " %" + ERASED + result;
        EXPECT_EQ(after_last, expected_tail) << "the line is erased, then the result written";

        // The same computation with the error stream in a file shows nothing there.
        const Piped run = piped(typed(k));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::string prompts = "Ordine della matrice: ";
        for (std::int32_t i = 0; i < n; ++i) prompts += "Riga " + std::to_string(i) + ": ";
        EXPECT_EQ(run.out, prompts + "Determinante: " + k.det.get_str() + "\n\n");
        return;
    }
    GTEST_SKIP() << "no order up to 2000 takes over 1.5 s on one thread";
}

}  // namespace

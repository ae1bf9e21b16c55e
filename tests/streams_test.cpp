// The program between pipes and files, step by step: what it has written
// before each wait for input, and writes that fail midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const PROGRAM = DETERMINANTE_PROGRAM;
const std::string WRITE_FAILURE = "Errore: impossibile scrivere sullo standard output\n";

// Starts the program on the given descriptors, with files limited to
// `file_size_limit` bytes when that is not negative.
pid_t start(int in, int out, int err, long file_size_limit = -1) {
    const pid_t child = fork();
    if (child == 0) {
        if (file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the program
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The exit status; -1 when a signal ended the program, or when it had not
// ended within a few seconds and was killed.
int exit_code(pid_t child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads from `from` until what has been read ends with `text`, for at most
// a few seconds.
bool read_until_it_ends_with(int from, std::string& read_so_far, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_so_far.size() < text.size() || read_so_far.compare(read_so_far.size() - text.size(), text.size(), text) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd ready{from, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got <= 0) return false;
        read_so_far.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

TEST(Streams, EachPromptIsWrittenBeforeTheWaitForItsAnswer) {
    int to_program[2];
    int from_program[2];
    ASSERT_EQ(pipe(to_program), 0);
    ASSERT_EQ(pipe(from_program), 0);
    const int no_errors = open("/dev/null", O_WRONLY);
    const pid_t child = start(to_program[0], from_program[1], no_errors);
    close(to_program[0]);
    close(from_program[1]);
    close(no_errors);

    const struct {
        const char* typed;
        const char* then_written;
    } steps[] = {
        {"", "Ordine della matrice: "}, {"2\n", "Riga 0: "}, {"1 2\n", "Riga 1: "}, {"3\n", ""}, {"4\n", "Determinante: -2\n\n"},
    };
    std::string written;
    for (const auto& step : steps) {
        const std::string typed = step.typed;
        ASSERT_EQ(write(to_program[1], typed.data(), typed.size()), ssize_t(typed.size()));
        EXPECT_TRUE(read_until_it_ends_with(from_program[0], written, step.then_written))
            << "after " << typed << " written: " << written;
    }
    close(to_program[1]);
    close(from_program[0]);
    EXPECT_EQ(exit_code(child), 0);
}

TEST(Streams, AWriteThatFailsMidwayIsAFailure) {
    const std::string whole = "Ordine della matrice: Riga 0: Riga 1: Determinante: -2\n\n";
    // Output files that hold: the order prompt exactly; one more byte; all
    // prompts; all but the last line end; everything.
    const long limits[] = {22, 23, 38, 55, 56};
    for (const long limit : limits) {
        std::FILE* in = std::tmpfile();
        std::fputs("2\n1 2\n3 4\n", in);
        std::fflush(in);
        std::rewind(in);
        std::FILE* out = std::tmpfile();
        int errors[2];  // a pipe, which the limit on files leaves alone
        ASSERT_EQ(pipe(errors), 0);
        const pid_t child = start(fileno(in), fileno(out), errors[1], limit);
        close(errors[1]);
        const int code = exit_code(child);
        std::string error(256, '\0');
        error.resize(static_cast<std::size_t>(std::max<ssize_t>(read(errors[0], error.data(), error.size()), 0)));
        close(errors[0]);
        std::fclose(in);
        std::fclose(out);

        const bool fits = limit >= static_cast<long>(whole.size());
        EXPECT_EQ(code, fits ? 0 : 1) << "limit " << limit;
        EXPECT_EQ(error, fits ? "" : WRITE_FAILURE) << "limit " << limit;
    }
}

TEST(Streams, AReaderThatGoesMidwayEndsTheProgramQuietly) {
    // As `determinante | head -c 22`: the reader takes the first prompt and
    // goes; the next prompt then finds no reader.
    // Closed on exec, so that the program holds no reader of its own output.
    int to_program[2];
    int from_program[2];
    int errors[2];
    ASSERT_EQ(pipe2(to_program, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_program, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    const pid_t child = start(to_program[0], from_program[1], errors[1]);
    for (int fd : {to_program[0], from_program[1], errors[1]}) close(fd);

    std::string written;
    EXPECT_TRUE(read_until_it_ends_with(from_program[0], written, "Ordine della matrice: "));
    close(from_program[0]);
    ASSERT_EQ(write(to_program[1], "2\n", 2), 2);
    EXPECT_EQ(exit_code(child), 1);
    close(to_program[1]);
    std::string error(256, '\0');
    error.resize(static_cast<std::size_t>(std::max<ssize_t>(read(errors[0], error.data(), error.size()), 0)));
    close(errors[0]);
    EXPECT_EQ(error, "");
}

}  // namespace

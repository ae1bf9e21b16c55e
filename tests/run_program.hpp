// Runs the built program as a separate process on a given standard input.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum class Output { captured, full_device, closed_pipe };

struct Finished {
    std::string out;
    std::string err;
    int status = -1;       // the exit status, or -1 when a signal ended the program
    long peak_memory_kb = 0;
};

inline std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

// A temporary file holding `text`, ready to be read from its start.
inline std::FILE* file_of(std::string_view text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

// Runs program with in as standard input (closed when in is nullptr). The
// peak memory is the child's own only when this process is small itself, as
// the child starts as a copy of it.
inline Finished run_program(const char* program, std::FILE* in, Output output = Output::captured) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();

    int pipe_ends[2] = {-1, -1};
    if (output == Output::closed_pipe) {
        if (pipe(pipe_ends) != 0) return {};
        close(pipe_ends[0]);  // the reader has gone before anything is written
    }
    const pid_t child = fork();
    if (child == 0) {
        if (in)
            dup2(fileno(in), STDIN_FILENO);
        else
            close(STDIN_FILENO);
        if (output == Output::full_device)
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        else if (output == Output::closed_pipe)
            dup2(pipe_ends[1], STDOUT_FILENO);
        else
            dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);

    Finished run;
    int wait_status = 0;
    rusage usage{};
    wait4(child, &wait_status, 0, &usage);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.peak_memory_kb = usage.ru_maxrss;
    run.out = contents(out);
    run.err = contents(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

inline Finished run_program(const char* program, std::string_view input, Output output = Output::captured) {
    std::FILE* in = file_of(input);
    Finished finished = run_program(program, in, output);
    std::fclose(in);
    return finished;
}

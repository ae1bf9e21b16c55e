// run_program.hpp's part for POSIX systems: fork and exec.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temporary_file.hpp"

// Runs program with the given arguments in this process, a child.
[[noreturn]] inline void exec_program(const char* program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
}

inline std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The peak memory is the child's own only when this process is small
// itself, as the child starts as a copy of it.
inline Finished run_program(const char* program, std::FILE* in, Output output = Output::captured,
                            const std::vector<std::string>& arguments = {}) {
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
        exec_program(program, arguments);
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

inline Finished run_program_through_pipes(const char* program, std::string_view input,
                                          const std::vector<std::string>& arguments = {}) {
    if (input.size() > PIPE_INPUT_BYTES) return {"", "input too long for a pipe", -1};
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    close(in[1]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
        exec_program(program, arguments);
    }
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    Finished run;
    run.out = read_to_end(out[0]);
    run.err = read_to_end(err[0]);
    close(out[0]);
    close(err[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

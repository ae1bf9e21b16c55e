// Runs the built program as a separate process on a given standard input.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Where the standard output goes: a file to read afterwards, a device on
// which every write fails, or a pipe whose reader has gone.
enum class Output { captured, full_device, closed_pipe };

struct Finished {
    std::string out;
    std::string err;
    int status = -1;       // the exit status, or -1 when a signal ended the program
    long peak_memory_kb = 0;
};

// What a pipe holds before anyone reads it, on every platform: the input
// is written whole before the program starts.
inline constexpr std::size_t PIPE_INPUT_BYTES = 4096;

inline std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

// The platform's part, with the same functions in each:
//   Finished run_program(const char* program, std::FILE* in, Output output, arguments);
//     runs program with in as standard input (closed when in is nullptr)
//   Finished run_program_through_pipes(const char* program, std::string_view input, arguments);
//     standard input, output and error are pipes; for at most
//     PIPE_INPUT_BYTES of input and a few kilobytes of output
#ifdef _WIN32
#include "run_program_windows.hpp"
#else
#include "run_program_posix.hpp"
#endif

// A temporary file holding `text`, ready to be read from its start.
inline std::FILE* file_of(std::string_view text) {
    std::FILE* file = temporary_file();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

inline Finished run_program(const char* program, std::string_view input, Output output = Output::captured,
                            const std::vector<std::string>& arguments = {}) {
    std::FILE* in = file_of(input);
    Finished finished = run_program(program, in, output, arguments);
    std::fclose(in);
    return finished;
}

// run_program.hpp's part for Windows: CreateProcess with the standard
// handles given.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#include <psapi.h>

#include "temporary_file.hpp"

inline HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// A copy of handle that the child inherits; the originals stay private, so
// that a pipe ends when its last holder closes it.
inline HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

inline void close_handles(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles)
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// Starts program (a name without a folder is looked for first in the folder
// of this test program) with the given standard handles, inherited, and the
// arguments, each in double quotes (the tests' own hold no quote and end in
// no backslash).
inline bool start_program(const char* program, HANDLE in, HANDLE out, HANDLE err, PROCESS_INFORMATION& process,
                          const std::vector<std::string>& arguments) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(in);
    startup.hStdOutput = inheritable(out);
    startup.hStdError = inheritable(err);
    std::string command_line = std::string("\"") + program + "\"";
    for (const std::string& argument : arguments) command_line += " \"" + argument + "\"";
    const bool started = CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    close_handles({startup.hStdInput, startup.hStdOutput, startup.hStdError});
    return started;
}

// Waits for the process to end; an exception's code (0xC0000000 and up)
// counts as the end by a signal elsewhere. The peak memory is read while
// the program runs too: Wine reports none for a process that has ended,
// Windows the whole peak.
inline void wait_for(const PROCESS_INFORMATION& process, Finished& run) {
    SIZE_T peak = 0;
    for (bool running = true; running;) {
        running = WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT;
        PROCESS_MEMORY_COUNTERS counters{};
        if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters) && counters.PeakWorkingSetSize > peak)
            peak = counters.PeakWorkingSetSize;
    }
    run.peak_memory_kb = static_cast<long>(peak / 1024);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    close_handles({process.hProcess, process.hThread});
}

inline std::string read_to_end(HANDLE handle) {
    std::string text;
    char buffer[4096];
    for (DWORD got = 0; ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0;) text.append(buffer, got);
    return text;
}

inline Finished run_program(const char* program, std::FILE* in, Output output = Output::captured,
                            const std::vector<std::string>& arguments = {}) {
    std::FILE* out = temporary_file();
    std::FILE* err = temporary_file();
    HANDLE out_handle = nullptr;
    if (output == Output::full_device) {
        // Windows has no device that is always full; a handle without the
        // right to write fails every write just the same.
        out_handle = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    } else if (output == Output::closed_pipe) {
        HANDLE reader = nullptr;
        if (!CreatePipe(&reader, &out_handle, nullptr, 0)) return {};
        CloseHandle(reader);  // the reader has gone before anything is written
    }

    Finished run;
    PROCESS_INFORMATION process{};
    const bool started = start_program(program, in ? handle_of(in) : nullptr,
                                       output == Output::captured ? handle_of(out) : out_handle, handle_of(err), process,
                                       arguments);
    if (output != Output::captured) close_handles({out_handle});
    if (started) {
        wait_for(process, run);
        run.out = contents(out);
        run.err = contents(err);
    }
    std::fclose(out);
    std::fclose(err);
    return run;
}

inline Finished run_program_through_pipes(const char* program, std::string_view input,
                                          const std::vector<std::string>& arguments = {}) {
    if (input.size() > PIPE_INPUT_BYTES) return {"", "input too long for a pipe", -1};
    HANDLE in_reader, in_writer, out_reader, out_writer, err_reader, err_writer;
    if (!CreatePipe(&in_reader, &in_writer, nullptr, 1 << 16)) return {};
    if (!CreatePipe(&out_reader, &out_writer, nullptr, 1 << 16)) return {};
    if (!CreatePipe(&err_reader, &err_writer, nullptr, 1 << 16)) return {};
    DWORD written = 0;
    WriteFile(in_writer, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_writer);

    Finished run;
    PROCESS_INFORMATION process{};
    const bool started = start_program(program, in_reader, out_writer, err_writer, process, arguments);
    close_handles({in_reader, out_writer, err_writer});
    if (started) {
        run.out = read_to_end(out_reader);
        run.err = read_to_end(err_reader);
        wait_for(process, run);
    }
    close_handles({out_reader, err_reader});
    return run;
}

// The built program on the slave side of a new pseudo-terminal; the test
// holds the master side, which shares the slave's settings, types on it and
// reads what the program shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

struct AtTerminal {
    int master = -1;
    pid_t pid = -1;
    std::string screen;

    // With `input`, standard input is that file instead of the terminal;
    // `environment` is one NAME=VALUE added to the program's environment;
    // `arguments` follow the program's name.
    explicit AtTerminal(std::FILE* input = nullptr, const char* environment = nullptr,
                        const std::vector<std::string>& arguments = {}) {
        std::vector<char*> argv{const_cast<char*>(DETERMINANTE_PROGRAM)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            const rlimit no_core_file{0, 0};  // SIGQUIT would leave one
            setrlimit(RLIMIT_CORE, &no_core_file);
            if (input) dup2(fileno(input), STDIN_FILENO);
            if (environment) putenv(const_cast<char*>(environment));
            execv(DETERMINANTE_PROGRAM, argv.data());
            _exit(127);
        }
    }
    AtTerminal(const AtTerminal&) = delete;
    AtTerminal& operator=(const AtTerminal&) = delete;
    ~AtTerminal() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    void type(const std::string& keys) const { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads the screen until it holds `text` after the first `from` bytes,
    // for at most `patience`.
    bool shows(const std::string& text, std::size_t from = 0,
               std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (screen.size() < from || screen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!read_some(100)) return false;
        }
        return true;
    }

    // Reads what comes within `wait`, and returns false once the program
    // has closed the terminal.
    bool read_some(int wait_ms) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) <= 0) return true;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return false;
        screen.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // Everything the program shows until it closes the terminal.
    void read_to_the_end() {
        while (read_some(100)) {
        }
    }

    bool still_running_after(std::chrono::milliseconds wait) const {
        usleep(static_cast<useconds_t>(std::chrono::microseconds(wait).count()));
        return waitpid(pid, nullptr, WNOHANG) == 0;
    }

    int wait_status() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    termios settings() const {
        termios now{};
        tcgetattr(master, &now);
        return now;
    }
};

// A temporary file holding `text`, ready to be read from its start.
inline std::FILE* input_file(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

inline bool exited_with(int wait_status, int code) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code; }

#include "console.hpp"

namespace {
constexpr const char* KEY_PROMPT = "Premere un tasto per continuare . . . ";
}

#ifdef _WIN32

#include <conio.h>
#include <windows.h>

namespace {

// A console, not merely a character device: _isatty() is true for the null
// device as well, and a program run with its output sent to NUL would wait
// unseen for a key.
bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

}  // namespace

bool input_is_terminal() { return is_console(STD_INPUT_HANDLE); }

bool error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

bool console_is_interactive() { return input_is_terminal() && is_console(STD_OUTPUT_HANDLE); }

void wait_for_key(std::ostream& out) {
    out << KEY_PROMPT << std::flush;
    const int key = _getch();
    if (key == 0 || key == 0xE0) _getch();  // function and arrow keys send a second code
    out << '\n' << std::flush;
}

void make_broken_pipe_a_write_error() {}

unsigned show_utf8_on_console() {
    if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return 0;
    const UINT previous = GetConsoleOutputCP();
    if (previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return 0;
    return previous;
}

void restore_console_code_page(unsigned code_page) {
    if (code_page != 0) SetConsoleOutputCP(code_page);
}

#else

#include <cerrno>
#include <iterator>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The settings to put back, for the signal handler: a handler gets no
// arguments of ours, so this is the one place it can find them.
termios settings_to_restore;

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restore_terminal_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &settings_to_restore);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool console_is_interactive() { return input_is_terminal() && isatty(STDOUT_FILENO); }

void wait_for_key(std::ostream& out) {
    out << KEY_PROMPT << std::flush;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    settings_to_restore = saved;

    struct sigaction restoring = {};
    restoring.sa_handler = restore_terminal_and_end;
    sigemptyset(&restoring.sa_mask);
    struct sigaction previous[std::size(ENDING_SIGNALS)];
    for (std::size_t s = 0; s < std::size(ENDING_SIGNALS); ++s)
        sigaction(ENDING_SIGNALS[s], &restoring, &previous[s]);

    termios single_key = saved;
    single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &single_key) == 0) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // A key may send several bytes (arrows, accented letters): drop the
        // rest, or it would reach whatever reads the terminal next.
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }

    for (std::size_t s = 0; s < std::size(ENDING_SIGNALS); ++s)
        sigaction(ENDING_SIGNALS[s], &previous[s], nullptr);
    out << '\n' << std::flush;
}

void make_broken_pipe_a_write_error() { std::signal(SIGPIPE, SIG_IGN); }

unsigned show_utf8_on_console() { return 0; }

void restore_console_code_page(unsigned) {}

#endif

#include "console.hpp"

namespace {
constexpr const char* KEY_PROMPT = "Premere un tasto per continuare . . . ";
}

#ifdef _WIN32

#include <algorithm>
#include <cstring>
#include <string>

#include <conio.h>
#include <ext/stdio_filebuf.h>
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

namespace {

// UTF-8 written to a console as UTF-16, each line end as CR LF. A character
// cut by the end of the buffer waits there for the rest of its bytes.
class ConsoleText : public std::streambuf {
public:
    explicit ConsoleText(HANDLE console) : console_(console) { setp(bytes_, bytes_ + sizeof bytes_); }

private:
    int_type overflow(int_type c) override {
        if (!write_out()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (pptr() == epptr()) return traits_type::eof();  // a whole buffer that is no UTF-8 at all
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    int sync() override { return write_out() ? 0 : -1; }

    // The bytes up to the last character that is whole.
    std::size_t whole_length() const {
        const auto length = static_cast<std::size_t>(pptr() - pbase());
        for (std::size_t back = 1; back <= 4 && back <= length; ++back) {
            const auto byte = static_cast<unsigned char>(pbase()[length - back]);
            if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
            const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return needs > back ? length - back : length;
        }
        return length;
    }

    bool write_out() {
        const std::size_t whole = whole_length();
        if (whole > 0) {
            std::wstring text(whole, L'\0');
            const int units = MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(whole), text.data(),
                                                  static_cast<int>(text.size()));
            text.resize(static_cast<std::size_t>(std::max(units, 0)));
            std::wstring lines;
            for (wchar_t c : text) {
                if (c == L'\n') lines += L'\r';
                lines += c;
            }
            for (std::size_t done = 0; done < lines.size();) {
                DWORD written = 0;
                if (!WriteConsoleW(console_, lines.data() + done, static_cast<DWORD>(lines.size() - done), &written,
                                   nullptr) || written == 0)
                    return false;
                done += written;
            }
        }
        const auto rest = static_cast<std::size_t>(pptr() - pbase()) - whole;
        std::memmove(bytes_, pbase() + whole, rest);
        setp(bytes_, bytes_ + sizeof bytes_);
        pbump(static_cast<int>(rest));
        return true;
    }

    HANDLE console_;
    char bytes_[4096];
};

}  // namespace

std::unique_ptr<std::streambuf> console_text_buffer(int standard_stream) {
    const DWORD handle = standard_stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    if (!is_console(handle)) return nullptr;
    return std::make_unique<ConsoleText>(GetStdHandle(handle));
}

std::unique_ptr<std::streambuf> piped_input_buffer() {
    constexpr std::size_t PIPE_READ_BYTES = std::size_t{1} << 16;
    if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) != FILE_TYPE_PIPE) return nullptr;
    return std::make_unique<__gnu_cxx::stdio_filebuf<char>>(0, std::ios::in, PIPE_READ_BYTES);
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

std::unique_ptr<std::streambuf> console_text_buffer(int) { return nullptr; }

std::unique_ptr<std::streambuf> piped_input_buffer() { return nullptr; }

#endif

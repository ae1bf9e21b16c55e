// The key wait at the end of a session at a real terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const PROGRAM = DETERMINANTE_PROGRAM;
const std::string KEY_PROMPT = "Premere un tasto per continuare . . . ";

// The program on the slave side of a new pseudo-terminal; the test holds
// the master side, which shares the slave's settings.
struct AtTerminal {
    int master = -1;
    pid_t pid = -1;
    std::string screen;

    AtTerminal() {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execl(PROGRAM, PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~AtTerminal() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    void type(const std::string& keys) const { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }

    // Reads the screen until it holds `text`, for at most a few seconds.
    bool shows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) return false;
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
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

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(KeyWait, OneKeyEndsTheWaitAndTheSettingsComeBack) {
    AtTerminal terminal;
    ASSERT_TRUE(terminal.shows("Ordine della matrice: "));
    const termios before = terminal.settings();
    terminal.type("1 5\n");
    ASSERT_TRUE(terminal.shows("Determinante: 5\r\n\r\n" + KEY_PROMPT));
    EXPECT_TRUE(terminal.still_running_after(std::chrono::milliseconds(300)));
    EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0u) << "waiting for one key, unechoed";

    terminal.type("x");
    const int status = terminal.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(same_settings(terminal.settings(), before));
    EXPECT_EQ(terminal.screen.find('x'), std::string::npos) << "the key is not echoed";
}

TEST(KeyWait, FollowsAnErrorToo) {
    AtTerminal terminal;
    terminal.type("abc\n");
    ASSERT_TRUE(terminal.shows("Errore: "));
    ASSERT_TRUE(terminal.shows(KEY_PROMPT));
    terminal.type(" ");
    const int status = terminal.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(KeyWait, SettingsComeBackWhenASignalEndsTheWait) {
    struct Ending {
        const char* name;
        void (*end)(AtTerminal&);
        int signal;
    };
    const Ending endings[] = {
        {"Ctrl-C", [](AtTerminal& t) { t.type("\x03"); }, SIGINT},
        {"hang-up", [](AtTerminal& t) { kill(t.pid, SIGHUP); }, SIGHUP},
    };
    for (const auto& ending : endings) {
        AtTerminal terminal;
        ASSERT_TRUE(terminal.shows("Ordine della matrice: "));
        const termios before = terminal.settings();
        terminal.type("0\n");
        ASSERT_TRUE(terminal.shows(KEY_PROMPT)) << ending.name;
        ending.end(terminal);
        const int status = terminal.wait_status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << ending.name;
        EXPECT_TRUE(same_settings(terminal.settings(), before)) << ending.name;
    }
}

}  // namespace

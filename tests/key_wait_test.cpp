// The key wait at the end of a session at a real terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>

#include "at_terminal.hpp"

namespace {

const std::string KEY_PROMPT = "Premere un tasto per continuare . . . ";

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
    terminal.type("\x04");  // Ctrl-D: the input ends before the order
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
        {"Ctrl-\\", [](AtTerminal& t) { t.type("\x1c"); }, SIGQUIT},
        {"termination", [](AtTerminal& t) { kill(t.pid, SIGTERM); }, SIGTERM},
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

TEST(KeyWait, TheRestOfAKeyDoesNotReachWhatReadsTheTerminalNext) {
    AtTerminal terminal;
    // The test's own hold on the terminal keeps what is left in its input
    // after the program has ended.
    const int slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    terminal.type("0\n");
    ASSERT_TRUE(terminal.shows(KEY_PROMPT));
    terminal.type("\x1b[A");  // the up arrow: three bytes
    EXPECT_TRUE(exited_with(terminal.wait_status(), 0));

    terminal.type("z\n");
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    char line[16] = {};
    const ssize_t got = read(slave, line, sizeof line);
    close(slave);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "z\n");
}

TEST(KeyWait, AFileNamedWaitsTooAsWhenDroppedOnTheIcon) {
    // Standard input and output are the console: its window must stay until
    // a key is pressed, also after an error.
    std::FILE* matrix = input_file("2 1 2 3 4\n");
    const std::string name = "/proc/self/fd/" + std::to_string(fileno(matrix));
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
        int status;
    } cases[] = {
        {{name}, "Determinante: -2\r\n\r\n" + KEY_PROMPT, 0},
        {{name + "-missing"}, "non esiste\r\n" + KEY_PROMPT, 1},
    };
    for (const auto& c : cases) {
        AtTerminal terminal(nullptr, nullptr, c.arguments);
        ASSERT_TRUE(terminal.shows(c.shown)) << terminal.screen;
        EXPECT_EQ(terminal.screen.find("Ordine"), std::string::npos) << "no prompts";
        EXPECT_TRUE(terminal.still_running_after(std::chrono::milliseconds(300)));
        terminal.type("x");
        EXPECT_TRUE(exited_with(terminal.wait_status(), c.status)) << c.arguments[0];
    }
    std::fclose(matrix);
}

TEST(KeyWait, NoWaitAfterTheHelpOrTheVersion) {
    for (const char* option : {"--help", "--version", "--nope"}) {
        AtTerminal terminal(nullptr, nullptr, {option});
        terminal.read_to_the_end();
        const int status = terminal.wait_status();
        EXPECT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(terminal.screen.find(KEY_PROMPT), std::string::npos) << option << ":\n" << terminal.screen;
    }
}

TEST(KeyWait, NoWaitWhenTheInputIsAFile) {
    std::FILE* input = input_file("1 5\n");
    AtTerminal terminal(input);  // the output is still the terminal
    terminal.read_to_the_end();
    const int status = terminal.wait_status();
    std::fclose(input);
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_NE(terminal.screen.find("Determinante: 5\r\n\r\n"), std::string::npos) << terminal.screen;
    EXPECT_EQ(terminal.screen.find(KEY_PROMPT), std::string::npos) << terminal.screen;
}

}  // namespace

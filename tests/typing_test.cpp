// A person typing the matrix at a real terminal: a mistake costs its row,
// not the rows already typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_terminal.hpp"
#include "determinant.hpp"

namespace {

const std::string KEY_PROMPT = "Premere un tasto per continuare . . . ";
const std::string RANGE = " (un intero da -2147483648 a 2147483647), ";

std::string entry_error(int row, int column, const std::string& found) {
    return "Errore: atteso l'elemento alla riga " + std::to_string(row) + ", colonna " + std::to_string(column) +
           RANGE + found + "\r\n";
}

// One line typed, and what the screen then shows after the echo of it.
struct Step {
    std::string typed;
    std::string then_shown;
};

struct Session {
    const char* name;
    std::vector<Step> steps;
    int status;
};

TEST(Typing, AMistakeCostsItsRowOnly) {
    const Session sessions[] = {
        {"a mistake in the order; what follows it on the line is dropped",
         {{"tre 3\n",
           "Errore: atteso l'ordine della matrice (un intero da 0 a " + std::to_string(LARGEST_ORDER) +
               "), trovato \"tre\"\r\nOrdine della matrice: "},
          {"1\n", "Riga 0: "},
          {"5\n", "Determinante: 5\r\n\r\n" + KEY_PROMPT}},
         0},
        {"a mistake in the middle of a row that spans two lines",
         {{"3\n", "Riga 0: "},
          {"1 2 3\n", "Riga 1: "},
          {"4 5\n", ""},
          {"x 7\n", entry_error(1, 2, "trovato \"x\"") + "Riga 1: "},
          {"4 5 6\n", "Riga 2: "},
          {"7 8 10\n", "Determinante: -3\r\n\r\n" + KEY_PROMPT}},
         0},
        {"a value out of range",
         {{"2\n", "Riga 0: "},
          {"1 2147483648 5\n", entry_error(0, 1, "trovato \"2147483648\"") + "Riga 0: "},
          {"1 2\n", "Riga 1: "},
          {"3 4\n", "Determinante: -2\r\n\r\n" + KEY_PROMPT}},
         0},
        {"two mistakes in a row",
         {{"2\n", "Riga 0: "},
          {"1 2\n", "Riga 1: "},
          {"3 x y\n", entry_error(1, 1, "trovato \"x\"") + "Riga 1: "},
          {"-4\n", ""},
          {"z 9\n", entry_error(1, 1, "trovato \"z\"") + "Riga 1: "},
          {"3 4\n", "Determinante: -2\r\n\r\n" + KEY_PROMPT}},
         0},
        {"the input ends after a mistake",
         {{"2\n", "Riga 0: "},
          {"1 x 2\n", entry_error(0, 1, "trovato \"x\"") + "Riga 0: "},
          {"\x04", entry_error(0, 0, "trovata la fine dell'input") + KEY_PROMPT}},
         1},
    };
    for (const auto& session : sessions) {
        AtTerminal terminal;
        ASSERT_TRUE(terminal.shows("Ordine della matrice: ")) << session.name;
        for (const auto& step : session.steps) {
            const std::size_t before = terminal.screen.size();
            terminal.type(step.typed);
            // The line's echo first, then the program's answer to it.
            std::string echo = step.typed;
            if (!echo.empty() && echo.back() == '\n') echo.replace(echo.size() - 1, 1, "\r\n");
            if (echo == "\x04") echo.clear();
            ASSERT_TRUE(terminal.shows(echo + step.then_shown, before))
                << session.name << ", typed " << step.typed << "\nscreen:\n" << terminal.screen;
        }
        terminal.type("k");
        EXPECT_TRUE(exited_with(terminal.wait_status(), session.status)) << session.name;
    }
}

}  // namespace

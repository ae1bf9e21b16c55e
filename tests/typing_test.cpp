// A person typing the matrix at a real terminal: a mistake costs its row,
// not the rows already typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_terminal.hpp"
#include "determinant.hpp"

namespace {

const std::string KEY_PROMPT = "Premere un tasto per continuare . . . ";
std::string place(int row, int column) {
    return "riga " + std::to_string(row) + ", colonna " + std::to_string(column);
}

std::string not_a_number(int row, int column, const std::string& token) {
    return "Errore: " + place(row, column) + ": \"" + token + "\" non è un numero\r\n";
}

std::string input_ends(int row, int column, int missing) {
    return "Errore: " + place(row, column) + ": l'input è finito, " +
           (missing == 1 ? std::string("manca 1 elemento") : "mancano " + std::to_string(missing) + " elementi") +
           "\r\n";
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
           "Errore: l'ordine deve essere un numero intero da 0 a " + std::to_string(LARGEST_ORDER) +
               ", non \"tre\"\r\nOrdine della matrice: "},
          {"1\n", "Riga 0: "},
          {"5\n", "Determinante: 5\r\n\r\n" + KEY_PROMPT}},
         0},
        {"a mistake in the middle of a row that spans two lines",
         {{"3\n", "Riga 0: "},
          {"1 2 3\n", "Riga 1: "},
          {"4 5\n", ""},
          {"x 7\n", not_a_number(1, 2, "x") + "Riga 1: "},
          {"4 5 6\n", "Riga 2: "},
          {"7 8 10\n", "Determinante: -3\r\n\r\n" + KEY_PROMPT}},
         0},
        {"a zero denominator",
         {{"2\n", "Riga 0: "},
          {"1 2/0 5\n", "Errore: riga 0, colonna 1: \"2/0\" ha il denominatore zero\r\nRiga 0: "},
          {"1 2\n", "Riga 1: "},
          {"3 4\n", "Determinante: -2\r\n\r\n" + KEY_PROMPT}},
         0},
        {"two mistakes in a row, one of them typed in UTF-8",
         {{"2\n", "Riga 0: "},
          {"1 2\n", "Riga 1: "},
          {"3 x y\n", not_a_number(1, 1, "x") + "Riga 1: "},
          {"-4\n", ""},
          {"è 9\n", not_a_number(1, 1, "è") + "Riga 1: "},
          {"3 4\n", "Determinante: -2\r\n\r\n" + KEY_PROMPT}},
         0},
        // Ctrl-D leaves the cursor where it was: after the prompt, or after
        // what was typed; the error begins a line of its own.
        {"the input ends after a mistake",
         {{"2\n", "Riga 0: "},
          {"1 x 2\n", not_a_number(0, 1, "x") + "Riga 0: "},
          {"\x04", "\r\n" + input_ends(0, 0, 4) + KEY_PROMPT}},
         1},
        {"the input ends in mid-line",
         {{"2\n", "Riga 0: "},
          {"7\x04\x04", "\r\n" + input_ends(0, 1, 3) + KEY_PROMPT}},
         1},
        // A row typed whole before a Ctrl-D: the next prompt on a line of its
        // own, not after the row.
        {"a row ended by Ctrl-D, then the next typed",
         {{"2\n", "Riga 0: "},
          {"1 2 \x04", "\r\nRiga 1: "},
          {"3 4\n", "Determinante: -2\r\n\r\n" + KEY_PROMPT}},
         0},
        {"a row ended by Ctrl-D twice, the input with it",
         {{"2\n", "Riga 0: "},
          {"1 2\x04\x04", "\r\nRiga 1: \r\n" + input_ends(1, 0, 2) + KEY_PROMPT}},
         1},
        {"the input ends where a row continues",
         {{"2\n", "Riga 0: "},
          {"1\n", ""},
          {"\x04", input_ends(0, 1, 3) + KEY_PROMPT}},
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
            std::erase(echo, '\x04');  // the end of input is not echoed
            ASSERT_TRUE(terminal.shows(echo + step.then_shown, before))
                << session.name << ", typed " << step.typed << "\nscreen:\n" << terminal.screen;
        }
        terminal.type("k");
        EXPECT_TRUE(exited_with(terminal.wait_status(), session.status)) << session.name;
    }
}

}  // namespace

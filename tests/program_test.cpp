// The program end to end, as a user or a script runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "determinant.hpp"
#include "large_matrices.hpp"
#include "orders_in_memory.hpp"
#include "run_program.hpp"

namespace {

const char* const PROGRAM = DETERMINANTE_PROGRAM;

// How the platform's text streams differ, in one place. Windows writes the
// standard streams in text mode, every line end as CR LF, and reads standard
// input in text mode, which ends the input at a Ctrl-Z byte (0x1A), the end
// mark of old text files; elsewhere that byte is part of a token.
// The peak memory of a run is its resident set on Linux and its working set,
// sampled while it runs, under Wine, where it wanders by more: a bounded run
// stays within this much of a trivial one's.
#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
constexpr bool CTRL_Z_ENDS_INPUT = true;
constexpr long MEMORY_MARGIN_KB = 4096;
constexpr bool CLOSED_PIPE_IS_QUIET = true;
#else
constexpr std::string_view LINE_END = "\n";
constexpr bool CTRL_Z_ENDS_INPUT = false;
constexpr long MEMORY_MARGIN_KB = 2048;
constexpr bool CLOSED_PIPE_IS_QUIET = true;
#endif

// The text as the program writes it on this platform.
std::string as_written(const std::string& text) {
    std::string written;
    for (char c : text) {
        if (c == '\n')
            written += LINE_END;
        else
            written += c;
    }
    return written;
}

const std::string ORDER_PROMPT = "Ordine della matrice: ";

std::string prompts(int rows) {
    std::string text = ORDER_PROMPT;
    for (int i = 0; i < rows; ++i) text += "Riga " + std::to_string(i) + ": ";
    return text;
}

std::string result(const std::string& value) { return "Determinante: " + value + "\n\n"; }

// What the program writes when it asks nothing: the text without its
// prompts, which all come before anything else.
std::string without_prompts(const std::string& text) {
    std::size_t at = text.starts_with(ORDER_PROMPT) ? ORDER_PROMPT.size() : 0;
    while (text.compare(at, 5, "Riga ") == 0) at = text.find(": ", at) + 2;
    return text.substr(at);
}

// The text with the platform's line ends as "\n", as the program means it.
std::string as_meant(const std::string& written) {
    std::string text;
    for (std::size_t at = 0; at < written.size();) {
        if (written.compare(at, LINE_END.size(), LINE_END) == 0) {
            text += '\n';
            at += LINE_END.size();
        } else {
            text += written[at++];
        }
    }
    return text;
}

// The columns a line of UTF-8 takes: one per character.
std::size_t columns(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string order_error(const std::string& shown) {
    return "Errore: l'ordine deve essere un numero intero da 0 a " + std::to_string(LARGEST_ORDER) + ", non " + shown +
           "\n";
}

const std::string NO_ORDER = "Errore: input vuoto: manca l'ordine della matrice\n";

std::string place(int row, int column) {
    return "riga " + std::to_string(row) + ", colonna " + std::to_string(column);
}

// The entry at row, column is no number; shown as the message quotes it.
std::string not_a_number(int row, int column, const std::string& shown) {
    return "Errore: " + place(row, column) + ": \"" + shown + "\" non è un numero\n";
}

std::string zero_denominator(int row, int column, const std::string& shown) {
    return "Errore: " + place(row, column) + ": \"" + shown + "\" ha il denominatore zero\n";
}

std::string input_ends(int row, int column, std::int64_t missing) {
    return "Errore: " + place(row, column) + ": l'input è finito, " +
           (missing == 1 ? std::string("manca 1 elemento") : "mancano " + std::to_string(missing) + " elementi") + "\n";
}

std::string quoted(const std::string& shown) { return "\"" + shown + "\""; }

// The order n, then ones for all but the last of its entries.
std::string all_but_the_last_entry(int n) {
    std::string text = std::to_string(n);
    for (int k = 1; k < n * n; ++k) text += " 1";
    return text + " ";
}

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
    bool dialogue_only = false;  // a file's reading differs (Program.FilesHoldTheMatrixAndNothingElse)
};
constexpr bool DIALOGUE_ONLY = true;

TEST(Program, Dialogue) {
    const Case cases[] = {
        {"one row per line", "3\n1 2 3\n4 5 6\n7 8 10\n", prompts(3) + result("-3"), "", 0},
        {"rows across lines", "3\n1\n2 3 4\n5\t6\n\n7 8\n   10\n", prompts(3) + result("-3"), "", 0},
        {"all on one line, no line end", "2 1 2 3 4", prompts(2) + result("-2"), "", 0},
        {"order 1", "1\n7\n", prompts(1) + result("7"), "", 0},
        {"order 0 is the empty matrix", "0\n", prompts(0) + result("1"), "", 0},
        {"signs", "2 +5 -5 1 1", prompts(2) + result("10"), "", 0},
        {"leading zeros are decimal", "02 010 0 0 -007", prompts(2) + result("-70"), "", 0},
        {"Windows line ends", "2\r\n1 2\r\n3 4\r\n", prompts(2) + result("-2"), "", 0},
        {"vertical tab and form feed are spaces", "2\v1\f2\v\f3 4", prompts(2) + result("-2"), "", 0},
        {"what follows the matrix is not read", "1 7 8 abc", prompts(1) + result("7"), "", 0, DIALOGUE_ONLY},
        {"exact beyond 32 bits", "2 65536 0 0 65536", prompts(2) + result("4294967296"), "", 0},
        {"32-bit extremes", "2 -2147483648 -2147483648 +2147483647 -0002147483648",
         prompts(2) + result("9223372034707292160"), "", 0},

        {"no input", "", ORDER_PROMPT, NO_ORDER, 1},
        {"input ends in a row", "2 1 2 3\n", prompts(2), input_ends(1, 1, 1), 1},
        {"input ends after the order", "3\n", prompts(1), input_ends(0, 0, 9), 1},
        {"order not a number", "tre\n", ORDER_PROMPT, order_error(quoted("tre")), 1},
        {"negative order", "-4\n", ORDER_PROMPT, order_error(quoted("-4")), 1},
        {"order above the largest", std::to_string(LARGEST_ORDER + 1) + "\n", ORDER_PROMPT,
         order_error(quoted(std::to_string(LARGEST_ORDER + 1))), 1},
        {"order far above the largest", "99999999999999", ORDER_PROMPT, order_error(quoted("99999999999999")), 1},
        // The line leaves 14 columns: 11 digits and "..." in quotes.
        {"an order too long for the line", "999999999999999", ORDER_PROMPT, order_error(quoted("99999999999...")), 1},
        {"digits then letters", "2 1 2 3 12abc", prompts(2), not_a_number(1, 1, "12abc"), 1},
        {"a bad entry below the diagonal", "3 1 2 3 4 5 6 x", prompts(3), not_a_number(2, 0, "x"), 1},
        {"a bad entry above the diagonal", "3 1 x", prompts(1), not_a_number(0, 1, "x"), 1},
        {"the input ends above the diagonal", "3 1 2 3 4 5", prompts(2), input_ends(1, 2, 4), 1},
        {"hexadecimal", "1 0x10", prompts(1), not_a_number(0, 0, "0x10"), 1},
        {"decimal comma", "1 1,5", prompts(1) + result("1,5"), "", 0},
        {"decimal point", "1 1.5", prompts(1) + result("1.5"), "", 0},
        {"a fraction", "1 -6/4", prompts(1) + result("-3/2"), "", 0},
        {"fractions and decimals", "2 1/2 3 -4 5/3", prompts(2) + result("77/6"), "", 0},
        {"a zero denominator", "2 1 2 3 4/0", prompts(2), zero_denominator(1, 1, "4/0"), 1},
        {"lone minus", "1 -", prompts(1), not_a_number(0, 0, "-"), 1},
        {"lone plus", "1 + 5", prompts(1), not_a_number(0, 0, "+"), 1},
        {"sign apart from its digits", "1 - 5", prompts(1), not_a_number(0, 0, "-"), 1},
        {"two signs", "1 --5", prompts(1), not_a_number(0, 0, "--5"), 1},
        {"just above 32 bits", "1 2147483648", prompts(1) + result("2147483648"), "", 0},
        {"just below 32 bits", "1 -2147483649", prompts(1) + result("-2147483649"), "", 0},
        {"above 32 bits behind zeros", "1 +0002147483648", prompts(1) + result("2147483648"), "", 0},
        {"forty digits", "1 " + std::string(40, '7'), prompts(1) + result(std::string(40, '7')), "", 0},
        {"a big entry after 32-bit ones", "2 1 2 3 " + std::string(30, '9'),
         prompts(2) + result(std::string(29, '9') + "3"), "", 0},
        {"control bytes are escaped, UTF-8 is not", std::string("1 4\0\x1b\"\\\xc3\xa8", 9), prompts(1),
         not_a_number(0, 0, "4\\x00\\x1B\\\"\\\\è"), 1},
        {"printable ASCII ends at the tilde", "1 ~\x7f\x80", prompts(1), not_a_number(0, 0, "~\\x7F\\x80"), 1},
        // "Errore: riga 0, colonna 0: " and " non è un numero" leave 37 columns:
        // a token of 35 in its quotes, or 32 and "...".
        {"long tokens are cut to the line", "1 " + std::string(200, '7') + "x", prompts(1),
         not_a_number(0, 0, std::string(32, '7') + "..."), 1},
        {"a token that fills the line", "1 " + std::string(35, 'b'), prompts(1), not_a_number(0, 0, std::string(35, 'b')), 1},
        {"one byte more, cut", "1 " + std::string(36, 'b'), prompts(1), not_a_number(0, 0, std::string(32, 'b') + "..."), 1},
        {"the room narrows as the row and column grow", all_but_the_last_entry(11) + std::string(34, 'b'), prompts(11),
         not_a_number(10, 10, std::string(30, 'b') + "..."), 1},

        // UTF-8 as typed where it is printable; anything else byte by byte.
        {"UTF-8 of two, three and four bytes", "1 è×€😀", prompts(1), not_a_number(0, 0, "è×€😀"), 1},
        {"a lead byte without its follower", "1 \xc3(", prompts(1), not_a_number(0, 0, "\\xC3("), 1},
        {"an overlong form", "1 \xc0\xaf", prompts(1), not_a_number(0, 0, "\\xC0\\xAF"), 1},
        {"a surrogate", "1 \xed\xa0\x80", prompts(1), not_a_number(0, 0, "\\xED\\xA0\\x80"), 1},
        {"beyond U+10FFFF", "1 \xf4\x90\x80\x80", prompts(1), not_a_number(0, 0, "\\xF4\\x90\\x80\\x80"), 1},
        {"a C1 control", "1 \xc2\x85", prompts(1), not_a_number(0, 0, "\\xC2\\x85"), 1},
        {"a right-to-left override", "1 1\xe2\x80\xae" "2", prompts(1), not_a_number(0, 0, "1\\xE2\\x80\\xAE2"), 1},
        // A wide character takes two columns.
        {"wide characters that fill the line", "1 " + std::string(31, 'a') + "😀😀", prompts(1),
         not_a_number(0, 0, std::string(31, 'a') + "😀😀"), 1},
        {"a wide character that would cross the cut", "1 " + std::string(31, 'a') + "😀😀😀", prompts(1),
         not_a_number(0, 0, std::string(31, 'a') + "..."), 1},
        {"a cut after a whole character", "1 " + std::string(31, 'a') + "èèèèè", prompts(1),
         not_a_number(0, 0, std::string(31, 'a') + "è..."), 1},
        {"escapes are cut whole", "1 " + std::string(29, 'a') + "\x01\x01", prompts(1),
         not_a_number(0, 0, std::string(29, 'a') + "..."), 1},

        // A UTF-8 byte-order mark (Notepad may write one) counts only at the very start.
        {"a byte-order mark at the start", "\xef\xbb\xbf" "2 1 2 3 4", prompts(2) + result("-2"), "", 0},
        {"a byte-order mark on a line of its own", "\xef\xbb\xbf\r\n1\r\n5\r\n", prompts(1) + result("5"), "", 0},
        {"only a byte-order mark", "\xef\xbb\xbf", ORDER_PROMPT, NO_ORDER, 1},
        {"half a byte-order mark", "\xef\xbb" "1 5", ORDER_PROMPT, order_error(quoted("\\xEF\\xBB1")), 1},
        {"a byte-order mark after the start", " \xef\xbb\xbf" "1 5", ORDER_PROMPT,
         order_error(quoted("\\xEF\\xBB\\xBF1")), 1},
        {"a byte-order mark before an entry", "1 \xef\xbb\xbf" "5", prompts(1), not_a_number(0, 0, "\\xEF\\xBB\\xBF5"), 1},

        // Where the input ends at a Ctrl-Z, the entries after it are missing,
        // and said to be: never a result from fewer entries than the order needs.
        {"Ctrl-Z right after the last entry", "1 4\x1a" "5", CTRL_Z_ENDS_INPUT ? prompts(1) + result("4") : prompts(1),
         CTRL_Z_ENDS_INPUT ? "" : not_a_number(0, 0, "4\\x1A5"), CTRL_Z_ENDS_INPUT ? 0 : 1},
        {"Ctrl-Z right after an entry in a row", "2 1 2 3\x1a 4\n", prompts(2),
         CTRL_Z_ENDS_INPUT ? input_ends(1, 1, 1) : not_a_number(1, 0, "3\\x1A"), 1},
        {"Ctrl-Z on a line of its own", "2\n1 2\n\x1a\n3 4\n", prompts(2),
         CTRL_Z_ENDS_INPUT ? input_ends(1, 0, 2) : not_a_number(1, 0, "\\x1A"), 1},
        {"Ctrl-Z before the order", "\x1a" "1 5", ORDER_PROMPT,
         CTRL_Z_ENDS_INPUT ? NO_ORDER : order_error(quoted("\\x1A1")), 1},
    };
    for (const auto& c : cases) {
        const Finished run = run_program(PROGRAM, c.input);
        EXPECT_EQ(run.out, as_written(c.out)) << c.name;
        EXPECT_EQ(run.err, as_written(c.err)) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
    }
    // The same through pipes, as in a pipeline of commands; there too the
    // program never waits for a key.
    for (const auto& c : cases) {
        if (c.input.size() > PIPE_INPUT_BYTES) continue;
        const Finished run = run_program_through_pipes(PROGRAM, c.input);
        EXPECT_EQ(run.out, as_written(c.out)) << c.name << ", through pipes";
        EXPECT_EQ(run.err, as_written(c.err)) << c.name << ", through pipes";
        EXPECT_EQ(run.status, c.status) << c.name << ", through pipes";
    }
    // The same with the matrix in a file named on the command line, and with
    // "-" for the standard input: nobody is asked, so there are no prompts,
    // and everything else is the same.
    for (const auto& c : cases) {
        if (c.dialogue_only) continue;
        const std::string out = without_prompts(c.out);
        const NamedFile file(c.input);
        const Finished named = run_program(PROGRAM, "", Output::captured, {file.name});
        EXPECT_EQ(named.out, as_written(out)) << c.name << ", from a file named";
        EXPECT_EQ(named.err, as_written(c.err)) << c.name << ", from a file named";
        EXPECT_EQ(named.status, c.status) << c.name << ", from a file named";
        const Finished dash = run_program(PROGRAM, c.input, Output::captured, {"-"});
        EXPECT_EQ(dash.out, as_written(out)) << c.name << ", from -";
        EXPECT_EQ(dash.err, as_written(c.err)) << c.name << ", from -";
        EXPECT_EQ(dash.status, c.status) << c.name << ", from -";
    }
}

// A file holds the order, the matrix and nothing else but whitespace: a
// token after the matrix (a missing order line, a row too many, an order
// too small) is refused; the dialogue never reads past the matrix.
TEST(Program, FilesHoldTheMatrixAndNothingElse) {
    const auto after = [](int order, const std::string& shown, const char* what) {
        return "Errore: dopo la matrice di ordine " + std::to_string(order) + " " + what + " continua con \"" + shown +
               "\"\n";
    };
    const struct {
        const char* name;
        std::string input;
        std::string dialogue_value;  // what the dialogue prints
        int order;                   // the order the file is read with
        std::string shown;           // what follows it; empty: nothing does
    } cases[] = {
        {"no order line", "1 2\n3 4\n", "2", 1, "3"},
        {"a row too many", "2\n1 2\n3 4\n5 6\n", "-2", 2, "5"},
        {"rows longer than the order says", "2\n1 2 3\n4 5 6\n7 8 9\n", "-2", 2, "5"},
        {"the empty matrix, then a number", "0\n5\n", "1", 0, "5"},
        {"a word after the matrix", "1 7\nfine\n", "7", 1, "fine"},
        {"a control byte after the matrix", std::string("1 7\n\0", 5), "7", 1, "\\x00"},
        {"a long token after the matrix, cut to the line", "1 7 " + std::string(300, 'x'), "7", 1,
         std::string(18, 'x') + "..."},
        {"a byte-order mark after the matrix", "1 7\n\xef\xbb\xbf", "7", 1, "\\xEF\\xBB\\xBF"},
        {"whitespace of every kind after it", "2 1 2 3 4 \n\r\n\t\v\f  \n\n", "-2", 2, ""},
        {"nothing after it, not even a line end", "2 1 2 3 4", "-2", 2, ""},
    };
    for (const auto& c : cases) {
        const NamedFile file(c.input);
        const Finished named = run_program(PROGRAM, "", Output::captured, {file.name});
        const Finished dash = run_program(PROGRAM, c.input, Output::captured, {"-"});
        const Finished dialogue = run_program(PROGRAM, c.input);
        if (c.shown.empty()) {
            EXPECT_EQ(named.out, as_written(result(c.dialogue_value))) << c.name;
            EXPECT_EQ(dash.out, as_written(result(c.dialogue_value))) << c.name;
        } else {
            EXPECT_EQ(named.out, "") << c.name;
            EXPECT_EQ(named.err, as_written(after(c.order, c.shown, "il file"))) << c.name;
            EXPECT_EQ(dash.err, as_written(after(c.order, c.shown, "l'input"))) << c.name << ", from -";
            EXPECT_LE(columns(named.err), 80u + LINE_END.size()) << c.name;
        }
        EXPECT_EQ(named.status, c.shown.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(dash.status, c.shown.empty() ? 0 : 1) << c.name << ", from -";
        EXPECT_EQ(dialogue.out, as_written(prompts(c.order) + result(c.dialogue_value))) << c.name << ", the dialogue";
        EXPECT_EQ(dialogue.status, 0) << c.name << ", the dialogue";
    }
}

TEST(Program, Options) {
    const std::string help = as_meant(run_program(PROGRAM, "", Output::captured, {"--help"}).out);
    for (const std::string& part : {std::string("Uso: determinante [FILE]"), std::string("-h, --help"),
                                    std::string("--version"), std::string("DETERMINANTE_THREADS"),
                                    std::string("Stato di uscita"), "da 0 a " + std::to_string(LARGEST_ORDER),
                                    std::string("frazione"), std::string("decimale"), std::string("virgola")})
        EXPECT_NE(help.find(part), std::string::npos) << part << " is not in the help:\n" << help;
    std::size_t widest = 0;
    for (std::size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        widest = std::max(widest, columns(help.substr(at, end - at)));
    EXPECT_LE(widest, 80u) << help;

    const NamedFile matrix("2 1 2 3 4");
    const NamedFile dash_named("1 7");
    const std::string folder = matrix.name.substr(0, matrix.name.find_last_of("/\\"));
    const std::string missing = matrix.name + "-missing";
    const std::string long_missing = missing + std::string(100, 'n');
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"--help", {"--help"}, help, "", 0},
        {"-h", {"-h"}, help, "", 0},
        {"help before a file", {"-h", matrix.name}, help, "", 0},
        {"help after a file", {matrix.name, "--help"}, help, "", 0},
        {"--version", {"--version"}, "determinante " DETERMINANTE_VERSION "\n", "", 0},
        {"a file", {matrix.name}, result("-2"), "", 0},
        {"-- then a file", {"--", matrix.name}, result("-2"), "", 0},
        {"-- then a name that begins with -", {"--", "-h"}, "", "Errore: il file \"-h\" non esiste\n", 1},
        {"an unknown short option", {"-x"}, "", "Errore: opzione non riconosciuta \"-x\" (vedere determinante --help)\n", 1},
        {"an unknown long option", {"--verbose", matrix.name}, "",
         "Errore: opzione non riconosciuta \"--verbose\" (vedere determinante --help)\n", 1},
        {"an option glued to its value", {"--help=all"}, "",
         "Errore: opzione non riconosciuta \"--help=all\" (vedere determinante --help)\n", 1},
        {"a long unknown option, cut", {"--" + std::string(100, 'v')}, "",
         "Errore: opzione non riconosciuta \"--" + std::string(11, 'v') + "...\" (vedere determinante --help)\n", 1},
        {"two files", {matrix.name, dash_named.name}, "", "Errore: troppi argomenti: si può indicare un solo file\n", 1},
        {"a long missing name, cut", {long_missing}, "",
         "Errore: il file \"" + long_missing.substr(0, 48) + "...\" non esiste\n", 1},
        {"a missing file", {missing}, "", "Errore: il file \"" + missing + "\" non esiste\n", 1},
        {"an empty name", {""}, "", "Errore: il file \"\" non esiste\n", 1},
        {"a folder", {folder}, "", "Errore: \"" + folder + "\" è una cartella, non un file\n", 1},
    };
    for (const auto& c : cases) {
        // The standard input holds a matrix of its own, never read here.
        const Finished run = run_program(PROGRAM, "1 9", Output::captured, c.arguments);
        EXPECT_EQ(run.out, as_written(c.out)) << c.name;
        EXPECT_EQ(run.err, as_written(c.err)) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
    }
}

TEST(Program, ThirtyByThirtyWithFullRangeEntries) {
    // Entry (i, j) = 2^31 - 1 - i * 30 - j when i == j, else -2^31 + 1: the
    // matrix is -(2^31 - 1) J + diag(...), far from singular; the test checks
    // only that the whole value is printed as one decimal integer.
    std::string input = "30\n";
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) input += (i == j ? std::to_string(2147483647 - i * 30 - j) : "-2147483647") + " ";
        input += "\n";
    }
    const Finished run = run_program(PROGRAM, input);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string before = "Determinante: ";
    const std::string after = as_written("\n\n");
    const auto start = run.out.find(before);
    ASSERT_NE(start, std::string::npos);
    ASSERT_GE(run.out.size(), start + before.size() + after.size());
    const std::string value =
        run.out.substr(start + before.size(), run.out.size() - start - before.size() - after.size());
    EXPECT_EQ(run.out.substr(run.out.size() - after.size()), after);
    EXPECT_GT(value.size(), 250u);
    EXPECT_EQ(value.find_first_not_of("-0123456789"), std::string::npos) << value;
}

TEST(Program, OrdersAboveThirty) {
    const struct {
        std::int32_t n;
        std::int32_t range;
    } cases[] = {{31, 1000}, {31, INT32_MAX}, {40, 9}, {40, INT32_MAX}};
    for (const auto& c : cases) {
        const KnownSquare k = known_square(c.n, c.range, static_cast<std::uint64_t>(c.n));
        const Finished run = run_program(PROGRAM, typed(k));
        EXPECT_EQ(run.out, as_written(prompts(c.n) + result(k.det.get_str()))) << "order " << c.n << ", range " << c.range;
        EXPECT_EQ(run.err, "") << "order " << c.n;
        EXPECT_EQ(run.status, 0) << "order " << c.n;
    }
}

// Integers of any length, each read exactly: at the edges of 32 and 64 bits
// and far beyond, with signs and leading zeros; order 1, whose determinant
// is its entry.
TEST(Program, IntegersOfAnySizeAreReadExactly) {
    const struct {
        std::string token;
        std::string value;
    } cases[] = {
        {"-2147483648", "-2147483648"}, {"2147483647", "2147483647"}, {"+2147483647", "2147483647"},
        {"-0002147483648", "-2147483648"}, {"0002147483647", "2147483647"}, {"+0000000000", "0"}, {"-0", "0"},
        {"-2147483649", "-2147483649"}, {"2147483648", "2147483648"}, {"+2147483648", "2147483648"},
        {"-00002147483649", "-2147483649"}, {"4294967296", "4294967296"},
        {"9223372036854775807", "9223372036854775807"}, {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"}, {"18446744073709551616", "18446744073709551616"},
        {"-" + std::string(300, '9'), "-" + std::string(300, '9')}, {"000" + std::string(70, '1'), std::string(70, '1')},
    };
    for (const auto& c : cases) {
        const Finished run = run_program(PROGRAM, "1 " + c.token + "\n");
        EXPECT_EQ(run.out, as_written(prompts(1) + result(c.value))) << c.token;
        EXPECT_EQ(run.err, "") << c.token;
        EXPECT_EQ(run.status, 0) << c.token;
    }
}

// Every token that is no number, one line each with its row and column; a
// zero denominator said so. In a matrix of order 2, at row 1, column 0.
TEST(Program, MalformedTokensAreRefusedWithTheirPlace) {
    const struct {
        const char* token;
        bool zero_denominator = false;
    } cases[] = {
        {"1/0", true}, {"0/0", true}, {"-5/000", true}, {"1/"}, {"/2"}, {"1//2"}, {"1.2.3"}, {"1,2,3"},
        {"--1"}, {"+-1"}, {"1e5"}, {"0x10"}, {"1/2.5"}, {"1.5/2"}, {","}, {"."}, {"/"}, {"3,"}, {",5"}, {"3."},
        {".5"}, {"-.5"}, {"-,5"}, {"1/-2"}, {"1/+2"}, {"-/2"}, {"1,5,"}, {"½"}, {"1_000"},
    };
    for (const auto& c : cases) {
        const std::string token = c.token;
        const Finished run = run_program(PROGRAM, std::string("2 1 2 ") + c.token + " 4\n");
        const std::string message = c.zero_denominator ? zero_denominator(1, 0, token) : not_a_number(1, 0, token);
        EXPECT_EQ(run.out, as_written(prompts(2))) << c.token;
        EXPECT_EQ(run.err, as_written(message)) << c.token;
        EXPECT_EQ(run.status, 1) << c.token;
    }
    // A long one is cut to the line: 29 columns, 24 bytes of the token and "..." in quotes.
    for (const std::string& token : {std::string(100, '1') + "/0", std::string(100, '1') + "/" + std::string(100, '0')}) {
        const Finished run = run_program(PROGRAM, "1 " + token);
        EXPECT_EQ(run.err, as_written(zero_denominator(0, 0, std::string(24, '1') + "...")));
    }
}

// The determinant as the entries were written: an integer; a reduced
// fraction, or the integer where its denominator is 1; the exact decimal
// without trailing zeros, with a comma where any entry had one.
TEST(Program, TheDeterminantIsWrittenAsTheEntriesWere) {
    const struct {
        const char* name;
        std::string input;
        std::string value;
    } cases[] = {
        {"integers", "2 1 2 3 4", "-2"},
        {"a fraction, reduced", "2 2/4 0 0 1", "1/2"},
        {"fractions whose determinant is an integer", "2 1/3 0 0 3", "1"},
        {"fractions", "2 1/2 1/3 1/4 1/5", "1/60"},
        {"a negative fraction", "2 1/3 1/2 1/5 1/4", "-1/60"},
        {"fractions not reduced, and a negative zero", "2 -0/5 6/4 10/15 0", "-1"},
        {"the Hilbert matrix of order 3", "3 1 1/2 1/3 1/2 1/3 1/4 1/3 1/4 1/5", "1/2160"},
        {"decimals with a comma", "2 0,5 0 0 0,2", "0,1"},
        {"decimals with a point", "2 0.5 0 0 0.2", "0.1"},
        {"a comma wins over a point", "2 0.5 0 0 0,5", "0,25"},
        {"a decimal whose determinant is an integer", "2 1.5 0 0 2", "3"},
        {"no trailing zeros", "1 2,500", "2,5"},
        {"zeros after the separator", "1 -0,05", "-0,05"},
        {"a decimal zero", "1 -0,000", "0"},
        {"small and large decimals", "2 0.001 0 0 1000000000000.5", "1000000000.0005"},
        {"a fraction wins over a decimal", "2 0,5 0 0 1/3", "1/6"},
        {"a big integer beside a decimal", "2 " + std::string(25, '9') + " 0 0 0.1", std::string(24, '9') + ".9"},
    };
    for (const auto& c : cases) {
        const Finished run = run_program(PROGRAM, c.input);
        EXPECT_EQ(run.out, as_written(prompts(c.input[0] - '0') + result(c.value))) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
    }
}

// A number of a million digits is read and written whole (and fast: a
// tenth of a second on the machine this was written on).
TEST(Program, AMillionDigitNumber) {
    std::string digits(1'000'000, '0');
    for (std::size_t i = 0; i < digits.size(); ++i) digits[i] = static_cast<char>('1' + (i * 7919) % 9);
    const NamedFile file("2\n" + digits + " 1\n1 1\n");
    const Finished run = run_program(PROGRAM, "", Output::captured, {file.name});
    mpz_class expected(digits);
    expected -= 1;
    EXPECT_EQ(run.out, as_written(result(expected.get_str())));
    EXPECT_EQ(run.status, 0);
}

TEST(Program, FailedWritesAreFailures) {
    const std::string message = as_written("Errore: impossibile scrivere sullo standard output\n");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-"}, {"--help"}, {"--version"}}) {
        const std::string name = arguments.empty() ? "the dialogue" : arguments[0];
        const Finished full = run_program(PROGRAM, "1 5\n", Output::full_device, arguments);
        EXPECT_EQ(full.status, 1) << name;
        EXPECT_EQ(full.err, message) << name;
        // A reader that has gone is no failure to tell (as with `| head`), but
        // the status still says that the output is not whole.
        const Finished closed = run_program(PROGRAM, "1 5\n", Output::closed_pipe, arguments);
        EXPECT_EQ(closed.status, 1) << name << ", closed pipe";
        EXPECT_EQ(closed.err, CLOSED_PIPE_IS_QUIET ? "" : message) << name << ", closed pipe";
    }
}

TEST(Program, UnreadableInputIsAFailure) {
    const Finished run = run_program(PROGRAM, static_cast<std::FILE*>(nullptr));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, as_written("Errore: impossibile leggere lo standard input\n"));
}

#ifndef _WIN32
TEST(Program, AFileThatFailsToBeReadIsAFailure) {
    // The program's own memory, from address 0, which is never mapped: the
    // file opens and its first read fails.
    const Finished run = run_program(PROGRAM, "", Output::captured, {"/proc/self/mem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Errore: impossibile leggere il file \"/proc/self/mem\"\n");
}
#endif

// A file of `before`, then `count` copies of `fill`, then `after`, written
// piecewise so that this process stays small.
std::FILE* long_input(const std::string& before, char fill, std::size_t count, const std::string& after) {
    std::FILE* file = temporary_file();
    const std::string chunk(1 << 20, fill);
    std::fwrite(before.data(), 1, before.size(), file);
    for (std::size_t written = 0; written < count; written += chunk.size())
        std::fwrite(chunk.data(), 1, std::min(chunk.size(), count - written), file);
    std::fwrite(after.data(), 1, after.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

// The peak memory of a run on a matrix of order 1. Wine reports none for a
// process that has ended, and a run this short can end between two of the
// readings taken while it runs (seen once in CI on a busy machine): so a run
// without a reading is run again.
long baseline_peak_kb() {
    long peak = 0;
    for (int attempt = 0; attempt < 5 && peak == 0; ++attempt) peak = run_program(PROGRAM, "1 5\n").peak_memory_kb;
    return peak;
}

TEST(Program, MemoryStaysBoundedOnHugeInput) {
    const long baseline = baseline_peak_kb();
    ASSERT_GT(baseline, 0) << "no peak memory measured";
    const std::size_t huge = 100'000'000;

    // A number must be held whole; a token that is no number, not.
    std::FILE* digit_line = long_input("1 x", '9', huge, "\n");
    const Finished digits = run_program(PROGRAM, digit_line);
    std::fclose(digit_line);
    EXPECT_EQ(digits.err, as_written(not_a_number(0, 0, "x" + std::string(31, '9') + "...")));

    std::FILE* blank_line = long_input("1", ' ', huge, "5");
    const Finished blanks = run_program(PROGRAM, blank_line);
    std::fclose(blank_line);
    EXPECT_EQ(blanks.out, as_written(prompts(1) + result("5")));

    for (const Finished* run : {&digits, &blanks}) EXPECT_LT(run->peak_memory_kb, baseline + MEMORY_MARGIN_KB);
}

TEST(Program, MemoryFollowsTheRowsReadNotTheOrder) {
    const long baseline = baseline_peak_kb();
    const std::int32_t n = largest_order_in_memory();
    const std::string largest = std::to_string(n);
    std::string two_rows;
    for (std::int32_t e = 0; e < 2 * n; ++e) two_rows += "-2147483648 ";
    const Case cases[] = {
        {"the largest order, then the end", largest + "\n", prompts(1), input_ends(0, 0, std::int64_t{n} * n), 1},
        {"the largest order, then a bad entry", largest + "\n1 2 x\n", prompts(1), not_a_number(0, 2, "x"), 1},
        {"the largest order, then two rows", largest + "\n" + two_rows, prompts(3),
         input_ends(2, 0, std::int64_t{n - 2} * n), 1},
    };
    for (const auto& c : cases) {
        const Finished run = run_program(PROGRAM, c.input);
        EXPECT_EQ(run.out, as_written(c.out)) << c.name;
        EXPECT_EQ(run.err, as_written(c.err)) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        // The whole matrix would take 4 bytes for each of its n^2 entries.
        EXPECT_LT(run.peak_memory_kb, baseline + MEMORY_MARGIN_KB) << c.name;
    }
}

// From a file, a row whose entries make the matrix too large for the
// memory ends the reading with one line (Dialogue.ARowBeyondTheMemoryIs...
// for the figures), before the rows after it are read.
TEST(Program, ARowBeyondTheMemoryEndsAFile) {
    const std::int32_t n = largest_order_in_memory();
    std::string rows = std::string(100'000, '7');
    for (std::int32_t j = 1; j < 2 * n; ++j) rows += " 1";
    const NamedFile file(std::to_string(n) + "\n" + rows + "\n");
    const Finished run = run_program(PROGRAM, "", Output::captured, {file.name});
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Errore: riga 0: memoria insufficiente: servono ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_LE(columns(run.err), 80u + LINE_END.size()) << run.err;
    EXPECT_EQ(run.status, 1);
}

#ifndef _WIN32
// The environment variable for one run of the program, then unset.
Finished run_with_threads(const char* value, std::string_view input) {
    setenv("DETERMINANTE_THREADS", value, 1);
    Finished run = run_program(PROGRAM, input);
    unsetenv("DETERMINANTE_THREADS");
    return run;
}

TEST(Program, InvalidThreadCountsAreRefusedBeforeReading) {
    const struct {
        const char* value;
        std::string shown;
    } cases[] = {{"0", "0"}, {"-1", "-1"}, {"abc", "abc"}, {"2.5", "2.5"}, {"999999999999x", "999999999999x"},
                 {"9999999999999x", "9999999999..."}, {"1234567890123456789012345x", "1234567890..."},
                 {"\xc3\xa8\xc3\xa8", "\xc3\xa8\xc3\xa8"}, {"2\x01", "2\\x01"}};
    for (const auto& c : cases) {
        const Finished run = run_with_threads(c.value, "1 5\n");
        EXPECT_EQ(run.out, "") << c.value;
        EXPECT_EQ(run.err, "Errore: DETERMINANTE_THREADS deve essere un intero positivo, non \"" + c.shown + "\"\n")
            << c.value;
        EXPECT_EQ(run.status, 1) << c.value;
        EXPECT_LE(columns(run.err), 80u + 1) << c.value;  // and the line end
    }
    for (const char* value : {"1", "+2", "1000", ""}) {
        const Finished run = run_with_threads(value, "2 1 2 3 4\n");
        EXPECT_EQ(run.out, prompts(2) + result("-2")) << value;
        EXPECT_EQ(run.status, 0) << value;
    }
}

// An address-space limit (ulimit -v) the program inherits: far less than the
// largest order needs, and enough for an order of fixed storage, which needs
// nothing beyond what the program holds when it starts. AddressSanitizer
// reserves terabytes of address space, so the test cannot run under it.
TEST(Program, AnOrderBeyondTheMemoryIsRefusedBeforeItsRows) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#else
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
    constexpr rlim_t LIMIT = rlim_t{64} << 20;
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < LIMIT) GTEST_SKIP() << "a lower limit is set";
    rlimit lowered = original;
    lowered.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    const std::string largest = std::to_string(LARGEST_ORDER);
    const Finished refused = run_program(PROGRAM, largest + "\n1 2 3\n");
    const Finished fits = run_program(PROGRAM, "2 1 2 3 4\n");
    setrlimit(RLIMIT_AS, &original);

    EXPECT_EQ(refused.out, ORDER_PROMPT);
    EXPECT_EQ(refused.status, 1);
    const std::string needs = "Errore: l'ordine " + largest + " richiede ";
    EXPECT_EQ(refused.err.substr(0, needs.size()), needs) << refused.err;
    EXPECT_NE(refused.err.find(" GB di memoria, ma ce ne sono solo "), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_LE(columns(refused.err), 80u + 1) << refused.err;  // and the line end
    EXPECT_EQ(fits.out, prompts(2) + result("-2"));
    EXPECT_EQ(fits.status, 0);
#endif
}
#endif

}  // namespace

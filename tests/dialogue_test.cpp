// The dialogue on string streams, as a person at a terminal would drive it:
// a mistake is reported, the rest of its line dropped, and its row (or the
// order) asked for again.
#include "dialogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "determinant.hpp"
#include "numbers.hpp"
#include "orders_in_memory.hpp"
#include "progress_line.hpp"
#include "token_reader.hpp"

namespace {

const std::string ORDER_PROMPT = "Ordine della matrice: ";

std::string row_prompt(int i) { return "Riga " + std::to_string(i) + ": "; }

std::string prompts(int rows) {
    std::string text = ORDER_PROMPT;
    for (int i = 0; i < rows; ++i) text += row_prompt(i);
    return text;
}

std::string result(const std::string& value) { return "Determinante: " + value + "\n\n"; }

std::string order_error(const std::string& token) {
    return "Errore: l'ordine deve essere un numero intero da 0 a " + std::to_string(LARGEST_ORDER) + ", non \"" + token +
           "\"\n";
}

std::string place(int row, int column) {
    return "riga " + std::to_string(row) + ", colonna " + std::to_string(column);
}

std::string not_a_number(int row, int column, const std::string& token) {
    return "Errore: " + place(row, column) + ": \"" + token + "\" non è un numero\n";
}

std::string zero_denominator(int row, int column, const std::string& token) {
    return "Errore: " + place(row, column) + ": \"" + token + "\" ha il denominatore zero\n";
}


std::string input_ends(int row, int column, std::int64_t missing) {
    return "Errore: " + place(row, column) + ": l'input è finito, " +
           (missing == 1 ? std::string("manca 1 elemento") : "mancano " + std::to_string(missing) + " elementi") + "\n";
}

// The line end written before an error at the end of the input, after a
// prompt or text without a line end. A Windows console ends the input with
// Ctrl-Z then Enter, whose echo has ended the line already.
#ifdef _WIN32
const std::string LINE_END_ADDED_AT_END_OF_INPUT = "";
#else
const std::string LINE_END_ADDED_AT_END_OF_INPUT = "\n";
#endif

const std::string NO_ORDER = "Errore: input vuoto: manca l'ordine della matrice\n";

// Hands out its text a line per read, as a terminal does: each read is the
// echo of one line, and a prompt written after it leaves the cursor after
// the prompt. A Ctrl-D byte (\x04) ends a read too, and is not handed out,
// as a Ctrl-D typed in mid-line hands out what was typed before it.
class LineByLine : public std::streambuf {
public:
    explicit LineByLine(std::string text) : text_(std::move(text)) {}

private:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_line_ == text_.size()) return traits_type::eof();
        const std::size_t line_end = text_.find_first_of("\n\x04", next_line_);
        const std::size_t end = line_end == std::string::npos ? text_.size() : line_end + 1;
        const bool ctrl_d = line_end != std::string::npos && text_[line_end] == '\x04';
        setg(text_.data() + next_line_, text_.data() + next_line_, text_.data() + end - ctrl_d);
        next_line_ = end;
        if (gptr() == egptr()) return underflow();
        return traits_type::to_int_type(*gptr());
    }

    std::string text_;
    std::size_t next_line_ = 0;
};

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

struct Ran {
    std::string out;
    std::string err;
    int status;
};

Ran run(const std::string& input, Terminals terminals) {
    LineByLine lines(input);
    std::istream in(&lines);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_dialogue(in, out, err, terminals);
    return {out.str(), err.str(), status};
}

TEST(Dialogue, ATypingMistakeCostsItsRow) {
    std::string nine_rows;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 10; ++j) {
            nine_rows += i == j ? '1' : '0';
            nine_rows += j < 9 ? ' ' : '\n';
        }
    const Case cases[] = {
        {"a mistake in the order, the rest of its line dropped", "tre 1\n2\n1 2\n3 4\n",
         ORDER_PROMPT + prompts(2) + result("-2"), order_error("tre"), 0},
        {"an order out of range", "-1\n" + std::to_string(LARGEST_ORDER + 1) + " 7\n1\n5\n", ORDER_PROMPT + ORDER_PROMPT + prompts(1) + result("5"),
         order_error("-1") + order_error(std::to_string(LARGEST_ORDER + 1)), 0},
        {"the tenth row of ten mistyped", "10\n" + nine_rows + "3 abc\n0 0 0 0 0 0 0 0 0 7\n",
         prompts(10) + row_prompt(9) + result("7"), not_a_number(9, 1, "abc"), 0},
        {"the row is typed again from its start", "2\n1 2\n3\nx 9 9\n5 6\n", prompts(2) + row_prompt(1) + result("-4"),
         not_a_number(1, 1, "x"), 0},
        {"a zero denominator", "1\n-1/0 4\n4\n", prompts(1) + row_prompt(0) + result("4"),
         zero_denominator(0, 0, "-1/0"), 0},
        {"a fraction then a mistake: the row typed again as integers", "2\n1/2 x\n1 2\n3 4\n",
         prompts(1) + row_prompt(0) + row_prompt(1) + result("-2"), not_a_number(0, 1, "x"), 0},
        {"a decimal with a comma dropped with its row", "2\n0,5 x\n0.5 0\n0 1\n",
         prompts(1) + row_prompt(0) + row_prompt(1) + result("0.5"), not_a_number(0, 1, "x"), 0},
        // The prompt for the second row comes before the mistake on the same
        // line: the error line ends the prompt's line first.
        {"numbers flow on to the next row, also before a mistake", "2\n1 2 3 x 9\n3 4\n",
         prompts(2) + "\n" + row_prompt(1) + result("-2"), not_a_number(1, 1, "x"), 0},
        {"two mistakes on one line: one report", "1\nx y\n6\n", prompts(1) + row_prompt(0) + result("6"),
         not_a_number(0, 0, "x"), 0},
        {"a mistake on the last line, without its line end, then nothing", "1\nx",
         prompts(1) + LINE_END_ADDED_AT_END_OF_INPUT + row_prompt(0) + "\n", not_a_number(0, 0, "x") + input_ends(0, 0, 1), 1},
        {"the input ends in a row, at the start of a line", "2\n1 2\n3\n", prompts(2), input_ends(1, 1, 1), 1},
        {"the input ends in mid-line", "2\n1 2\n3", prompts(2) + LINE_END_ADDED_AT_END_OF_INPUT, input_ends(1, 1, 1), 1},
        {"the input ends after a prompt", "2\n1 2\n", prompts(2) + LINE_END_ADDED_AT_END_OF_INPUT, input_ends(1, 0, 2), 1},
        {"no input", "", ORDER_PROMPT + LINE_END_ADDED_AT_END_OF_INPUT, NO_ORDER, 1},
        // Ctrl-D after a row typed in part leaves the cursor after the text:
        // the next prompt begins a line of its own.
        {"Ctrl-D after a whole row typed without its line end", "2\n1 2 \x04" "3 4\n",
         prompts(1) + "\n" + row_prompt(1) + result("-2"), "", 0},
        {"Ctrl-D in mid-row", "2\n1 \x04" "2\n3 4\n", prompts(2) + result("-2"), "", 0},
        {"Ctrl-D after a row, then the end", "2\n1 2 \x04",
         prompts(1) + "\n" + row_prompt(1) + LINE_END_ADDED_AT_END_OF_INPUT,
         input_ends(1, 0, 2), 1},
    };
    for (const auto& c : cases) {
        const Ran ran = run(c.input, Terminals{true, false});
        EXPECT_EQ(ran.out, c.out) << c.name;
        EXPECT_EQ(ran.err, c.err) << c.name;
        EXPECT_EQ(ran.status, c.status) << c.name;
    }
}

TEST(Dialogue, WithoutATerminalTheFirstMistakeEndsIt) {
    const Ran ran = run("2\n1 2\n3\nx 9 9\n5 6\n", Terminals{});
    EXPECT_EQ(ran.out, prompts(2));
    EXPECT_EQ(ran.err, not_a_number(1, 1, "x"));
    EXPECT_EQ(ran.status, 1);
}

// A row whose entries make the matrix too large for the memory: one line,
// and at a terminal the row asked for again. An order this machine holds
// with 32-bit entries, whose first row holds a number of 100000 digits
// (332193 bits): as many limbs for each of its n^2 entries would take
// 41 GB at order 1000.
TEST(Dialogue, ARowBeyondTheMemoryIsRefusedAndAskedAgain) {
    const std::int32_t n = largest_order_in_memory();
    std::string row = std::string(100'000, '7');
    for (std::int32_t j = 1; j < n; ++j) row += " 1";
    const std::string input = std::to_string(n) + "\n" + row + "\n";
    const std::string refusal = "Errore: riga 0: memoria insufficiente: servono ";
    const Ran typed = run(input, Terminals{true, false});
    EXPECT_EQ(typed.out, prompts(1) + row_prompt(0) + LINE_END_ADDED_AT_END_OF_INPUT);
    ASSERT_TRUE(typed.err.starts_with(refusal)) << typed.err;
    EXPECT_EQ(typed.err.substr(typed.err.find('\n') + 1), input_ends(0, 0, std::int64_t{n} * n));
    const Ran piped = run(input, Terminals{});
    EXPECT_EQ(piped.out, prompts(1));
    EXPECT_TRUE(piped.err.starts_with(refusal)) << piped.err;
    EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << piped.err;
    EXPECT_EQ(piped.status, 1);
}

TEST(Dialogue, TheProgressLineWaitsASecondThenShowsEachPercentageOnce) {
    std::ostringstream screen;
    const Clock::time_point start{};
    ProgressLine line{&screen, start};
    erase_progress(line);
    EXPECT_EQ(screen.str(), "") << "nothing shown, nothing to erase";

    show_progress(line, 0.5, start + PROGRESS_DELAY - std::chrono::milliseconds(1));
    EXPECT_EQ(screen.str(), "") << "too early";
    show_progress(line, 0.371, start + PROGRESS_DELAY);
    show_progress(line, 0.379, start + 2 * PROGRESS_DELAY);
    show_progress(line, 1.0, start + 3 * PROGRESS_DELAY);
    EXPECT_EQ(screen.str(), "\rCalcolo del determinante: 37 %\rCalcolo del determinante: 100 %");

    std::string erased(33, ' ');  // \r, as many spaces as the widest line, \r
    erased.front() = erased.back() = '\r';
    screen.str("");
    erase_progress(line);
    EXPECT_EQ(screen.str(), erased) << "as wide as the widest line";
    erase_progress(line);
    EXPECT_EQ(screen.str(), erased) << "erased once";
}

}  // namespace

namespace {

bool digits_only(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What a token is, from its pieces: an optional sign, digits, and perhaps one
// mark ('/', '.' or ',') with digits after it.
Shape shape_of(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    const std::size_t mark = text.find_first_of("/.,");
    if (!digits_only(text.substr(0, mark))) return Shape::malformed;
    if (mark == std::string_view::npos) return Shape::integer;
    if (!digits_only(text.substr(mark + 1))) return Shape::malformed;
    return text[mark] == '/' ? Shape::fraction : Shape::decimal;
}

// What read_token must give for each whitespace-separated token, worked out
// from the token alone: the reference for the reader's own paths.
Token expected_token(const std::string& text) {
    Token t;
    t.found = true;
    t.shape = shape_of(text);
    if (t.shape == Shape::integer) {
        const std::size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
        std::int64_t magnitude = 0;
        for (std::size_t i = sign; i < text.size() && magnitude < (std::int64_t{1} << 32); ++i)
            magnitude = magnitude * 10 + (text[i] - '0');
        magnitude = std::min(magnitude, std::int64_t{1} << 32);
        t.value = text[0] == '-' ? -magnitude : magnitude;
    }
    const bool whole = t.shape != Shape::malformed;
    t.text = whole ? text : text.substr(0, TOKEN_EXCERPT_BYTES);
    t.truncated = !whole && text.size() > TOKEN_EXCERPT_BYTES;
    return t;
}

}  // namespace

// A decimal is its digits over 10^k, reduced: against fraction_from on the
// same fraction, on both sides of the 19 digits that 64-bit words take, with
// signs, zeros before and after, and values that reduce to integers.
TEST(Numbers, DecimalsAreTheirFractionsReduced) {
    const std::vector<std::string> decimals = {
        "0,5", "-1.25", "+3,14", "-0,0", "0,000", "123,000", "007,50", "-12,5", "123456789,123456789",
        "999999999999999999,9", "-9999999999999999999,9", "1844674407370955161,5", "-0," + std::string(30, '0') + "1"};
    for (const std::string& text : decimals) {
        const std::size_t mark = text.find_first_of(".,");
        const std::string digits = text.substr(0, mark) + text.substr(mark + 1);
        const std::string fraction = digits + "/1" + std::string(text.size() - mark - 1, '0');
        EXPECT_EQ(decimal_from(text), fraction_from(fraction)) << text;
    }
}

namespace {

// The token with a decimal written as its fraction, digits over 10^k.
std::string as_fraction(const std::string& token) {
    const std::size_t mark = token.find_first_of(".,");
    if (mark == std::string::npos) return token;
    std::string fraction = token;
    fraction.erase(mark, 1);
    fraction.append("/1").append(token.size() - mark - 1, '0');
    return fraction;
}

// The value that "Determinante: X" gives, whatever X's notation.
mpq_class determinant_value(const std::string& out) {
    const std::size_t at = out.rfind("Determinante: ") + 14;
    std::string text = out.substr(at, out.find('\n', at) - at);
    if (text.find('/') != std::string::npos) return fraction_from(text);
    if (text.find_first_of(".,") != std::string::npos) return decimal_from(text);
    return mpq_class(integer_from(text));
}

// The determinant's line for `text` read as a file is: where plain
// integers are read fast, many at a time.
std::string from_file(const std::string& text) {
    std::stringbuf file(text);
    std::ostringstream out, err;
    EXPECT_EQ(run_on_input(&file, out, err, Terminals{}, "m.txt"), 0) << text << err.str();
    return out.str();
}

}  // namespace

// Decimals are held as integers, each row times the power of ten of its
// longest decimal: against the same matrix with every decimal written as a
// fraction (the fractions' own path), where a row's scaling grows mid-row,
// where it pushes an entry past 32 bits, before and after a fraction or a
// big integer in the matrix, with plain integers read fast after a decimal,
// trailing zeros, signs, and a decimal past the 18 digits of a word; read
// as a file, where plain integers are read fast, many at a time.
TEST(Dialogue, DecimalsAsScaledRowsGiveTheFractionsDeterminant) {
    const std::vector<std::vector<std::string>> matrices = {
        {"1 0,5 0,25", "2 -1,125 7", "0,1 3 4"},
        {"2147483647 0,001", "-2147483648 3"},
        {"0,5 1", "1/3 2"},
        {"1/3 0,5", "0,25 2"},
        {"123456789012345678901234567890 0,5", "1 2"},
        {"0,1234567890123456789012 0,5", "1 2,75"},
        {"2,50 1,000", "-3 4,0"},
        {"-0,0 -0.5", "+7,25 -1.5"},
    };
    for (const std::vector<std::string>& rows : matrices) {
        std::string decimals = std::to_string(rows.size()) + "\n", fractions = decimals;
        for (const std::string& row : rows) {
            std::istringstream tokens(row);
            for (std::string token; tokens >> token;) {
                decimals += token + " ";
                fractions += as_fraction(token) + " ";
            }
            decimals += "\n";
            fractions += "\n";
        }
        EXPECT_EQ(determinant_value(from_file(decimals)), determinant_value(from_file(fractions))) << decimals;
    }
    // Forty rows, each a decimal and then plain integers.
    std::string decimals = "40\n", fractions = "40\n";
    for (int i = 0; i < 40; ++i) {
        std::string row = std::to_string(i % 3) + "," + std::to_string(i % 7 + 1);
        for (int j = 1; j < 40; ++j) row.append(" ").append(std::to_string((i * 131 + j * 7919) % 201 - 100));
        decimals += row + "\n";
        fractions += as_fraction(row.substr(0, row.find(' '))) + row.substr(row.find(' ')) + "\n";
    }
    EXPECT_EQ(determinant_value(from_file(decimals)), determinant_value(from_file(fractions)));
}

// The kinds three times over, starting `shift` bytes past 64 before the end
// of the reader's first fill, after blanks, with a line end after every
// third and `separator` after the others.
struct TokensText {
    std::string text;
    std::vector<std::string> tokens;
};
TokensText near_the_buffer_end(std::span<const std::string> kinds, std::size_t shift, char separator) {
    TokensText t{std::string(INPUT_BUFFER_BYTES - 64 + shift, ' '), {}};
    for (int round = 0; round < 3; ++round)
        for (const std::string& k : kinds) {
            t.tokens.push_back(k);
            t.text += k + (t.tokens.size() % 3 == 0 ? '\n' : separator);
        }
    return t;
}

// Tokens of every kind, short and long, signed, malformed, past the 32-bit
// range and past 2^63, at every offset from the end of the reader's buffer:
// each read as the reference says, whether it lies in the buffer whole or
// across two fills of it.
TEST(TokenReader, EveryTokenAsItsTextSaysWhereverTheBufferEnds) {
    const std::string kinds[] = {"0", "-7", "+12", "2147483647", "-2147483648", "4294967296", "-99999999999",
                                 "123456789012345678", "99999999999999999999", "18446744073709551615",
                                 "1234567890123456789012345", "-", "+", "12a", "x", "--5", "3-",
                                 std::string(40, '9'), std::string(40, 'z'), std::string(100, 'z'),
                                 "-3/4", "+2/4", "1/0", "0,5", "-1.25", "3,", ",5", "1/", "/2", "1//2", "1.2.3",
                                 "1,2,3", "1e5", "0x10", "1/2.5", ",", "-,5", "1/-2",
                                 std::string(90, '7') + "/" + std::string(90, '3'),
                                 "-" + std::string(100, '1') + "," + std::string(100, '0'),
                                 std::string(100, '9') + "x"};
    for (std::size_t shift = 0; shift < 48; ++shift) {
        const auto [text, tokens] = near_the_buffer_end(kinds, shift, ' ');
        std::istringstream in(text);
        TokenInput input = token_input(in.rdbuf());
        for (const std::string& k : tokens) {
            const Token got = read_token(input);
            const Token want = expected_token(k);
            ASSERT_EQ(got.found, want.found) << k << ", shift " << shift;
            EXPECT_EQ(got.shape, want.shape) << k << ", shift " << shift;
            if (want.shape == Shape::integer) {
                EXPECT_EQ(got.value, want.value) << k << ", shift " << shift;
            }
            EXPECT_EQ(got.text, want.text) << k << ", shift " << shift;
            EXPECT_EQ(got.truncated, want.truncated) << k << ", shift " << shift;
        }
        EXPECT_FALSE(read_token(input).found);
    }
}

// The entries' fast path against the reference, on the same tokens at every
// offset from the buffer's end: what it reads must be a 32-bit integer of that
// value, and what it stops at must come whole to read_token.
TEST(TokenReader, PlainIntegersReadFastOnlyWhereTheyAreWhatTheyLookLike) {
    const std::string kinds[] = {"0", "-7", "+12", "2147483647", "-2147483648", "2147483648", "-2147483649",
                                 "0000000005", "00000000005", "4294967296", "-", "+", "12a", "--5", "3-",
                                 "-0", "+2147483647", std::string(40, '9')};
    for (std::size_t shift = 0; shift < 48; ++shift) {
        auto [text, tokens] = near_the_buffer_end(kinds, shift, '\t');
        text[0] = '0';
        std::istringstream in(text);
        TokenInput input = token_input(in.rdbuf());
        ASSERT_EQ(read_token(input).shape, Shape::integer);  // the fast path starts after the first token
        std::int32_t values[4];
        for (std::size_t t = 0; t < tokens.size();) {
            const std::size_t fast = read_plain_integers(input, std::span(values, 1 + t % 4));
            for (std::size_t f = 0; f < fast; ++f, ++t) {
                const Token want = expected_token(tokens[t]);
                ASSERT_TRUE(want.shape == Shape::integer && want.value >= INT32_MIN && want.value <= INT32_MAX)
                    << tokens[t] << ", shift " << shift;
                EXPECT_EQ(values[f], want.value) << tokens[t] << ", shift " << shift;
            }
            if (t == tokens.size()) break;
            const Token got = read_token(input);
            EXPECT_EQ(got.text, expected_token(tokens[t]).text) << "shift " << shift;
            ++t;
        }
        EXPECT_FALSE(read_token(input).found);
    }
}

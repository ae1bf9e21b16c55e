// Every line the program writes for a person to read, besides the prompts
// and the result: the error lines, the help and the version. Kept together
// so that they read as one text, in one voice: each error line begins
// "Errore: ", names a place as "riga i, colonna j" (numbered from 0, like
// the prompts) and fits in 80 columns where the quoted text allows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// Where a number was wanted: the order (row < 0), or the entry at row, column.
struct Place {
    std::int32_t row = -1;
    std::int32_t column = -1;
};

// Bytes as text in double quotes: printable UTF-8 as it is; control bytes,
// invalid sequences, the quote and the backslash as escapes; "..." where
// `cut` says the text went on. A sequence cut short at the very end of cut
// text is dropped, not escaped: the "..." already says that more followed.
std::string quoted(std::string_view bytes, bool cut = false);

// A file's name or an argument in double quotes, as typed, the backslashes
// of a Windows path too: only what would not show is escaped.
std::string quoted_name(std::string_view name);

// The order was not an integer in [0, largest]; `shown` is the token as quoted().
std::string bad_order_message(std::string_view shown, std::int32_t largest);

// The entry at `place` is not an integer at all.
std::string not_an_integer_message(Place place, std::string_view shown);

// The entry at `place` is an integer outside [low, high]; `digits` as typed.
std::string out_of_range_message(Place place, std::string_view digits, std::int64_t low, std::int64_t high);

// The input ended where `place` was wanted, `missing` numbers short.
std::string input_ended_message(Place place, std::int64_t missing);

// The machine has too little memory for a matrix of this order: `needed`
// and `available` bytes, shown in gigabytes (megabytes below one).
std::string memory_message(std::int32_t order, std::uint64_t needed, std::uint64_t available);

// DETERMINANTE_THREADS holds `value`, which is not a positive number of threads.
std::string thread_setting_message(std::string_view value);

// Reading failed: reading the standard input (`file` empty or "-"), or the file.
std::string read_failure_message(std::string_view file);

inline constexpr std::string_view WRITE_FAILURE_MESSAGE = "Errore: impossibile scrivere sull'output standard";

// After a write to `out` failed: says so on err, unless the reader of a pipe
// has gone (EPIPE), where a Unix tool ends quietly. The caller returns 1.
void report_write_failure(std::ostream& err);

std::string unknown_option_message(std::string_view option);
std::string extra_argument_message(std::string_view argument);

// A file that could not be opened for reading; `error` is the errno value.
std::string cannot_open_message(std::string_view file, int error);
std::string directory_message(std::string_view file);

// The text of -h and --help, and of --version.
std::string help_text();
std::string version_text(std::string_view version);

// What the machine allows, checked before the matrix is read: the thread
// count asked for, and the memory that the order needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The error line when DETERMINANTE_THREADS is set to something other than a
// positive number of threads.
std::optional<std::string> thread_setting_error();

// The error line, saying how much memory the order needs and how much there
// is, when the machine has too little for a matrix of order n.
std::optional<std::string> memory_error(std::int32_t n);

// The same when the entries read up to the end of `row` make the matrix
// need `needed` bytes.
std::optional<std::string> entries_memory_error(std::int32_t row, std::uint64_t needed);

// What the machine allows, checked before the matrix is read: the memory
// that its order needs, and the thread count asked for.
#pragma once

#include <cstdint>
#include <ostream>

// False, after one line on err, when DETERMINANTE_THREADS is set to
// something other than a positive number of threads.
bool thread_setting_is_valid(std::ostream& err);

// False, after one line on err saying how much memory the order needs and
// how much there is, when the machine has too little for a matrix of order n.
bool order_fits_in_memory(std::int32_t n, std::ostream& err);

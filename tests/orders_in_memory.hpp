// An order large enough that holding its whole matrix would show, whose
// memory this machine has.
#pragma once

#include <cstdint>

#include "determinant.hpp"

// The largest order, down to 1000, whose memory the machine has twice over:
// what is available may shrink between this call and the program's.
inline std::int32_t largest_order_in_memory() {
    const auto available = memory_available();
    std::int32_t n = LARGEST_ORDER;
    while (n > 1000 && available && 2 * memory_needed(n) > *available) n -= 1000;
    return n;
}

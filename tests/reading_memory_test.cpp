// The memory that reading a matrix takes: it follows the rows read, not the
// order announced. Counted by replacing the global allocation functions, in
// an executable of its own so that no other test runs under them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "determinant.hpp"
#include "orders_in_memory.hpp"
#include "read_matrix.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Each block carries its size in front, so that the deallocation knows it.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
    void* block = std::malloc(size + HEADER);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = live_bytes += size;
    for (std::size_t peak = peak_bytes; now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
    }
    return static_cast<char*>(block) + HEADER;
}

void counted_release(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    live_bytes -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

namespace {

// The most memory held at once while reading `input`, beyond what was held before.
std::size_t peak_while_reading(const std::string& input, bool& got_a_matrix) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const std::size_t before = live_bytes;
    peak_bytes = before;
    {
        TokenInput tokens = token_input(in.rdbuf());
        got_a_matrix = read_matrix(tokens, out, err, Reading{}).has_value();
    }
    return peak_bytes - before;
}

// The texts of /proc/self/mountinfo and the like, read whole and let go.
constexpr std::size_t SYSTEM_FIGURES_BYTES = 64 * 1024;

TEST(ReadingMemory, FollowsTheRowsRead) {
    const std::int32_t n = largest_order_in_memory();
    const std::string largest = std::to_string(n);
    const std::size_t row_bytes = sizeof(std::int32_t) * static_cast<std::size_t>(n);
    std::string three_rows;
    for (std::int32_t e = 0; e < 3 * n; ++e) three_rows += "7 ";
    const struct {
        const char* name;
        std::string input;
        std::size_t rows_read;
    } cases[] = {
        {"the largest order, then the end", largest + "\n", 0},
        {"the largest order, then a bad entry", largest + "\n1 2 x\n", 1},
        {"the largest order, then three rows", largest + "\n" + three_rows, 3},
    };
    for (const auto& c : cases) {
        bool got_a_matrix = true;
        const std::size_t peak = peak_while_reading(c.input, got_a_matrix);
        EXPECT_FALSE(got_a_matrix) << c.name;
        // The input buffer, the messages, the system's figures read to check
        // the memory, and room for the rows read twice over.
        EXPECT_LT(peak, INPUT_BUFFER_BYTES + 4096 + SYSTEM_FIGURES_BYTES + 2 * (c.rows_read + 1) * row_bytes)
            << c.name;
    }
}

}  // namespace

// Writes a dialogue's input: the order, then a seeded random matrix of that
// order, one row per line, with entries in the whole 32-bit range (the
// default) or in -9 .. 9.
#include <cstdio>
#include <cstdlib>

#include "large_matrix.hpp"

int main(int argc, char** argv) {
    const auto range = argc == 4 ? parse_entry_range(argv[3]) : EntryRange::full;
    if ((argc != 3 && argc != 4) || !range) {
        std::fprintf(stderr, "usage: make_input ORDER SEED [full|small]\n");
        return 1;
    }
    const int n = std::atoi(argv[1]);
    if (n < 0 || n > LARGEST_ORDER) {
        std::fprintf(stderr, "make_input: the order is 0 to %d\n", LARGEST_ORDER);
        return 1;
    }
    const auto entries = seeded_matrix(n, *range, std::strtoull(argv[2], nullptr, 10));
    std::printf("%d\n", n);
    for (std::size_t k = 0; k < entries.size(); ++k)
        std::printf("%d%c", entries[k], (k + 1) % static_cast<std::size_t>(n) != 0 ? ' ' : '\n');
    return std::fflush(stdout) == 0 ? 0 : 1;
}

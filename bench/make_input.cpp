// Writes a dialogue's input: the order, then a seeded random matrix of that
// order, one row per line, with entries in the whole 32-bit range (the
// default) or in -9 .. 9, or of a structured class (structured_matrices.hpp).
#include <cstdio>
#include <cstdlib>

#include "large_matrix.hpp"

int main(int argc, char** argv) {
    const std::string_view kind = argc == 4 ? argv[3] : "full";
    if ((argc != 3 && argc != 4) || !is_matrix_kind(kind)) {
        std::fprintf(stderr, "usage: make_input ORDER SEED [full|small|CLASS]\n");
        return 1;
    }
    const int n = std::atoi(argv[1]);
    if (n < 0 || n > LARGEST_ORDER) {
        std::fprintf(stderr, "make_input: the order is 0 to %d\n", LARGEST_ORDER);
        return 1;
    }
    const auto entries = seeded_matrix(n, kind, std::strtoull(argv[2], nullptr, 10));
    if (n > 0 && entries.empty()) {
        std::fprintf(stderr, "make_input: no %.*s matrix of order %d\n", static_cast<int>(kind.size()), kind.data(), n);
        return 1;
    }
    std::printf("%d\n", n);
    for (std::size_t k = 0; k < entries.size(); ++k)
        std::printf("%d%c", entries[k], (k + 1) % static_cast<std::size_t>(n) != 0 ? ' ' : '\n');
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Writes a dialogue's input: the order, then a seeded random matrix of that
// order with entries in the whole 32-bit range, one row per line.
#include <cstdio>
#include <cstdlib>

#include "matrix_builders.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_input ORDER SEED\n");
        return 1;
    }
    const int n = std::atoi(argv[1]);
    if (n < 0 || n > MAX_ORDER) {
        std::fprintf(stderr, "make_input: the order is 0 to %d\n", MAX_ORDER);
        return 1;
    }
    Rng rng(std::strtoull(argv[2], nullptr, 10));
    const Matrix m = random_matrix(rng, n, INT32_LOW, INT32_HIGH);
    std::printf("%d\n", n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) std::printf("%d%c", m[i][j], j + 1 < n ? ' ' : '\n');
    return std::fflush(stdout) == 0 ? 0 : 1;
}

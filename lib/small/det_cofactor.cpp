#include "small/small.hpp"

#include "modular/wide_int.hpp"

namespace {

int128 minor2(const Matrix& m, int r0, int r1, int c0, int c1) {
    return int128{m[r0][c0]} * m[r1][c1] - int128{m[r0][c1]} * m[r1][c0];
}

}  // namespace

// Explicit expansions: every 2 x 2 minor of 32-bit entries is below 2^63, so
// orders 2 and 3 stay inside int128. Order 4 pairs the 2 x 2 minors of the
// top two rows with the complementary ones of the bottom two (Laplace along
// two rows); those six products are below 2^126 each, but their sum can pass
// 2^127, hence the wide sum.
mpz_class det_cofactor(const Matrix& m, std::int32_t n) {
    switch (n) {
        case 1:
            return to_mpz(m[0][0]);
        case 2:
            return to_mpz(minor2(m, 0, 1, 0, 1));
        case 3:
            return to_mpz(m[0][0] * minor2(m, 1, 2, 1, 2) - m[0][1] * minor2(m, 1, 2, 0, 2) +
                          m[0][2] * minor2(m, 1, 2, 0, 1));
        default: {
            WideSum sum;
            add(sum, minor2(m, 0, 1, 0, 1) * minor2(m, 2, 3, 2, 3));
            add(sum, -minor2(m, 0, 1, 0, 2) * minor2(m, 2, 3, 1, 3));
            add(sum, minor2(m, 0, 1, 0, 3) * minor2(m, 2, 3, 1, 2));
            add(sum, minor2(m, 0, 1, 1, 2) * minor2(m, 2, 3, 0, 3));
            add(sum, -minor2(m, 0, 1, 1, 3) * minor2(m, 2, 3, 0, 2));
            add(sum, minor2(m, 0, 1, 2, 3) * minor2(m, 2, 3, 0, 1));
            return to_mpz(sum);
        }
    }
}

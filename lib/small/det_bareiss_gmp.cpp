#include "small/small.hpp"
#include "small/pivot.hpp"

namespace {

// The n x n working copy, in GMP integers, released however the
// elimination ends.
struct MpzBlock {
    std::int32_t n;
    mpz_t cell[MAX_ORDER][MAX_ORDER];

    MpzBlock(const Matrix& m, std::int32_t order) : n(order) {
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                mpz_init_set_si(cell[i][j], m[i][j]);
    }
    ~MpzBlock() {
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                mpz_clear(cell[i][j]);
    }
    MpzBlock(const MpzBlock&) = delete;
    MpzBlock& operator=(const MpzBlock&) = delete;
};

}  // namespace

// Bareiss: after step k every remaining entry is a (k+1) x (k+1) minor of the
// input, so each division by the previous pivot is exact and no fraction ever
// appears. A zero pivot is replaced by a lower row, which flips the sign.
mpz_class det_bareiss_gmp(const Matrix& m, std::int32_t n) {
    MpzBlock a(m, n);
    auto& c = a.cell;
    bool negate = false;
    mpz_class product;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        // Swapping two cells' structures swaps their values, as mpz_swap does.
        if (!find_pivot(c, n, k, negate, [](mpz_srcptr v) { return mpz_sgn(v) == 0; })) return 0;
        for (std::int32_t i = k + 1; i < n; ++i) {
            for (std::int32_t j = k + 1; j < n; ++j) {
                mpz_mul(product.get_mpz_t(), c[i][j], c[k][k]);
                mpz_submul(product.get_mpz_t(), c[i][k], c[k][j]);
                if (k == 0)
                    mpz_swap(c[i][j], product.get_mpz_t());
                else
                    mpz_divexact(c[i][j], product.get_mpz_t(), c[k - 1][k - 1]);
            }
        }
    }
    mpz_class result(c[n - 1][n - 1]);
    if (negate) result = -result;
    return result;
}

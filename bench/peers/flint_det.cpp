#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>

#include "peer_determinants.hpp"

namespace {

void fill(fmpz_mat_t m, PeerEntries a, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            fmpz_set_si(fmpz_mat_entry(m, i, j), a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j]);
}

template <void (*step)(fmpz_t, const fmpz_mat_t)>
TimedDeterminant run(PeerEntries a, std::int32_t n, int threads) {
    flint_set_num_threads(threads);
    fmpz_mat_t m;
    fmpz_mat_init(m, n, n);
    fill(m, a, n);
    fmpz_t d;
    fmpz_init(d);
    TimedDeterminant t = timed([&] { step(d, m); });
    fmpz_get_mpz(t.det.get_mpz_t(), d);
    fmpz_clear(d);
    fmpz_mat_clear(m);
    return t;
}

}  // namespace

TimedDeterminant flint_det(PeerEntries a, std::int32_t n, int threads) { return run<fmpz_mat_det>(a, n, threads); }

TimedDeterminant flint_det_divisor(PeerEntries a, std::int32_t n, int threads) {
    return run<fmpz_mat_det_divisor>(a, n, threads);
}

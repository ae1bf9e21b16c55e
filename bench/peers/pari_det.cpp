#include <string>

#include <pari/pari.h>

#include "peer_determinants.hpp"

TimedDeterminant pari_det(PeerEntries a, std::int32_t n, int threads) {
    // A small stack that may grow to 8 GiB of address space: the
    // determinant's intermediate values need far more than the default.
    pari_init(1UL << 26, 500000);
    // PARI starts with a thread per core; gp's default(nbthreads) sets it.
    sd_nbthreads(std::to_string(threads).c_str(), d_SILENT);
    paristack_setsize(1UL << 26, 1UL << 33);
    DEBUGMEM = 0;  // no warning on standard error each time the stack grows
    GEN m = cgetg(n + 1, t_MAT);  // PARI's matrices are arrays of columns
    for (std::int32_t j = 0; j < n; ++j) {
        GEN column = cgetg(n + 1, t_COL);
        for (std::int32_t i = 0; i < n; ++i)
            gel(column, i + 1) = stoi(a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j]);
        gel(m, j + 1) = column;
    }
    GEN d = nullptr;
    TimedDeterminant t = timed([&] { d = det(m); });
    char* digits = GENtostr(d);
    t.det.set_str(digits, 10);
    pari_free(digits);
    pari_close();
    return t;
}

#include "blas/blas.hpp"

bool blas_available() { return blas_routines() != nullptr; }

void set_blas_threads(int threads) {
    if (const BlasRoutines* blas = blas_routines()) blas->set_num_threads(threads);
}

// OpenBLAS's Windows thread server creates an event for each share of each
// call, wakes its sleeping threads through them one after another and waits
// for each: under Wine every one of those is a request to the wineserver, a
// process of its own. Order 1000, full-range entries, 8 cores, 7 workers:
// the bound and the inverse mod p took 136 to 165 and 173 to 212 ms on 7
// OpenBLAS threads, 58 to 68 and 64 to 73 ms on 2, 57 to 59 and 47 to 49 ms
// on 1; a product of order 128 alone 0.25 ms on 2 threads, 0.07 ms on 1.
int blas_threads_that_pay(int threads) {
#ifdef _WIN32
    (void)threads;
    return 1;
#else
    return threads;
#endif
}

#include "blas/blas.hpp"

bool blas_available() { return blas_routines() != nullptr; }

void set_blas_threads(int threads) {
    if (const BlasRoutines* blas = blas_routines()) blas->set_num_threads(threads);
}

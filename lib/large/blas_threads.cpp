#include <cblas.h>

#include "large/large_algorithms.hpp"

void set_blas_threads(int threads) { openblas_set_num_threads(threads); }

// The BLAS and LAPACK routines that the large orders use, from OpenBLAS, and
// how many threads it runs.
#pragma once

#include <cblas.h>

#include <cstddef>

// LAPACK's Fortran calling convention: every argument by address, the lengths
// of the character arguments at the end.
using LapackFactor = void (*)(const char* uplo, const int* n, double* a, const int* lda, int* info,
                              std::size_t uplo_length);
using LapackTriangularInverse = void (*)(const char* uplo, const char* diag, const int* n, double* a,
                                         const int* lda, int* info, std::size_t uplo_length,
                                         std::size_t diag_length);
using LapackQrFactor = void (*)(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
                                const int* lwork, int* info);
using LapackPivotedFactor = void (*)(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank,
                                     const double* tol, double* work, int* info, std::size_t uplo_length);

struct BlasRoutines {
    decltype(&cblas_dgemm) dgemm;
    decltype(&cblas_dsyrk) dsyrk;
    decltype(&cblas_dtrmm) dtrmm;
    LapackFactor dpotrf;
    LapackTriangularInverse dtrtri;
    // LAPACK's own, from Fortran: nullptr where the library has only
    // OpenBLAS's C routines (the Windows build's, windows/prepare_cross_build.sh).
    LapackPivotedFactor dpstrf;
    LapackQrFactor dgeqrf;
    decltype(&openblas_set_num_threads) set_num_threads;
    decltype(&openblas_get_num_threads) get_num_threads;
};

// The routines, or nullptr when the library cannot be had (then the large
// orders take the plain loops). A program linked dynamically opens OpenBLAS
// only at the first call: loading it, with its thread pool, at start-up
// would cost every run, the small orders' too, several milliseconds.
const BlasRoutines* blas_routines();

// True when the BLAS can be had at run time (a dynamic build opens it at the
// first call).
bool blas_available();

// How many threads OpenBLAS may use for one product, for every caller (it
// starts with one per core, or OPENBLAS_NUM_THREADS). Set 1 before calling
// the BLAS from several threads at once, so that they do not compete for the
// cores with OpenBLAS's own.
void set_blas_threads(int threads);

// How many of `threads` OpenBLAS's own threads bring more than they cost for
// one matrix: all of them, but one on Windows, where waking them costs more
// than the products they share (see the figures there); the caller's own
// threads then share the work instead.
int blas_threads_that_pay(int threads);

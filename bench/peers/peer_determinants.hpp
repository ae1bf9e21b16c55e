// The peer libraries' determinants of a row-major matrix of order n, each
// compiled only where its library was found (HAVE_FLINT, HAVE_NTL, ...).
// Only the library's computation is timed, not the copy into its own types.
// FLINT and LinBox call a BLAS: a run on one thread needs OPENBLAS_NUM_THREADS=1
// in the environment, read when OpenBLAS is loaded.
#pragma once

#include <cstdint>

#include "timed.hpp"

// Row-major, n * n entries; a pointer, not a span, because LinBox builds only as C++17.
using PeerEntries = const std::int32_t*;

#ifdef HAVE_FLINT
// fmpz_mat_det, proven, on `threads` threads (flint_set_num_threads).
TimedDeterminant flint_det(PeerEntries a, std::int32_t n, int threads);
// fmpz_mat_det_divisor alone: a divisor of the determinant, the first step
// of FLINT's method; its value differs from the determinant, so it is not
// compared.
TimedDeterminant flint_det_divisor(PeerEntries a, std::int32_t n, int threads);
#endif

#ifdef HAVE_NTL
// NTL's determinant of a mat_ZZ with deterministic = 1 (proven).
TimedDeterminant ntl_det(PeerEntries a, std::int32_t n);
#endif

#ifdef HAVE_PARI
// PARI's det (matdet in gp) of a matrix of t_INT, on `threads` threads.
TimedDeterminant pari_det(PeerEntries a, std::int32_t n, int threads);
#endif

#ifdef HAVE_LINBOX
// LinBox: the determinant modulo word primes, joined by the Chinese remainder
// theorem until the product of the primes exceeds twice Hadamard's bound
// (proven).
TimedDeterminant linbox_det_proven(PeerEntries a, std::int32_t n);
// LinBox's default det over the integers: early termination, probabilistic;
// known to return wrong values (0) for nonsingular full-range matrices, so
// never a reference.
TimedDeterminant linbox_det_default(PeerEntries a, std::int32_t n);
#endif

// FLINT's determinant of a matrix, as an oracle that shares no code with
// ours: the matrix given entry by entry, `set(entry, i, j)` writing entry (i,
// j) into FLINT's integer.
#pragma once

#include <cstdint>

#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <gmpxx.h>

template <class Set>
mpz_class flint_det(std::int32_t n, Set set) {
    fmpz_mat_t m;
    fmpz_mat_init(m, n, n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) set(fmpz_mat_entry(m, i, j), i, j);
    fmpz_t d;
    fmpz_init(d);
    fmpz_mat_det(d, m);
    mpz_class result;
    fmpz_get_mpz(result.get_mpz_t(), d);
    fmpz_clear(d);
    fmpz_mat_clear(m);
    return result;
}

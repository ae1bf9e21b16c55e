// fflas-ffpack's determinant and inverse modulo a word prime, on matrices of
// doubles in its fields' representation. In a file of their own: its
// config-blas.h declares the CBLAS enums and functions that OpenBLAS's
// cblas.h, which the library's BLAS header includes, declares again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Givaro's two fields of doubles: residues in (-p/2, p/2), or in [0, p).
enum class FflasField { balanced, non_negative };

// The row-major matrix a mod prime, in the field's representation.
std::vector<double> fflas_matrix(FflasField field, std::uint32_t prime, const std::vector<std::int32_t>& a);

// FFPACK::Det of the matrix of order n in `work`, which it overwrites.
double fflas_det(FflasField field, std::uint32_t prime, std::vector<double>& work, std::size_t n);

// FFPACK::Invert in place; the nullity it reports (0 for an invertible matrix).
int fflas_invert(FflasField field, std::uint32_t prime, std::vector<double>& work, std::size_t n);

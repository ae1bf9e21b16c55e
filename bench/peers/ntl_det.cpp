#include <vector>

#include <NTL/mat_ZZ.h>

#include "peer_determinants.hpp"

TimedDeterminant ntl_det(PeerEntries a, std::int32_t n) {
    NTL::mat_ZZ m;
    m.SetDims(n, n);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            m[i][j] = a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j];
    NTL::ZZ d;
    TimedDeterminant t = timed([&] { NTL::determinant(d, m, 1); });
    // |d| as little-endian bytes, then the sign.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(NTL::NumBytes(d)));
    NTL::BytesFromZZ(bytes.data(), d, static_cast<long>(bytes.size()));
    mpz_import(t.det.get_mpz_t(), bytes.size(), -1, 1, 0, 0, bytes.data());
    if (NTL::sign(d) < 0) t.det = -t.det;
    return t;
}

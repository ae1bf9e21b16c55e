#include "fflas_ffpack_lu.hpp"

#include <fflas-ffpack/fflas-ffpack.h>
#include <fflas-ffpack/ffpack/ffpack.h>
#include <givaro/modular-balanced.h>
#include <givaro/modular.h>

namespace {

// Runs `work` with the Givaro field that `field` names, built for `prime`.
template <class Work>
auto on_field(FflasField field, std::uint32_t prime, Work work) {
    if (field == FflasField::balanced) return work(Givaro::ModularBalanced<double>(prime));
    return work(Givaro::Modular<double>(prime));
}

}  // namespace

std::vector<double> fflas_matrix(FflasField field, std::uint32_t prime, const std::vector<std::int32_t>& a) {
    return on_field(field, prime, [&](const auto& f) {
        std::vector<double> m(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::int64_t r = a[i] % static_cast<std::int64_t>(prime);
            f.init(m[i], static_cast<double>(r < 0 ? r + prime : r));
        }
        return m;
    });
}

double fflas_det(FflasField field, std::uint32_t prime, std::vector<double>& work, std::size_t n) {
    return on_field(field, prime, [&](const auto& f) {
        double det = 0;
        FFPACK::Det(f, det, n, work.data(), n);
        return det;
    });
}

int fflas_invert(FflasField field, std::uint32_t prime, std::vector<double>& work, std::size_t n) {
    return on_field(field, prime, [&](const auto& f) {
        int nullity = 0;
        FFPACK::Invert(f, n, work.data(), n, nullity);
        return nullity;
    });
}

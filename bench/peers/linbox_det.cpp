#include <cmath>

#include <givaro/modular-balanced.h>
#include <givaro/zring.h>
#include <linbox/algorithms/cra-builder-single.h>
#include <linbox/algorithms/cra-domain.h>
#include <linbox/matrix/dense-matrix.h>
#include <linbox/randiter/random-prime.h>
#include <linbox/solutions/det.h>

#include "peer_determinants.hpp"

namespace {

using Ring = Givaro::ZRing<Givaro::Integer>;
using IntegerMatrix = LinBox::DenseMatrix<Ring>;

IntegerMatrix linbox_matrix(const Ring& ring, PeerEntries a, std::int32_t n) {
    IntegerMatrix m(ring, static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            m.setEntry(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                       Givaro::Integer(a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j]));
    return m;
}

// log2 of Hadamard's bound: half the sum of the rows' log2 squared norms.
double log2_hadamard_bound(PeerEntries a, std::int32_t n) {
    double bits = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        long double norm2 = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            const long double v = a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j];
            norm2 += v * v;
        }
        if (norm2 == 0) return 0;
        bits += 0.5 * std::log2(static_cast<double>(norm2));
    }
    return bits;
}

void set_from(mpz_class& out, const Givaro::Integer& value) { mpz_set(out.get_mpz_t(), value.get_mpz_const()); }

}  // namespace

TimedDeterminant linbox_det_proven(PeerEntries a, std::int32_t n) {
    using Field = Givaro::ModularBalanced<double>;
    Ring ring;
    const IntegerMatrix m = linbox_matrix(ring, a, n);
    Givaro::Integer d;
    TimedDeterminant t = timed([&] {
        using Iteration = LinBox::IntegerModularDet<IntegerMatrix, LinBox::Method::Elimination>;
        const Iteration iteration(m, LinBox::Method::Elimination());
        LinBox::PrimeIterator<LinBox::IteratorCategories::HeuristicTag> primes(
            LinBox::FieldTraits<Field>::bestBitSize(static_cast<std::size_t>(n)));
        // The symmetric residue is exact once the modulus exceeds twice the bound.
        const auto bits = static_cast<std::size_t>(std::ceil(log2_hadamard_bound(a, n))) + 2;
        LinBox::ChineseRemainder<LinBox::CRABuilderFullSingle<Field>> cra(bits);
        cra(d, iteration, primes);
    });
    set_from(t.det, d);
    return t;
}

TimedDeterminant linbox_det_default(PeerEntries a, std::int32_t n) {
    Ring ring;
    const IntegerMatrix m = linbox_matrix(ring, a, n);
    Givaro::Integer d;
    TimedDeterminant t = timed([&] { LinBox::det(d, m); });
    set_from(t.det, d);
    return t;
}

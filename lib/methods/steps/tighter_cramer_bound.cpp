#include "bounds/bounds.hpp"
#include "methods/steps/steps.hpp"

namespace {

// When it pays: where a is nearly singular and the solution huge, the
// orthogonal bound on det a_j is far below the Hadamard bound that the
// lifting's Cramer bound takes: order 1024, a small determinant under
// entries near 2^31, a quotient of 9 962 bits down to 4 458. It costs about
// four of the fallback's primes (0.2 s at order 1024 on one thread, against
// 23 ms a prime), so only where the quotient would need more than eight; and
// on a matrix that is not nearly singular it would gain a few bits at most.
constexpr double FROM_PRIMES = 8;

bool tighter_cramer_bound_pays(const Setting& s, const Lifted& lifted, const Known& known) {
    return orthogonal_bound_available(s.n) && known.nearly_singular && lifted.modulus != 0 &&
           log2_quotient_bound(known) > FROM_PRIMES * prime_bits(s);
}

}  // namespace

// What it proves (3 of lib/PROOF.md): |det a| = |det a_j| / |x_j| (Cramer),
// with the pivoted orthogonal bound on det a_j and the lower bound on |x_j|
// that the lifting found.
Known tighter_cramer_bound(const Setting& s, const Lifted& lifted, Known known, Course& course) {
    if (!tighter_cramer_bound_pays(s, lifted, known)) return known;
    taking(course, "tighter Cramer bound");
    known.log2_det_bound = log2_orthogonal_cramer_bound(s.a, s.n, lifted.solution, lifted.b);
    return known;
}

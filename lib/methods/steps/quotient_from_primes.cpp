#include "methods/steps/steps.hpp"

// When it pays: always, last; with a divisor that is most of det a (a
// random matrix), none or a few primes.
//
// What it proves (7 of lib/PROOF.md): q = det a / d modulo primes that do
// not divide d, the known residues among them, until their product passes
// 2^(bound + 1), the sign bit; det a = d q. A share of them, where the
// setting names processes beside this one, computed there.
Known quotient_from_primes(const Setting& s, Known known, Course& course) {
    taking(course, "primes");
    known.det = det_multimodular_large(s.a, s.n, log2_quotient_bound(known), known.divisor, known.residues, s.backend,
                                       s.most_workers, next_share(course, 1 - course.done),
                                       s.elsewhere ? s.elsewhere->primes : PrimesElsewhere{});
    return known;
}

#include <utility>
#include <vector>

#include "methods/methods.hpp"
#include "methods/steps/steps.hpp"
#include "modular/prime_pool.hpp"
#include "parallel/parallel.hpp"

// The run's random choices from the machine's randomness, or from the
// setting that fixes them (run_seed).
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t most_workers,
                                  const ProgressReport& progress) {
    return det_divisor_then_primes(a, n, backend, most_workers, progress, {run_seed()});
}

// det a = d q: d a proven divisor from a p-adic solve, q from as many primes
// as a proven bound on it needs, which for most matrices is none or a few.
// Each step refines what is known (methods/steps, in lib/PROOF.md's order):
// a step that does not pay for this matrix returns it as it was, and the
// method ends where one settles det a.
mpz_class det_divisor_then_primes(Entries a, std::int32_t n, Backend backend, std::size_t most_workers,
                                  const ProgressReport& progress, const MethodOptions& options) {
    // One matrix's work takes the threads that the processes beside this one
    // on its machine lend while they wait; the primes side by side do not,
    // as those processes take their share of them at the same time.
    const std::size_t lent = options.elsewhere ? options.elsewhere->threads_alongside : 0;
    const std::size_t workers = threads_for_one_matrix(n, most_workers + lent);
    set_backend_threads(backend, static_cast<int>(workers));
    const Setting s{a, n, backend, workers, most_workers, options.seed, options.always_certify, options.elsewhere};
    Course course{progress, options.steps_taken};
    Lifted lifted;

    Known known = bound_det(s, course);                       // 1: Hadamard's or the orthogonal bound
    known = certificate_before_lifting(s, known, course);     // 1b: +-1 at large orders, where a shows it
    if (known.det) return *known.det;
    known = lift_divisor(s, known, lifted, course);           // 2: the lifting's divisor, or S: det a = 0
    if (known.det) return *known.det;
    known = tighter_cramer_bound(s, lifted, known, course);   // 3: where a is nearly singular
    bool certify = certificate_pays(s, lifted, known);        // 6's cost, before 4 spends on a bound it needs not
    if (!certify) known = second_solution(s, lifted, known, course);  // 4: where many primes remain
    const mpz_class solution_divisor = known.divisor;
    known = more_solutions(s, lifted, known, course);                 // 4b: where many invariant factors are large
    certify = certify && known.divisor == solution_divisor;   // 6 only proves d, which 4b has passed
    std::vector<std::uint32_t>().swap(lifted.inverse);        // freed (not only emptied) before 4c's eliminations
    if (!certify) known = ranks_mod_factor_primes(s, known, course);  // 4c: the primes of 4b's last factor
    known = powers_of_two(s, known, course);                  // 5: where more than two primes remain
    if (certify) known = certificate(s, lifted, known, course);  // 6: the quotient +-1
    lifted = Lifted{};                                        // the numerators freed before the primes
    if (known.det) return *known.det;
    return *quotient_from_primes(s, std::move(known), course).det;  // 7: the rest from primes
}

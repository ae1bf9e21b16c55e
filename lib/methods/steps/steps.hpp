// The steps of det_divisor_then_primes, one file each, in the method's
// order. A step takes what is proven about det a and returns it refined;
// each file says first when its step pays (its cost against the primes it
// saves, with the figures measured) and then what it proves (lib/PROOF.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "finite_field/finite_field.hpp"
#include "matrix.hpp"
#include "methods/methods.hpp"
#include "p_adic/p_adic.hpp"

// What is proven about det a at a point of the method, and nothing else.
struct Known {
    mpz_class divisor = 1;        // d divides det a
    double log2_det_bound = 0;    // |det a| <= 2^log2_det_bound
    bool nearly_singular = false;  // the orthogonal bound met a pivot at rounding noise: the bound is Hadamard's
    std::vector<Residue> residues;  // det a modulo the primes used so far
    std::optional<mpz_class> det;   // det a itself, once settled (0 where a is proven singular)
    std::uint64_t twos_in_largest_factor = 0;  // 2^this divides a's largest invariant factor
    std::size_t largest_factors = 1;  // up to step 4c, d divides the product of a's this many largest invariant factors
    mpz_class last_factor_found = 0;  // what step 4b's last solution added to d (0: none)
};

// |det a / d| <= 2^log2_quotient_bound(known): the bound less log2 d,
// rounded down.
double log2_quotient_bound(const Known& known);

// The matrix and how the method runs on it; fixed for the whole method.
struct Setting {
    Entries a;
    std::int32_t n = 0;
    Backend backend = Backend::plain;
    std::size_t workers = 1;       // for one matrix: the lifting, the certificate's products
    std::size_t most_workers = 1;  // for work side by side: the primes
    std::uint64_t seed = 0;        // the run's random choices: primes and right-hand sides
    bool always_certify = false;   // for tests: the certificate tried whatever it costs
    const Elsewhere* elsewhere = nullptr;  // processes beside this one: a share of the primes, the lifting's rows
};

// What the lifting leaves besides proof, for the steps after it: the
// right-hand side b drawn for the run, its solution of a x = b (whole where
// numerators is not empty), its modulus (0 where no prime served) and a^-1
// modulo it, and the bound it lifted under, which a second solution lifts
// under too.
struct Lifted {
    std::vector<std::int32_t> b;
    DixonDivisor solution;
    std::uint32_t modulus = 0;
    std::vector<std::uint32_t> inverse;
    double log2_bound_lifted_under = 0;
};

// The method's course, beside what it proves: the progress line's shares,
// handed to the steps in turn, and the names of the steps that ran, where a
// test or a benchmark asks for them.
struct Course {
    const ProgressReport& report;
    std::vector<std::string>* steps_taken = nullptr;
    double done = 0;
};

// The report for a step that takes `share` of the whole from where the last
// one ended.
ProgressReport next_share(Course& course, double share);

// Notes that the step of that name runs.
void taking(Course& course, const char* step);

// The word primes' size on the backend, for the steps' cost models.
double prime_bits(const Setting& s);

// 1. The bound on det a (bound_det.cpp).
Known bound_det(const Setting& s, Course& course);

// 1b. det a = +-1 certified before any lifting, where a's residue shows it
// and the order makes the certificate pay (certificate.cpp).
Known certificate_before_lifting(const Setting& s, Known known, Course& course);

// 2. The divisor from the p-adic lifting (lifting_divisor.cpp); or S,
// det a = 0 from a kernel vector (kernel_vector.cpp).
Known lift_divisor(const Setting& s, Known known, Lifted& lifted, Course& course);
bool kernel_vector_proves_zero(const Setting& s, std::uint32_t p, const ProgressReport& progress, Course& course);

// 3. Cramer's bound again, with the orthogonal bound on det a_j
// (tighter_cramer_bound.cpp).
Known tighter_cramer_bound(const Setting& s, const Lifted& lifted, Known known, Course& course);

// 6's cost against the primes' (certificate.cpp): decided before 4, which
// only serves where the certificate is not tried.
bool certificate_pays(const Setting& s, const Lifted& lifted, const Known& known);

// 4. Cramer's rule on a second solution (second_solution.cpp).
Known second_solution(const Setting& s, const Lifted& lifted, Known known, Course& course);

// 4b. More solutions and the minors of their projections, where a has
// many large invariant factors (more_solutions.cpp).
Known more_solutions(const Setting& s, const Lifted& lifted, Known known, Course& course);

// 4c. The ranks of a modulo the odd primes of the smallest invariant
// factor that 4b found (ranks_mod_factor_primes.cpp).
Known ranks_mod_factor_primes(const Setting& s, Known known, Course& course);

// 5. The powers of two in the invariant factors (powers_of_two.cpp).
Known powers_of_two(const Setting& s, Known known, Course& course);

// 6. The quotient +-1, certified (certificate.cpp).
Known certificate(const Setting& s, const Lifted& lifted, Known known, Course& course);

// 7. The quotient from primes (quotient_from_primes.cpp): settles det a.
Known quotient_from_primes(const Setting& s, Known known, Course& course);

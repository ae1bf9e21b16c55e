#include "methods/steps/steps.hpp"

// When it pays: only where p divides det a (no inverse mod p), which for a
// nonsingular a is 1 draw in 30 at most (lifting_divisor.cpp); the check
// costs about as much as a lifting.
//
// What it proves (S of lib/PROOF.md): column c of a is a combination
// mod p of the columns before it; solved over the rationals by the lifting
// and checked exactly on every row, it gives x != 0 with a x = 0, so det a
// = 0. False where the dependency holds only mod p.
bool kernel_vector_proves_zero(const Setting& s, std::uint32_t p, const ProgressReport& progress, Course& course) {
    taking(course, "kernel vector");
    DependentColumn dependency;
    return dependent_column_mod(s.backend, s.a, s.n, p, dependency) &&
           kernel_vector_proves_singular(s.a, s.n, p, dependency, s.workers, progress);
}

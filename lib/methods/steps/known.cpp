#include <cmath>

#include "methods/steps/steps.hpp"

namespace {

// log2 d for d >= 1, rounded down.
double log2_below(const mpz_class& d) {
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, d.get_mpz_t());  // d = mantissa * 2^exponent, truncated
    return (static_cast<double>(exponent) + std::log2(mantissa)) - 0x1p-30;
}

}  // namespace

double log2_quotient_bound(const Known& known) { return known.log2_det_bound - log2_below(known.divisor); }

ProgressReport next_share(Course& course, double share) {
    const double from = course.done;
    course.done += share;
    if (!course.report) return {};
    return [&report = course.report, from, share](double done) { report(from + share * done); };
}

void taking(Course& course, const char* step) {
    if (course.steps_taken) course.steps_taken->emplace_back(step);
}

double prime_bits(const Setting& s) { return std::log2(static_cast<double>(det_prime_limit(s.backend))) - 1; }

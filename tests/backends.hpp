// The backends a test runs on: the plain loops always, and the BLAS where
// this build and this machine have it.
#pragma once

#include <vector>

#include "finite_field/finite_field.hpp"

inline std::vector<Backend> every_backend() {
    std::vector<Backend> all{Backend::plain};
    if (fastest_backend() != Backend::plain) all.push_back(fastest_backend());
    return all;
}

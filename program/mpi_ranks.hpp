// The program on the ranks of an MPI run (the mpi build, started by
// mpirun): rank 0 reads the matrix and runs the method as the program alone
// does, and the other ranks take a share of a large order's primes, each on
// its own threads.
#pragma once

#include <functional>

#include "determinant.hpp"

// Runs `command` on rank 0 with the primes shared out, the other ranks
// serving it until it ends; rank 0 returns its exit status, the others 0,
// so that the launcher's status is rank 0's.
// Started without mpirun, or on one rank, `command` alone, with no MPI call
// at all: the program as it is.
int run_on_ranks(const std::function<int(const Elsewhere&)>& command);

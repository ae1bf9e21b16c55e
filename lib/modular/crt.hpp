// Joining residues modulo distinct primes into one integer (the Chinese
// remainder theorem), one prime at a time.
#pragma once

#include <cstdint>

#include <gmpxx.h>

// a^-1 mod p, for a prime p that does not divide a.
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p);

// The integer known so far: value modulo modulus, in [0, modulus).
struct CrtSum {
    mpz_class value = 0;
    mpz_class modulus = 1;
};

// Takes in the residue modulo a prime p below 2^63 that does not divide the
// modulus so far (Garner's step: value += modulus * ((residue - value) /
// modulus mod p)).
void crt_add(CrtSum& sum, std::uint64_t residue, std::uint64_t p);

// The one value in (-modulus/2, modulus/2] that the residues give.
mpz_class crt_balanced(const CrtSum& sum);

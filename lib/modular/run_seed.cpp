#include <chrono>
#include <cstdlib>
#include <random>
#include <string_view>

#include "modular/prime_pool.hpp"

namespace {

// FNV-1a: a setting's text as a seed, every byte counting.
std::uint64_t hash_of(std::string_view text) {
    std::uint64_t h = 0xcbf2'9ce4'8422'2325;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x0000'0100'0000'01b3;
    return h;
}

}  // namespace

// The clock beside the device, so that a device that repeated itself (as
// some old MinGW runtimes' did) still gives each run its own seed.
std::uint64_t run_seed() {
    if (const char* const value = std::getenv(SEED_VARIABLE); value && *value) return hash_of(value);
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ((static_cast<std::uint64_t>(device()) << 32) ^ device()) ^ (now * 0x9e37'79b9'7f4a'7c15);
}

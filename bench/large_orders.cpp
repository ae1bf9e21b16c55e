// One case of the large-order benchmark, in a process of its own: the
// determinant of the seeded matrix (large_matrix.hpp) by one library, with
// its wall and CPU seconds and a fingerprint of the value, on one line:
//
//   library=flint threads=1 order=1000 entries=full seed=1 wall=11.4 cpu=11.4 det=-:36215:...
//
// The fingerprint is the sign, the bit length and the value modulo three
// primes; bench/large_orders.py compares it between libraries. `check`
// compares our value with FLINT's in full instead and fails on a difference.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "large_matrix.hpp"
#include "peers/peer_determinants.hpp"

namespace {

std::string fingerprint(const mpz_class& d) {
    const int sign = sgn(d);
    const std::size_t bits = sign == 0 ? 0 : mpz_sizeinbase(d.get_mpz_t(), 2);
    std::string s(sign < 0 ? "-" : "+");
    s += ':';
    s += std::to_string(bits);
    for (const unsigned long p : {2305843009213693951UL, 1000000007UL, 998244353UL}) {
        s += ':';
        s += std::to_string(mpz_fdiv_ui(d.get_mpz_t(), p));
    }
    return s;
}

// threads == 0: all cores. Our library reads DETERMINANTE_THREADS itself.
TimedDeterminant ours(PeerEntries a, std::int32_t n, int threads) {
    if (threads > 0)
        setenv("DETERMINANTE_THREADS", std::to_string(threads).c_str(), 1);
    else
        unsetenv("DETERMINANTE_THREADS");
    mpz_class d;
    const std::span<const std::int32_t> all(a, static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    TimedDeterminant t = timed([&] { d = determinant(all, n); });
    t.det = d;
    return t;
}

[[maybe_unused]] int all_cores(int threads) {
    return threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
}

// NTL and LinBox are measured on one thread only.
[[maybe_unused]] bool one_thread(std::string_view library, int threads) {
    if (threads == 1) return true;
    std::fprintf(stderr, "large_orders: %.*s runs on one thread only\n", static_cast<int>(library.size()),
                 library.data());
    return false;
}

bool run(std::string_view library, PeerEntries a, std::int32_t n, int threads, TimedDeterminant& t) {
    if (library == "ours") {
        t = ours(a, n, threads);
        return true;
    }
#ifdef HAVE_FLINT
    if (library == "flint" || library == "flint-divisor") {
        t = library == "flint" ? flint_det(a, n, all_cores(threads)) : flint_det_divisor(a, n, all_cores(threads));
        return true;
    }
#endif
#ifdef HAVE_NTL
    if (library == "ntl") {
        if (!one_thread(library, threads)) return false;
        t = ntl_det(a, n);
        return true;
    }
#endif
#ifdef HAVE_PARI
    if (library == "pari") {
        t = pari_det(a, n, all_cores(threads));
        return true;
    }
#endif
#ifdef HAVE_LINBOX
    if (library == "linbox" || library == "linbox-default") {
        if (!one_thread(library, threads)) return false;
        t = library == "linbox" ? linbox_det_proven(a, n) : linbox_det_default(a, n);
        return true;
    }
#endif
    std::fprintf(stderr, "large_orders: no library %.*s in this build\n", static_cast<int>(library.size()),
                 library.data());
    return false;
}

void print(std::string_view library, int threads, std::int32_t n, const char* range, unsigned long long seed,
           const TimedDeterminant& t) {
    // A margin for timer granularity and the odd helper thread of a library.
    if (threads == 1 && t.cpu_seconds > 1.2 * t.wall_seconds + 0.01)
        std::fprintf(stderr, "large_orders: %.*s used %.2f CPU seconds in %.2f s: more than one thread ran "
                     "(is OPENBLAS_NUM_THREADS=1 set?)\n",
                     static_cast<int>(library.size()), library.data(), t.cpu_seconds, t.wall_seconds);
    std::printf("library=%.*s threads=%d order=%d entries=%s seed=%llu wall=%.6f cpu=%.6f det=%s\n",
                static_cast<int>(library.size()), library.data(), threads, n, range, seed, t.wall_seconds,
                t.cpu_seconds, fingerprint(t.det).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6 || !is_matrix_kind(argv[3])) {
        std::fprintf(stderr,
                     "usage: large_orders LIBRARY ORDER full|small|CLASS SEED [THREADS]\n"
                     "  LIBRARY: ours flint flint-divisor ntl pari linbox linbox-default, or check\n"
                     "  (ours against flint, compared in full); THREADS 0 is all cores, default 1;\n"
                     "  on one thread, set OPENBLAS_NUM_THREADS=1 too (FLINT and LinBox call OpenBLAS);\n"
                     "  CLASS: a structured class of tests/structured_matrices.hpp\n");
        return 1;
    }
    const std::string_view library = argv[1];
    const int n = std::atoi(argv[2]);
    const unsigned long long seed = std::strtoull(argv[4], nullptr, 10);
    const int threads = argc == 6 ? std::atoi(argv[5]) : 1;
    if (n < 0 || n > LARGEST_ORDER || threads < 0) {
        std::fprintf(stderr, "large_orders: the order is 0 to %d, the threads 0 or more\n", LARGEST_ORDER);
        return 1;
    }
    const auto entries = seeded_matrix(n, argv[3], seed);
    if (n > 0 && entries.empty()) {
        std::fprintf(stderr, "large_orders: no %s matrix of order %d\n", argv[3], n);
        return 1;
    }
    if (library == "check") {
        TimedDeterminant mine, reference;
        if (!run("ours", entries.data(), n, threads, mine) || !run("flint", entries.data(), n, threads, reference))
            return 1;
        print("ours", threads, n, argv[3], seed, mine);
        print("flint", threads, n, argv[3], seed, reference);
        if (mine.det != reference.det) {
            std::fprintf(stderr,
                         "large_orders: MISMATCH: our determinant differs from FLINT's at order %d, %s entries, "
                         "seed %llu\n",
                         n, argv[3], seed);
            return 1;
        }
        std::printf("check: ours equals FLINT's determinant in full\n");
        return 0;
    }
    TimedDeterminant t;
    if (!run(library, entries.data(), n, threads, t)) return 1;
    print(library, threads, n, argv[3], seed, t);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

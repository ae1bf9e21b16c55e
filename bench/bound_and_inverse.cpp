// The bound on log2 |det| and the inverse mod p, the steps of the large
// orders before the lifting, on one thread and on several, alternated run for
// run on the same matrix (full-range entries), with the medians and their
// ratio:
//
//   bound_and_inverse ORDER THREADS [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blas/blas.hpp"
#include "bounds/bounds.hpp"
#include "finite_field/finite_field.hpp"
#include "determinant.hpp"
#include "matrix_builders.hpp"

namespace {

template <class Step>
double seconds(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bound_and_inverse ORDER THREADS [RUNS]\n");
        return 1;
    }
    const int n = std::atoi(argv[1]);
    const int threads = std::atoi(argv[2]);
    const int runs = argc == 4 ? std::atoi(argv[3]) : 3;
    if (n < 1 || n > LARGEST_ORDER || threads < 1 || runs < 1 || !blas_available()) {
        std::fprintf(stderr, "bound_and_inverse: an order from 1 to %d, threads and runs from 1, and OpenBLAS\n",
                     LARGEST_ORDER);
        return 1;
    }
    Rng rng(static_cast<std::uint64_t>(n));
    const std::vector<std::int32_t> a = random_entries(rng, n, INT32_LOW, INT32_HIGH);
    const std::uint32_t p = 8388593;  // the largest prime below BLAS_PRIME_LIMIT
    struct Step {
        const char* name;
        std::vector<double> one, many;
    } steps[] = {{"hadamard", {}, {}}, {"orthogonal", {}, {}}, {"inverse", {}, {}}};
    for (int run = 0; run < runs; ++run)
        for (const bool alone : {true, false}) {
            const int t = alone ? 1 : threads;
            set_blas_threads(t);
            double sink = 0;
            std::vector<std::uint32_t> inverse;
            std::uint32_t det = 0;
            const double times[] = {seconds([&] { sink += log2_hadamard_bound(a, n); }),
                                    seconds([&] { sink += log2_orthogonal_bound(a, n); }),
                                    seconds([&] { sink += inverse_mod(Backend::blas, a, n, p, inverse, det); })};
            for (std::size_t s = 0; s < 3; ++s) (alone ? steps[s].one : steps[s].many).push_back(times[s]);
            if (sink == 0) std::fprintf(stderr, "bound_and_inverse: no result\n");
        }
    for (const Step& s : steps)
        std::printf("order=%d step=%s one=%.4f threads=%d many=%.4f speedup=%.2f\n", n, s.name, median(s.one),
                    threads, median(s.many), median(s.one) / median(s.many));
    return 0;
}

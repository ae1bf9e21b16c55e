#include <algorithm>
#include <atomic>
#include <barrier>
#include <exception>
#include <thread>

#include "large/p_adic.hpp"

// Processors of the x86-64-v3 level (AVX2) multiply four pairs of 32-bit
// words into 64-bit products at once: the two kernels below get a copy for
// them, chosen as the program loads.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define LIFTING_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef LIFTING_KERNEL_CLONES
#define LIFTING_KERNEL_CLONES
#endif

namespace {

// What the lifting needs of p, computed once.
struct LiftingModulus {
    std::int64_t p;
    std::int64_t half;            // (p - 1) / 2: residues lie in [-half, half]
    double inverse;               // 1 / p, rounded
    std::uint64_t inverse_2_64;   // p^-1 mod 2^64
    std::size_t terms_per_reduction;  // products of residues summed before a reduction
};

// Sums kept below this, and below 2^50 p, stay in an int64 and leave their
// quotient by p within the reach of balanced_residue.
constexpr std::int64_t SUM_LIMIT = std::int64_t{1} << 62;

LiftingModulus lifting_modulus(std::uint32_t prime) {
    LiftingModulus m{};
    m.p = prime;
    m.half = (m.p - 1) / 2;
    m.inverse = 1.0 / static_cast<double>(prime);
    std::uint64_t inverse = prime;  // Newton's iteration for p^-1 mod 2^64
    for (int step = 0; step < 5; ++step) inverse *= 2 - prime * inverse;
    m.inverse_2_64 = inverse;
    const std::int64_t limit = m.p < (std::int64_t{1} << 12) ? m.p << 50 : SUM_LIMIT;
    m.terms_per_reduction = static_cast<std::size_t>((limit - m.half) / (m.half * m.half));
    return m;
}

// x mod p in [-half, half], for |x| <= min(2^62, 2^50 p). The quotient from
// doubles is within 3 * 2^-53 * 2^50 < 1/2 of x / p before truncation, so off
// by less than 3/2 after it: the remainder then lies within 3p/2 of 0, and one
// step up or down brings it into [-half, half].
inline std::int64_t balanced_residue(std::int64_t x, const LiftingModulus& m) {
    const auto q = static_cast<std::int64_t>(static_cast<double>(x) * m.inverse);
    auto r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) -
                                       static_cast<std::uint64_t>(q) * static_cast<std::uint64_t>(m.p));
    if (r > m.half) r -= m.p;
    if (r < -m.half) r += m.p;
    return r;
}

// y_l = (row l of c) . residues mod p, for the rows l in [begin, end). Each
// product is below half^2 in magnitude, so terms_per_reduction of them fit
// in the int64 sum.
LIFTING_KERNEL_CLONES void solve_rows(const std::int32_t* c, std::size_t n, const std::int32_t* residues,
                                      const LiftingModulus& m, std::size_t begin, std::size_t end,
                                      std::int32_t* y) {
    for (std::size_t l = begin; l < end; ++l) {
        const std::int32_t* const row = c + l * n;
        std::int64_t sum = 0;
        for (std::size_t j0 = 0; j0 < n; j0 += m.terms_per_reduction) {
            const std::size_t j1 = std::min(n, j0 + m.terms_per_reduction);
            for (std::size_t j = j0; j < j1; ++j) sum += std::int64_t{row[j]} * residues[j];
            sum = balanced_residue(sum, m);
        }
        y[l] = static_cast<std::int32_t>(sum);
    }
}

// r_l = (r_l - (row l of a) . y) / p for the rows l in [begin, end), with
// residues_l = r_l mod p. The new r_l is an integer below `bound` when the
// division is exact, but the dividend may exceed 64 bits: so it is computed
// modulo 2^64 (wrapping sums of exact int64 products) and multiplied by
// p^-1 mod 2^64, which gives the quotient modulo 2^64, hence exactly.
// False if some quotient exceeds the bound, which an exact one cannot.
LIFTING_KERNEL_CLONES bool update_rows(const std::int32_t* a, std::size_t n, const std::int32_t* y,
                                       const LiftingModulus& m, std::int64_t bound, std::size_t begin,
                                       std::size_t end, std::int64_t* remainders, std::int32_t* residues) {
    bool within_bound = true;
    for (std::size_t l = begin; l < end; ++l) {
        const std::int32_t* const row = a + l * n;
        std::uint64_t sum = 0;
        for (std::size_t j = 0; j < n; ++j) sum += static_cast<std::uint64_t>(std::int64_t{row[j]} * y[j]);
        const auto next =
            static_cast<std::int64_t>((static_cast<std::uint64_t>(remainders[l]) - sum) * m.inverse_2_64);
        within_bound &= next >= -bound && next <= bound;
        remainders[l] = next;
        residues[l] = static_cast<std::int32_t>(balanced_residue(next, m));
    }
    return within_bound;
}

}  // namespace

// With |y_j| <= (p-1)/2 and S_l = sum_j |a_lj|, |r_{i+1,l}| <=
// (|r_i| + S_l (p-1)/2) / p, so |r_i| <= max(max |b|, max S_l / 2) for all i:
// the bound checked is max S_l / 2 + 1 + max |b|, below 2^43 for n <= 2^11.
// The threads meet twice per step, after y is known and after r: the
// barrier's completion, run on one thread while the others wait, decides for
// all whether to stop and reports the progress.
bool lift_p_adic_digits(Entries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                        std::span<const std::int32_t> b, std::size_t iterations, std::size_t workers,
                        const ProgressReport& progress, std::vector<std::int32_t>& digits) {
    const auto n = static_cast<std::size_t>(order);
    const LiftingModulus m = lifting_modulus(p);
    std::vector<std::int32_t> c(n * n);
    for (std::size_t i = 0; i < n * n; ++i) {
        const std::int64_t v = inverse[i];
        c[i] = static_cast<std::int32_t>(v > m.half ? v - m.p : v);
    }
    std::int64_t bound = 0;
    for (std::size_t l = 0; l < n; ++l) {
        std::int64_t row_sum = 0;
        for (std::size_t j = 0; j < n; ++j) row_sum += a[l * n + j] < 0 ? -std::int64_t{a[l * n + j]} : a[l * n + j];
        bound = std::max(bound, row_sum / 2 + 1);
    }
    std::vector<std::int64_t> remainders(n);
    std::vector<std::int32_t> residues(n);
    std::int64_t largest_b = 0;
    for (std::size_t l = 0; l < n; ++l) {
        remainders[l] = b[l];
        residues[l] = static_cast<std::int32_t>(balanced_residue(b[l], m));
        largest_b = std::max(largest_b, remainders[l] < 0 ? -remainders[l] : remainders[l]);
    }
    bound += largest_b;
    digits.assign(iterations * n, 0);

    workers = std::clamp<std::size_t>(workers, 1, n);
    const std::size_t report_every = std::max<std::size_t>(1, iterations / 200);
    std::atomic<bool> inexact{false};
    std::exception_ptr progress_failure;
    bool stop = false;
    std::size_t phases = 0;
    const auto on_phase_end = [&]() noexcept {
        if (++phases % 2 != 0) return;
        const std::size_t done = phases / 2;
        stop = inexact.load(std::memory_order_relaxed) || progress_failure;
        if (stop || !progress || (done % report_every != 0 && done != iterations)) return;
        try {
            progress(static_cast<double>(done) / static_cast<double>(iterations));
        } catch (...) {
            progress_failure = std::current_exception();
            stop = true;
        }
    };
    std::barrier sync(static_cast<std::ptrdiff_t>(workers), on_phase_end);
    const auto work = [&](std::size_t w) {
        const std::size_t begin = n * w / workers;
        const std::size_t end = n * (w + 1) / workers;
        for (std::size_t i = 0; i < iterations; ++i) {
            std::int32_t* const y = &digits[i * n];
            solve_rows(c.data(), n, residues.data(), m, begin, end, y);
            sync.arrive_and_wait();
            if (!update_rows(a.data(), n, y, m, bound, begin, end, remainders.data(), residues.data()))
                inexact.store(true, std::memory_order_relaxed);
            sync.arrive_and_wait();
            if (stop) return;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
    work(0);
    for (auto& helper : helpers) helper.join();
    if (progress_failure) std::rethrow_exception(progress_failure);
    return !inexact.load();
}

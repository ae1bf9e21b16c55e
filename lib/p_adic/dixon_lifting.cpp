#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <span>
#include <thread>
#include <vector>

#include <cstdint>

#include "p_adic/lifting.hpp"
#include "p_adic/row_dot_products.hpp"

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

LiftingModulus lifting_modulus(std::uint32_t p) {
    LiftingModulus m{};
    m.p = p;
    m.half = (m.p - 1) / 2;
    m.inverse = 1.0 / static_cast<double>(p);
    std::uint64_t inverse = p;  // Newton's iteration for p^-1 mod 2^64
    for (int step = 0; step < 5; ++step) inverse *= 2 - p * inverse;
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

// y_l = (row l of c) . residues mod p, for the rows l in [begin, end) of c,
// which holds rows from first_row on, with `sums` room for their number.
// Each product is at most half^2 in magnitude, so terms_per_reduction of
// them fit in an int64 sum: for p below dixon_prime_limit(n), a whole row.
void solve_rows(const std::int32_t* c, std::size_t first_row, std::size_t n, const std::int32_t* residues,
                const LiftingModulus& m, std::size_t begin, std::size_t end, std::uint64_t* sums, std::int32_t* y) {
    if (m.terms_per_reduction >= n) {
        row_dot_products(c + (begin - first_row) * n, n, n, end - begin, residues, sums);
        for (std::size_t l = begin; l < end; ++l)
            y[l] = static_cast<std::int32_t>(balanced_residue(static_cast<std::int64_t>(sums[l - begin]), m));
        return;
    }
    for (std::size_t l = begin; l < end; ++l) {
        const std::int32_t* const row = c + (l - first_row) * n;
        std::int64_t sum = 0;
        for (std::size_t j0 = 0; j0 < n; j0 += m.terms_per_reduction) {
            const std::size_t j1 = std::min(n, j0 + m.terms_per_reduction);
            for (std::size_t j = j0; j < j1; ++j) sum += std::int64_t{row[j]} * residues[j];
            sum = balanced_residue(sum, m);
        }
        y[l] = static_cast<std::int32_t>(sum);
    }
}

// r_l = (r_l - (row l of a) . y) / p for the rows l in [begin, end) of a,
// which holds rows from first_row on, with residues_l = r_l mod p. The new
// r_l is an integer below `bound` when the division is exact, but the
// dividend may exceed 64 bits: so it is computed modulo 2^64 (wrapping sums
// of exact int64 products) and multiplied by p^-1 mod 2^64, which gives the
// quotient modulo 2^64, hence exactly. False if some quotient exceeds the
// bound, which an exact one cannot: then C is not a^-1 mod p.
template <typename Entry>
bool update_rows(const Entry* a, std::size_t first_row, std::size_t n, const std::int32_t* y, const LiftingModulus& m,
                 std::int64_t bound, std::size_t begin, std::size_t end, std::uint64_t* sums,
                 std::int64_t* remainders, std::int32_t* residues) {
    row_dot_products(a + (begin - first_row) * n, n, n, end - begin, y, sums);
    bool within_bound = true;
    for (std::size_t l = begin; l < end; ++l) {
        const std::uint64_t dividend = static_cast<std::uint64_t>(remainders[l]) - sums[l - begin];
        const auto next = static_cast<std::int64_t>(dividend * m.inverse_2_64);
        within_bound &= next >= -bound && next <= bound;
        remainders[l] = next;
        residues[l] = static_cast<std::int32_t>(balanced_residue(next, m));
    }
    return within_bound;
}

// The workers' meeting at the end of a step, which `everyone` arrivals in all
// complete: the count only grows, so it needs no reset. Waiting by spinning,
// as the steps are short (tens of microseconds at order 1000): std::barrier
// puts the early ones to sleep, and waking them took longer than the step.
void meet(std::atomic<std::size_t>& arrivals, std::size_t everyone) {
    arrivals.fetch_add(1, std::memory_order_acq_rel);
    for (unsigned spins = 1; arrivals.load(std::memory_order_acquire) < everyone; ++spins)
        if (spins % 1024 == 0) std::this_thread::yield();
}

// Steps between two re-splittings of the rows among the workers.
constexpr std::size_t REBALANCE_EVERY = 32;

}  // namespace

// The workers' cores do not run equally fast (on a shared machine at order
// 5000 on 14 threads, the fastest waited a third of each step for the
// slowest), and a step takes as long as its slowest worker: so every
// REBALANCE_EVERY steps the rows are split again in proportion to the speed
// each worker showed (its rows over its busy seconds), halfway there from the
// present split, each share first kept within half and twice an equal one
// (then all scaled to n). Lifting alone, order 5000, 14 threads, alternated:
// 17.4 to 19.3 s with the fixed split, 12.3 to 15.3 s with this; at 2000,
// 0.48 to 0.55 s against 0.43 to 0.48 s; at 1000 the same within noise.
std::vector<std::size_t> rebalanced_rows(std::span<const std::size_t> edges, std::span<const double> busy) {
    const std::size_t workers = busy.size();
    const std::size_t n = edges[workers];
    std::vector<double> rows(workers), speed(workers);
    double speeds = 0;
    for (std::size_t w = 0; w < workers; ++w) {
        rows[w] = static_cast<double>(edges[w + 1] - edges[w]);
        speed[w] = rows[w] > 0 && busy[w] > 0 ? rows[w] / busy[w] : 0;
        speeds += speed[w];
    }
    if (!(speeds > 0) || !std::isfinite(speeds)) return {edges.begin(), edges.end()};
    const double fair = static_cast<double>(n) / static_cast<double>(workers);
    double total = 0;
    for (std::size_t w = 0; w < workers; ++w) {
        const double target = speed[w] > 0 ? static_cast<double>(n) * speed[w] / speeds : rows[w];
        rows[w] = std::clamp((rows[w] + target) / 2, fair / 2, 2 * fair);
        total += rows[w];
    }
    std::vector<std::size_t> next(workers + 1, 0);
    double at = 0;
    for (std::size_t w = 0; w + 1 < workers; ++w) {
        at += rows[w];
        next[w + 1] = std::min(n, static_cast<std::size_t>(std::llround(at * static_cast<double>(n) / total)));
    }
    next[workers] = n;
    return next;
}

namespace {

// The rows [begin, end) of a updated, in whichever width a is held.
bool update_rows(const NarrowEntries& a, std::size_t first_row, std::size_t n, const std::int32_t* y,
                 const LiftingModulus& m, std::int64_t bound, std::size_t begin, std::size_t end, std::uint64_t* sums,
                 std::int64_t* remainders, std::int32_t* residues) {
    if (a.bits == 8)
        return update_rows(a.entries8.data(), first_row, n, y, m, bound, begin, end, sums, remainders, residues);
    if (a.bits == 16)
        return update_rows(a.entries16.data(), first_row, n, y, m, bound, begin, end, sums, remainders, residues);
    return update_rows(a.entries32.data(), first_row, n, y, m, bound, begin, end, sums, remainders, residues);
}

}  // namespace

NarrowEntries narrow_entries(Entries a) {
    NarrowEntries narrow;
    const auto [low, high] = std::minmax_element(a.begin(), a.end());
    const bool empty = a.empty();
    if (!empty && *low >= INT8_MIN && *high <= INT8_MAX) {
        narrow.bits = 8;
        narrow.entries8.assign(a.begin(), a.end());
    } else if (!empty && *low >= INT16_MIN && *high <= INT16_MAX) {
        narrow.bits = 16;
        narrow.entries16.assign(a.begin(), a.end());
    } else {
        narrow.entries32 = a;
    }
    return narrow;
}

// With |y_j| <= (p-1)/2 and S_l = sum_j |a_lj|, |r_{i+1,l}| <=
// (|r_i| + S_l (p-1)/2) / p, so |r_i| <= max(max |b|, max S_l / 2) for all i:
// the bound checked is max S_l / 2 + 1 + max |b|, below 2^42 for n <= 2^11.
PAdicLifting start_p_adic_lifting(Entries a, std::int32_t order, std::uint32_t p, std::span<const std::uint32_t> inverse,
                                  std::span<const std::int32_t> b) {
    PAdicLifting lifting;
    const auto n = lifting.n = static_cast<std::size_t>(order);
    lifting.p = p;
    lifting.a = narrow_entries(a.first(n * n));
    const LiftingModulus m = lifting_modulus(p);
    lifting.inverse.resize(n * n);
    for (std::size_t i = 0; i < n * n; ++i) {
        const std::int64_t v = inverse[i];
        lifting.inverse[i] = static_cast<std::int32_t>(v > m.half ? v - m.p : v);
    }
    for (std::size_t l = 0; l < n; ++l) {
        std::int64_t row_sum = 0;
        for (std::size_t j = 0; j < n; ++j) row_sum += a[l * n + j] < 0 ? -std::int64_t{a[l * n + j]} : a[l * n + j];
        lifting.largest_row_sum = std::max(lifting.largest_row_sum, row_sum);
    }
    lifting.remainders.assign(b.begin(), b.end());
    lifting.residues.resize(n);
    for (std::size_t l = 0; l < n; ++l) {
        lifting.residues[l] = static_cast<std::int32_t>(balanced_residue(b[l], m));
        lifting.largest_b = std::max(lifting.largest_b, b[l] < 0 ? -std::int64_t{b[l]} : b[l]);
    }
    lifting.bound = lifting.largest_row_sum / 2 + 1 + lifting.largest_b;
    return lifting;
}

namespace {

// The steps of one call of lift_p_adic_digits: from `first` to `steps`,
// progress told as a fraction of `planned`, every report_every steps.
struct StepPlan {
    std::size_t first, steps, planned, workers, report_every;
};

// What the workers tell each other at their meetings: what is told before a
// meeting (an inexact division, an exception from the progress report) is
// seen by all after it, so that all stop at the same step. Each worker keeps
// its own copy of the split, all computed alike from `busy`, which each
// writes before the meeting that ends a window and all read after it.
struct SharedSteps {
    std::atomic<std::size_t> arrivals{0}, done{0};
    std::atomic<bool> inexact{false}, cancelled{false};
    std::exception_ptr progress_failure;
    std::vector<double> busy;
};

// part(), its time added to `busy` where there are several workers to
// rebalance.
template <typename Part>
inline void timed(std::size_t workers, std::chrono::steady_clock::duration& busy, Part&& part) {
    if (workers == 1) return part();
    const auto start = std::chrono::steady_clock::now();
    part();
    busy += std::chrono::steady_clock::now() - start;
}

// Worker 0's part after step i: the steps done, and the progress; an
// exception from the report cancels the steps at the next meeting.
void report_step(std::size_t i, const StepPlan& plan, const ProgressReport& progress, SharedSteps& shared) {
    shared.done.store(i + 1, std::memory_order_relaxed);
    if (progress && ((i + 1) % plan.report_every == 0 || i + 1 == plan.planned)) {
        try {
            progress(std::min(1.0, static_cast<double>(i + 1) / static_cast<double>(plan.planned)));
        } catch (...) {
            shared.progress_failure = std::current_exception();
            shared.cancelled.store(true, std::memory_order_relaxed);
        }
    }
}

// The meeting with the processes beside this one after a half step, where
// they own rows (worker 0 of each takes part while the others wait): the
// rest of `vector` from them, and the flag of an inexact division or a
// cancelled run from any.
void exchange_with_processes(const PAdicLifting& lifting, std::int32_t* vector, bool flag, SharedSteps& shared) {
    const bool any = lifting.elsewhere->exchange(std::span(vector, lifting.n), lifting.edges, flag);
    if (any && !flag) shared.inexact.store(true, std::memory_order_relaxed);
}

// Worker w's steps: y = C r mod p on its rows, the meeting once y is whole,
// r = (r - a y) / p on its rows, the meeting once r is; each then reads only
// the vector the others wrote, n words. Where processes beside this one own
// rows, the workers share this process's block, and its worker 0 meets them
// at each meeting, the others waiting for it at one more.
void lift_rows(PAdicLifting& lifting, const LiftingModulus m, const StepPlan& plan, const ProgressReport& progress,
               SharedSteps& shared, std::size_t w) {
    const std::size_t n = lifting.n, workers = plan.workers;
    const bool with_processes = lifting.elsewhere != nullptr;
    const std::size_t block_begin = with_processes ? lifting.edges[lifting.process] : 0;
    const std::size_t block = with_processes ? lifting.edges[lifting.process + 1] - block_begin : n;
    std::atomic<std::size_t>& arrivals = shared.arrivals;
    std::atomic<bool> &inexact = shared.inexact, &cancelled = shared.cancelled;
    std::vector<std::size_t> edges(workers + 1);  // within the block
    for (std::size_t v = 0; v <= workers; ++v) edges[v] = block * v / workers;
    std::vector<std::uint64_t> sums(n);
    std::size_t meetings = 0;
    std::chrono::steady_clock::duration busy_in_window{};
    for (std::size_t i = plan.first; i < plan.steps; ++i) {
        const std::size_t begin = block_begin + edges[w], end = block_begin + edges[w + 1];
        std::int32_t* const y = &lifting.digits[lifting.keep_digits ? i * n : 0];
        timed(workers, busy_in_window, [&] {
            solve_rows(lifting.inverse.data(), lifting.first_row, n, lifting.residues.data(), m, begin, end,
                       sums.data(), y);
        });
        meet(arrivals, ++meetings * workers);
        if (with_processes) {
            if (w == 0) exchange_with_processes(lifting, y, false, shared);
            meet(arrivals, ++meetings * workers);
        }
        timed(workers, busy_in_window, [&] {
            if (!update_rows(lifting.a, lifting.first_row, n, y, m, lifting.bound, begin, end, sums.data(),
                             lifting.remainders.data(), lifting.residues.data()))
                inexact.store(true, std::memory_order_relaxed);
        });
        const bool rebalance = workers > 1 && (i + 1 - plan.first) % REBALANCE_EVERY == 0;
        if (rebalance) {
            shared.busy[w] = std::chrono::duration<double>(busy_in_window).count();
            busy_in_window = {};
        }
        if (w == 0) report_step(i, plan, progress, shared);
        meet(arrivals, ++meetings * workers);
        if (with_processes) {
            if (w == 0)
                exchange_with_processes(lifting, lifting.residues.data(),
                                        inexact.load(std::memory_order_relaxed) ||
                                            cancelled.load(std::memory_order_relaxed),
                                        shared);
            meet(arrivals, ++meetings * workers);
        }
        if (inexact.load(std::memory_order_relaxed) || cancelled.load(std::memory_order_relaxed)) return;
        if (rebalance) edges = rebalanced_rows(edges, shared.busy);
    }
}

}  // namespace

// Worker w owns the rows [begin, end) of C and of a, so the same components
// of y and of r, a range that rebalanced_rows moves between windows of steps.
// The workers meet twice per step (lift_rows). Each row's digits are the
// same whichever worker computes them, and whichever process: where
// processes beside this one own blocks of rows, this one (process 0) hands
// them their blocks with the first steps, then each further call's steps,
// and keeps the digits, as every meeting brings it the whole of y.
bool lift_p_adic_digits(PAdicLifting& lifting, std::size_t steps, std::size_t planned, std::size_t workers,
                        const ProgressReport& progress) {
    const std::size_t n = lifting.n;
    const std::size_t first = lifting.steps;
    if (steps <= first) return true;
    const LiftingModulus m = lifting_modulus(lifting.p);
    if (lifting.keep_digits) {
        // Room for all the planned steps at once: growing by stages would copy
        // the digits and hold both copies for a moment (at order 5000, the 78 MB
        // of a quarter of the steps beside the 313 MB of all).
        lifting.digits.reserve(std::max(steps, planned) * n);
        lifting.digits.resize(steps * n);
    } else {
        lifting.digits.resize(n);
    }
    if (lifting.elsewhere && lifting.process == 0) {
        const bool fresh = lifting.edges.empty();
        if (fresh) lifting.edges = rows_for_processes(lifting);
        for (std::size_t k = 1; k + 1 < lifting.edges.size(); ++k)
            lifting.elsewhere->send(k, rows_order(lifting, k, fresh, steps, planned));
    }
    const std::size_t rows = lifting.elsewhere ? lifting.edges[lifting.process + 1] - lifting.edges[lifting.process] : n;
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(rows, 1));
    const StepPlan plan{first, steps, planned, workers, std::max<std::size_t>(1, planned / 200)};
    SharedSteps shared;
    shared.done.store(first);
    shared.busy.resize(workers);
    const auto work = [&](std::size_t w) { lift_rows(lifting, m, plan, progress, shared, w); };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(work, w);
    work(0);
    for (auto& helper : helpers) helper.join();
    lifting.steps = shared.done.load();
    if (lifting.keep_digits) lifting.digits.resize(lifting.steps * n);
    if (shared.progress_failure) std::rethrow_exception(shared.progress_failure);
    return !shared.inexact.load();
}

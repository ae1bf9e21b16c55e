// The lifting by blocks of rows over processes (the program's MPI ranks):
// process k owns rows [e_k, e_k+1) of a and of C, so the same components of
// y = C r and of r = (r - a y) / p; at each half step it computes its part,
// and one exchange gives every process the whole vector (lift_rows in
// dixon_lifting.cpp). Process 0 holds everything and keeps the digits; the
// others hold their block only. An order is plain words: the same program
// on the same kind of machine reads it.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "p_adic/lifting.hpp"

namespace {

// An order's fixed part, then processes + 1 edges; with `fresh`, the block's
// entries (in a's width), its rows of C, its remainders and all residues.
struct OrderHeader {
    std::uint64_t fresh, process, n, p, bits, steps, planned, bound, largest_row_sum, largest_b, processes;
};

void put(std::vector<std::byte>& order, const void* data, std::size_t bytes) {
    const std::size_t at = order.size();
    order.resize(at + bytes);
    if (bytes > 0) std::memcpy(order.data() + at, data, bytes);
}

// Reads `bytes` of the order at `at` into `data`; an order cut short is a
// fault of the transport, not of the input.
void take(std::span<const std::byte> order, std::size_t& at, void* data, std::size_t bytes) {
    if (order.size() - at < bytes) throw std::length_error("a lifting order cut short");
    if (bytes > 0) std::memcpy(data, order.data() + at, bytes);
    at += bytes;
}

template <typename T>
void take_into(std::span<const std::byte> order, std::size_t& at, std::vector<T, LargeAllocator<T>>& out,
               std::size_t count) {
    out.resize(count);
    take(order, at, out.data(), count * sizeof(T));
}

// The block's entries, as process 0 holds them, from row `first` to `last`.
void put_entries(std::vector<std::byte>& order, const NarrowEntries& a, std::size_t n, std::size_t first,
                 std::size_t last) {
    const std::size_t count = (last - first) * n;
    if (a.bits == 8) put(order, a.entries8.data() + first * n, count);
    else if (a.bits == 16) put(order, a.entries16.data() + first * n, count * 2);
    else put(order, a.entries32.data() + first * n, count * 4);
}

}  // namespace

// Rows go by threads, as a step takes each process as long as its rows over
// its threads; process 0's block comes first.
std::vector<std::size_t> rows_by_threads(std::size_t n, std::span<const std::size_t> threads) {
    const double total = static_cast<double>(std::accumulate(threads.begin(), threads.end(), std::size_t{0}));
    std::vector<std::size_t> edges(threads.size() + 1, 0);
    double at = 0;
    for (std::size_t k = 0; k < threads.size(); ++k) {
        at += static_cast<double>(threads[k]);
        edges[k + 1] = k + 1 == threads.size() ? n : static_cast<std::size_t>(at / total * static_cast<double>(n));
    }
    return edges;
}

namespace {

// A fresh order's block of `rows` rows: the rows of a in their width and of
// C, their remainders, and all residues.
std::size_t order_bytes(const PAdicLifting& lifting, std::size_t rows) {
    const std::size_t n = lifting.n;
    return rows * (n * (static_cast<std::size_t>(lifting.a.bits) / 8 + 4) + 8) + 4 * n;
}

// What a process takes for a block: its order and, once read, the same
// again as it keeps them, beside the residues and the digits.
std::uint64_t block_bytes(const PAdicLifting& lifting, std::size_t rows) {
    return 2 * order_bytes(lifting, rows) + 16 * lifting.n;
}

}  // namespace

// Asked again where a refusal grows the others' blocks: at most as many
// rounds as processes.
std::vector<std::size_t> rows_for_processes(const PAdicLifting& lifting) {
    const RowsElsewhere& elsewhere = *lifting.elsewhere;
    std::vector<std::size_t> threads = elsewhere.threads;
    std::vector<std::size_t> edges = rows_by_threads(lifting.n, threads);
    for (bool refused = elsewhere.holds != nullptr; refused;) {
        refused = false;
        for (std::size_t k = 1; k < threads.size(); ++k) {
            if (threads[k] == 0 || elsewhere.holds(k, block_bytes(lifting, edges[k + 1] - edges[k]))) continue;
            threads[k] = 0;
            refused = true;
        }
        if (refused) edges = rows_by_threads(lifting.n, threads);
    }
    return edges;
}

std::vector<std::byte> rows_order(const PAdicLifting& lifting, std::size_t process, bool fresh, std::size_t steps,
                                  std::size_t planned) {
    const std::size_t n = lifting.n;
    const OrderHeader header{fresh,
                             process,
                             n,
                             lifting.p,
                             static_cast<std::uint64_t>(lifting.a.bits),
                             steps - lifting.steps,
                             planned,
                             static_cast<std::uint64_t>(lifting.bound),
                             static_cast<std::uint64_t>(lifting.largest_row_sum),
                             static_cast<std::uint64_t>(lifting.largest_b),
                             lifting.edges.size() - 1};
    const std::size_t first = lifting.edges[process], last = lifting.edges[process + 1];
    std::vector<std::byte> order;
    order.reserve(sizeof header + lifting.edges.size() * sizeof(std::size_t) +
                  (fresh ? order_bytes(lifting, last - first) : 0));
    put(order, &header, sizeof header);
    put(order, lifting.edges.data(), lifting.edges.size() * sizeof(std::size_t));
    if (!fresh) return order;
    put_entries(order, lifting.a, n, first, last);
    put(order, lifting.inverse.data() + first * n, (last - first) * n * sizeof(std::int32_t));
    put(order, lifting.remainders.data() + first, (last - first) * sizeof(std::int64_t));
    put(order, lifting.residues.data(), n * sizeof(std::int32_t));
    return order;
}

namespace {

// The block of a fresh order, in `here`: only its rows of a and C, and of
// the remainders, whose other entries stay unused.
void take_block(std::span<const std::byte> order, std::size_t& at, const OrderHeader& header, std::size_t process,
                RowsHere& here) {
    PAdicLifting& l = here.lifting;
    const std::size_t n = l.n, first = l.edges[process], last = l.edges[process + 1], count = (last - first) * n;
    l.a = NarrowEntries{};
    l.a.bits = static_cast<int>(header.bits);
    if (l.a.bits == 8) {
        take_into(order, at, l.a.entries8, count);
    } else if (l.a.bits == 16) {
        take_into(order, at, l.a.entries16, count);
    } else {
        take_into(order, at, here.entries32, count);
        l.a.entries32 = Entries(here.entries32);
    }
    take_into(order, at, l.inverse, count);
    l.remainders.assign(n, 0);
    take(order, at, l.remainders.data() + first, (last - first) * sizeof(std::int64_t));
    l.residues.resize(n);
    take(order, at, l.residues.data(), n * sizeof(std::int32_t));
    l.first_row = first;
    l.steps = 0;
}

}  // namespace

// The steps ordered, on this process's block: the same steps, meetings and
// digits as process 0's (lift_p_adic_digits), which it does not report.
void lift_rows_here(std::span<const std::byte> order, RowsHere& here, const RowsElsewhere& exchange,
                    std::size_t workers) {
    std::size_t at = 0;
    OrderHeader header{};
    take(order, at, &header, sizeof header);
    std::vector<std::size_t> edges(header.processes + 1);
    take(order, at, edges.data(), edges.size() * sizeof(std::size_t));
    PAdicLifting& l = here.lifting;
    if (header.fresh) {
        l = PAdicLifting{};
        l.n = header.n;
        l.p = static_cast<std::uint32_t>(header.p);
        l.bound = static_cast<std::int64_t>(header.bound);
        l.largest_row_sum = static_cast<std::int64_t>(header.largest_row_sum);
        l.largest_b = static_cast<std::int64_t>(header.largest_b);
        l.edges = std::move(edges);
        l.process = header.process;
        l.keep_digits = false;
        take_block(order, at, header, header.process, here);
    } else if (edges != l.edges || header.process != l.process) {
        throw std::logic_error("more steps ordered on a block not held");
    }
    l.elsewhere = &exchange;
    lift_p_adic_digits(l, l.steps + header.steps, header.planned, workers, {});
}

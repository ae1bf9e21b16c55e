#include "mpi_ranks.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include <mpi.h>

#include "messages.hpp"
#include "p_adic/lifting.hpp"

namespace {

// The messages between rank 0 and the others. A work order: its header
// (the order, the count of primes), the answer whether the matrix fits the
// rank's memory, then the entries and the primes; back, the residues. A
// lifting order: the bytes of a block of rows or of more steps on it, after
// which all ranks meet at every half step (exchange), first asked whether
// the rank holds a block of so many bytes (HOLDS), the answer as above. The
// end: the exit status.
enum Tag : int { WORK = 1, ANSWER, ENTRIES, PRIMES, RESIDUES, LIFT, LIFT_PART, HOLDS, END };

// A lifting order goes as its length (LIFT), then in parts of at most this
// many bytes (LIFT_PART), as a message's count is an int: the block of
// rank 1 of 2 at order 20000 takes 1.6 GB.
constexpr std::size_t PART_BYTES = std::size_t{1} << 30;

// Whether this process was started by mpirun (or another launcher that
// sets these): only then is MPI brought up.
bool started_by_launcher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_RANK"})
        if (std::getenv(name)) return true;
    return false;
}

// Whether this rank's memory holds so many bytes more, and a margin.
bool fits_bytes(double bytes) {
    const std::optional<std::uint64_t> available = memory_available();
    return !available || static_cast<double>(*available) >= bytes + 64e6;
}

// A rank beside rank 0 holds the matrix and one working copy in doubles (4
// + 8 bytes an entry) while its primes run, one after another on its
// threads or side by side as its memory allows.
bool fits(std::int32_t n) { return fits_bytes(12.0 * static_cast<double>(n) * static_cast<double>(n)); }

// Rank 0 asks whether a rank holds a block of the lifting's rows.
bool holds(std::size_t rank, std::uint64_t bytes) {
    int answer = 0;
    MPI_Send(&bytes, 1, MPI_UINT64_T, static_cast<int>(rank), HOLDS, MPI_COMM_WORLD);
    MPI_Recv(&answer, 1, MPI_INT, static_cast<int>(rank), ANSWER, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return answer != 0;
}

// The meeting of all ranks at a half step of the lifting by rows: each
// rank's rows of `vector` to all, and the OR of their flags.
bool exchange(std::span<std::int32_t> vector, std::span<const std::size_t> edges, bool flag) {
    std::vector<int> counts(edges.size() - 1), offsets(edges.size() - 1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        offsets[k] = static_cast<int>(edges[k]);
        counts[k] = static_cast<int>(edges[k + 1] - edges[k]);
    }
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, vector.data(), counts.data(), offsets.data(), MPI_INT32_T,
                   MPI_COMM_WORLD);
    int mine = flag ? 1 : 0, any = 0;
    MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return any != 0;
}

void send_order(std::size_t rank, std::span<const std::byte> order) {
    const auto to = static_cast<int>(rank);
    const std::uint64_t bytes = order.size();
    MPI_Send(&bytes, 1, MPI_UINT64_T, to, LIFT, MPI_COMM_WORLD);
    for (std::size_t at = 0; at < order.size(); at += PART_BYTES)
        MPI_Send(order.data() + at, static_cast<int>(std::min(PART_BYTES, order.size() - at)), MPI_BYTE, to,
                 LIFT_PART, MPI_COMM_WORLD);
}

// A lifting order from rank 0, run on this rank's block on its threads.
void lift_rows(RowsHere& here, const RowsElsewhere& rows, int threads) {
    std::uint64_t bytes = 0;
    MPI_Recv(&bytes, 1, MPI_UINT64_T, 0, LIFT, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::vector<std::byte> order(bytes);
    for (std::size_t at = 0; at < order.size(); at += PART_BYTES)
        MPI_Recv(order.data() + at, static_cast<int>(std::min(PART_BYTES, order.size() - at)), MPI_BYTE, 0,
                 LIFT_PART, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    lift_rows_here(order, here, rows, static_cast<std::size_t>(threads));
}

// What a rank's node holds: its CPUs, those of the ranks' affinity masks
// together (fewer where a quota is smaller), and the threads of all its
// ranks; and this rank's threads: DETERMINANTE_THREADS where it is set, else
// its share of the node's, which leave one CPU to the system as the program
// alone does (mpirun -np 4 on 15 CPUs: 3 each, where each rank alone would
// take 14 and the 56 would share 15 CPUs).
struct Node {
    int cpus = 0;
    int threads = 0;  // of all the ranks on the node
    int mine = 0;
};

Node this_node() {
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int ranks = 1;
    MPI_Comm_size(node, &ranks);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const bool known = sched_getaffinity(0, sizeof mask, &mask) == 0;
    std::array<unsigned long, sizeof(cpu_set_t) / sizeof(unsigned long)> words{};
    std::memcpy(words.data(), &mask, sizeof mask);
    MPI_Allreduce(MPI_IN_PLACE, words.data(), static_cast<int>(words.size()), MPI_UNSIGNED_LONG, MPI_BOR, node);
    std::memcpy(&mask, words.data(), sizeof mask);
    double cpus = known ? CPU_COUNT(&mask) : static_cast<double>(usable_cpus(cpu_limits()));
    if (const double quota = cpu_limits().quota_cpus; quota > 0) cpus = std::min(cpus, std::floor(quota));
    Node here{std::max(1, static_cast<int>(cpus)), 0, 0};
    const char* const setting = std::getenv(THREADS_VARIABLE);
    const int for_work = here.cpus > 2 ? here.cpus - 1 : here.cpus;
    here.mine = setting && requested_threads(setting) ? static_cast<int>(worker_count()) : std::max(1, for_work / ranks);
    MPI_Allreduce(&here.mine, &here.threads, 1, MPI_INT, MPI_SUM, node);
    MPI_Comm_free(&node);
    return here;
}

// Whether every node has a CPU for each thread of its ranks, as the lifting
// by rows needs: its ranks meet at every half step, so one waiting for a CPU
// holds up all (order 3000, 4 ranks of 2 threads on 2 CPUs: 226 s, against
// 6.0 s for the program alone and 7.3 s on 2 ranks).
bool every_thread_has_a_cpu(const Node& node) {
    int fits = node.threads <= node.cpus ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &fits, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    return fits != 0;
}

// The next message from rank 0, waited for asleep: a blocking probe spins,
// and took a CPU from rank 0's threads where the ranks share a node's CPUs
// (order 3000, 2 ranks of 2 threads on 2 CPUs: 13.0 s against 6.5 s, the
// program alone 5.8 s). Half a millisecond late at most, against seconds of
// work an order.
MPI_Status next_message() {
    MPI_Status status;
    for (int arrived = 0;;) {
        MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (arrived) return status;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

int serve_orders(int threads) {
    RowsHere here;
    RowsElsewhere rows;
    rows.exchange = exchange;
    for (;;) {
        const MPI_Status status = next_message();
        if (status.MPI_TAG == LIFT) {
            lift_rows(here, rows, threads);
            continue;
        }
        if (status.MPI_TAG == HOLDS) {  // a new lifting: the last one's block goes
            here = RowsHere{};
            std::uint64_t bytes = 0;
            MPI_Recv(&bytes, 1, MPI_UINT64_T, 0, HOLDS, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            int answer = fits_bytes(static_cast<double>(bytes)) ? 1 : 0;
            MPI_Send(&answer, 1, MPI_INT, 0, ANSWER, MPI_COMM_WORLD);
            continue;
        }
        int header[2] = {0, 0};
        MPI_Recv(header, 2, MPI_INT, 0, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (status.MPI_TAG == END) return header[0];
        const std::int32_t n = header[0];
        int answer = fits(n) ? 1 : 0;
        MPI_Send(&answer, 1, MPI_INT, 0, ANSWER, MPI_COMM_WORLD);
        if (!answer) continue;
        EntryStorage a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        std::vector<std::uint32_t> primes(static_cast<std::size_t>(header[1]));
        MPI_Recv(a.data(), n * n, MPI_INT32_T, 0, ENTRIES, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        MPI_Recv(primes.data(), header[1], MPI_UINT32_T, 0, PRIMES, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        const std::vector<std::uint32_t> residues =
            determinant_mod_primes(a, n, primes, static_cast<std::size_t>(threads));
        MPI_Send(residues.data(), header[1], MPI_UINT32_T, 0, RESIDUES, MPI_COMM_WORLD);
    }
}

// A rank that cannot take the memory its order needs ends the run with
// status 1, as rank 0 would; rank 0 tells why in its one line (rank_lost).
int serve_rank_zero(int threads) {
    try {
        return serve_orders(threads);
    } catch (const std::bad_alloc&) {
        MPI_Abort(MPI_COMM_WORLD, 1);
        return 1;
    }
}

// Where a rank dies, the launcher ends the others with SIGTERM before
// SIGKILL: rank 0 says so in its one line, and fails.
extern "C" void rank_lost(int) {
    static constexpr std::string_view line = RANK_LOST_MESSAGE;
    [[maybe_unused]] const auto written = write(2, line.data(), line.size());
    [[maybe_unused]] const auto end = write(2, "\n", 1);
    _exit(1);
}

// One work order in flight: each rank's primes (none for rank 0), and
// whether it took them.
struct Order {
    std::span<const std::int32_t> a;
    std::int32_t n = 0;
    std::vector<std::vector<std::uint32_t>> primes;
    std::vector<int> taken;
    std::size_t threads = 1;  // rank 0's, for the primes of a rank that could not take them
};

// The threads of ranks 1 .. size - 1 together.
double threads_beside_rank_zero(const std::vector<int>& threads) {
    double others = 0;
    for (std::size_t r = 1; r < threads.size(); ++r) others += threads[r];
    return others;
}

// The primes shared among ranks 1 .. size - 1 in proportion to their threads.
std::vector<std::vector<std::uint32_t>> shared_out(std::span<const std::uint32_t> primes,
                                                   const std::vector<int>& threads) {
    const double others = threads_beside_rank_zero(threads);
    std::vector<std::vector<std::uint32_t>> shares(threads.size());
    double cumulative = 0;
    std::size_t from = 0;
    for (std::size_t r = 1; r < threads.size(); ++r) {
        cumulative += threads[r];
        const auto to = r + 1 == threads.size() ? primes.size()
                                                : static_cast<std::size_t>(cumulative / others * primes.size());
        shares[r].assign(primes.begin() + static_cast<std::ptrdiff_t>(from),
                         primes.begin() + static_cast<std::ptrdiff_t>(to));
        from = to;
    }
    return shares;
}

void start(Order& order, std::span<const std::int32_t> a, std::int32_t n, std::span<const std::uint32_t> primes,
           const std::vector<int>& threads) {
    order = Order{a, n, shared_out(primes, threads), std::vector<int>(threads.size(), 0),
                  static_cast<std::size_t>(threads[0])};
    for (std::size_t r = 1; r < threads.size(); ++r) {
        const auto rank = static_cast<int>(r);
        const auto count = static_cast<int>(order.primes[r].size());
        if (count == 0) continue;
        int header[2] = {n, count};
        MPI_Send(header, 2, MPI_INT, rank, WORK, MPI_COMM_WORLD);
        MPI_Recv(&order.taken[r], 1, MPI_INT, rank, ANSWER, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (!order.taken[r]) continue;
        MPI_Send(a.data(), n * n, MPI_INT32_T, rank, ENTRIES, MPI_COMM_WORLD);
        MPI_Send(order.primes[r].data(), count, MPI_UINT32_T, rank, PRIMES, MPI_COMM_WORLD);
    }
}

// The residues in the primes' order; a rank that could not hold the matrix
// has its primes computed here.
std::vector<std::uint32_t> finish(const Order& order) {
    std::vector<std::uint32_t> all;
    for (std::size_t r = 1; r < order.primes.size(); ++r) {
        const std::vector<std::uint32_t>& primes = order.primes[r];
        if (primes.empty()) continue;
        std::vector<std::uint32_t> residues(primes.size());
        if (order.taken[r])
            MPI_Recv(residues.data(), static_cast<int>(primes.size()), MPI_UINT32_T, static_cast<int>(r), RESIDUES,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        else
            residues = determinant_mod_primes(order.a, order.n, primes, order.threads);
        all.insert(all.end(), residues.begin(), residues.end());
    }
    return all;
}

}  // namespace

int run_on_ranks(const std::function<int(const Elsewhere&)>& command) {
    if (!started_by_launcher()) return command({});
    MPI_Init(nullptr, nullptr);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    // Each rank's threads, so that rank 0 shares the primes and the rows in
    // proportion.
    const Node node = this_node();
    const int mine = node.mine;
    std::vector<int> threads(static_cast<std::size_t>(size));
    MPI_Gather(&mine, 1, MPI_INT, threads.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    const bool rows_elsewhere = every_thread_has_a_cpu(node);
    int status = 0;
    if (rank != 0) {
        // Rank 0's status is the run's (the launcher's); another rank ending
        // with a failure status would make the launcher end rank 0 before it
        // ends, which rank 0 takes for a rank lost: a second error line after a
        // bad file's, seen once in a few runs.
        serve_rank_zero(mine);
    } else {
        Order order;
        Elsewhere elsewhere;
        if (size > 1) {
            std::signal(SIGTERM, rank_lost);
            elsewhere.primes.share = threads_beside_rank_zero(threads) / threads[0];
            elsewhere.primes.start = [&order, &threads](std::span<const std::int32_t> a, std::int32_t n,
                                                        std::span<const std::uint32_t> primes) {
                start(order, a, n, primes, threads);
            };
            elsewhere.primes.finish = [&order] { return finish(order); };
            elsewhere.threads_alongside = static_cast<std::size_t>(std::max(0, std::min(node.cpus, node.threads) - mine));
            elsewhere.threads_here = static_cast<std::size_t>(mine);
            if (rows_elsewhere) {
                elsewhere.rows.threads.assign(threads.begin(), threads.end());
                elsewhere.rows.holds = holds;
                elsewhere.rows.send = send_order;
                elsewhere.rows.exchange = exchange;
            }
        }
        status = command(elsewhere);
        int end[2] = {status, 0};
        for (int r = 1; r < size; ++r) MPI_Send(end, 2, MPI_INT, r, END, MPI_COMM_WORLD);
    }
    MPI_Finalize();
    return status;
}

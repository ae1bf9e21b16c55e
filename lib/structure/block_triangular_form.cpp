#include <algorithm>
#include <cstddef>

#include "structure/structure.hpp"

namespace {

constexpr std::int32_t NONE = -1;

struct Pattern {
    Entries a;
    std::int32_t n;
    bool nonzero(std::int32_t i, std::int32_t j) const {
        return a[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] != 0;
    }
};

// An augmenting path from the unmatched row `root` (depth-first, on an
// explicit stack, as its depth may reach n), flipped into the matching.
bool augment(const Pattern& m, std::int32_t root, std::vector<std::int32_t>& row_of_column,
             std::vector<std::int32_t>& column_of_row, std::vector<std::int32_t>& seen, std::int32_t stamp) {
    struct Step {
        std::int32_t row, next_column, column = NONE;
    };
    std::vector<Step> path{{root, 0}};
    while (!path.empty()) {
        Step& step = path.back();
        std::int32_t j = step.next_column;
        while (j < m.n && (seen[static_cast<std::size_t>(j)] == stamp || !m.nonzero(step.row, j))) ++j;
        if (j == m.n) {
            path.pop_back();
            continue;
        }
        step.next_column = j + 1;
        step.column = j;
        seen[static_cast<std::size_t>(j)] = stamp;
        const std::int32_t holder = row_of_column[static_cast<std::size_t>(j)];
        if (holder == NONE) {
            for (const Step& s : path) {
                row_of_column[static_cast<std::size_t>(s.column)] = s.row;
                column_of_row[static_cast<std::size_t>(s.row)] = s.column;
            }
            return true;
        }
        path.push_back({holder, 0});
    }
    return false;
}

// For each column j, a row with a nonzero in column j, all distinct; empty
// where there is none (a is structurally singular). Greedy first (the
// diagonal, then the first free nonzero), then augmenting paths.
std::vector<std::int32_t> zero_free_diagonal(const Pattern& m) {
    const auto size = static_cast<std::size_t>(m.n);
    std::vector<std::int32_t> row_of_column(size, NONE), column_of_row(size, NONE);
    for (std::int32_t i = 0; i < m.n; ++i)
        if (m.nonzero(i, i))
            row_of_column[static_cast<std::size_t>(i)] = column_of_row[static_cast<std::size_t>(i)] = i;
    for (std::int32_t i = 0; i < m.n; ++i) {
        if (column_of_row[static_cast<std::size_t>(i)] != NONE) continue;
        for (std::int32_t j = 0; j < m.n; ++j)
            if (row_of_column[static_cast<std::size_t>(j)] == NONE && m.nonzero(i, j)) {
                row_of_column[static_cast<std::size_t>(j)] = i;
                column_of_row[static_cast<std::size_t>(i)] = j;
                break;
            }
    }
    // In phases, the columns seen shared by all searches of a phase, so that
    // each phase costs O(n^2) however many rows it tries: a search that
    // fails leaves its columns unable to reach a free one while the matching
    // stays as it is, so a phase without an augmentation proves the rows
    // still free unmatchable.
    std::vector<std::int32_t> seen(size, NONE);
    for (std::int32_t phase = 0;; ++phase) {
        bool augmented = false, failed = false;
        for (std::int32_t i = 0; i < m.n; ++i) {
            if (column_of_row[static_cast<std::size_t>(i)] != NONE) continue;
            if (augment(m, i, row_of_column, column_of_row, seen, phase))
                augmented = true;
            else
                failed = true;
        }
        if (!failed) return row_of_column;
        if (!augmented) return {};
    }
}

// The strongly connected components of the graph with an edge k -> j where
// row row_of_column[k] has a nonzero in column j (Tarjan's algorithm, on an
// explicit stack): component[k] for each k, numbered in the order Tarjan's
// algorithm completes them, so that every edge leads to the same component
// or to one numbered lower.
std::vector<std::int32_t> components(const Pattern& m, const std::vector<std::int32_t>& row_of_column,
                                     std::int32_t& count) {
    const auto size = static_cast<std::size_t>(m.n);
    std::vector<std::int32_t> index(size, NONE), low(size), component(size, NONE), stack;
    struct Frame {
        std::int32_t node, next;
    };
    std::vector<Frame> calls;
    std::int32_t visited = 0;
    count = 0;
    for (std::int32_t start = 0; start < m.n; ++start) {
        if (index[static_cast<std::size_t>(start)] != NONE) continue;
        calls.push_back({start, 0});
        index[static_cast<std::size_t>(start)] = low[static_cast<std::size_t>(start)] = visited++;
        stack.push_back(start);
        while (!calls.empty()) {
            Frame& f = calls.back();
            const auto k = static_cast<std::size_t>(f.node);
            const std::int32_t row = row_of_column[k];
            std::int32_t j = f.next;
            for (; j < m.n; ++j) {
                if (!m.nonzero(row, j)) continue;
                const auto jj = static_cast<std::size_t>(j);
                if (index[jj] == NONE) break;
                if (component[jj] == NONE) low[k] = std::min(low[k], index[jj]);  // on the stack
            }
            if (j < m.n) {
                f.next = j + 1;
                index[static_cast<std::size_t>(j)] = low[static_cast<std::size_t>(j)] = visited++;
                stack.push_back(j);
                calls.push_back({j, 0});
                continue;
            }
            if (low[k] == index[k]) {
                std::int32_t member = NONE;
                do {
                    member = stack.back();
                    stack.pop_back();
                    component[static_cast<std::size_t>(member)] = count;
                } while (member != f.node);
                ++count;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const auto parent = static_cast<std::size_t>(calls.back().node);
                low[parent] = std::min(low[parent], low[k]);
            }
        }
    }
    return component;
}

// The sign of the permutation k -> to[k], from its cycles.
int permutation_sign(const std::vector<std::int32_t>& to) {
    std::vector<bool> done(to.size(), false);
    int sign = 1;
    for (std::size_t start = 0; start < to.size(); ++start) {
        if (done[start]) continue;
        std::size_t length = 0;
        for (std::size_t k = start; !done[k]; k = static_cast<std::size_t>(to[k])) {
            done[k] = true;
            ++length;
        }
        if (length % 2 == 0) sign = -sign;
    }
    return sign;
}

}  // namespace

// With B the rows of a in the matching's order (B's row k is a's row
// row_of_column[k], so det a = sign(that permutation) det B) and B's diagonal
// zero-free, the graph k -> j for B[k][j] != 0 has the components as its
// blocks: placing the components in the reverse of Tarjan's completion order,
// every edge points to the same block or a later one, so permuting B's rows
// and columns alike (which keeps det B) makes it upper block-triangular, and
// det B is the product of the diagonal blocks' determinants. Without a
// perfect matching every term of det a's expansion holds a zero: det a = 0.
std::optional<BlockTriangularForm> block_triangular_form(Entries a, std::int32_t n) {
    if (std::find(a.begin(), a.end(), 0) == a.end()) return std::nullopt;  // a complete graph: one block
    const Pattern m{a, n};
    const std::vector<std::int32_t> row_of_column = zero_free_diagonal(m);
    if (row_of_column.empty()) return BlockTriangularForm{0, {}};
    std::int32_t count = 0;
    const std::vector<std::int32_t> component = components(m, row_of_column, count);
    if (count == 1) return std::nullopt;

    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < n; ++k)
        members[static_cast<std::size_t>(count - 1 - component[static_cast<std::size_t>(k)])].push_back(k);
    BlockTriangularForm form{permutation_sign(row_of_column), {}};
    for (const auto& nodes : members) {
        const std::size_t order = nodes.size();
        std::vector<std::int32_t> block(order * order);
        for (std::size_t x = 0; x < order; ++x) {
            const auto row = static_cast<std::size_t>(row_of_column[static_cast<std::size_t>(nodes[x])]);
            for (std::size_t y = 0; y < order; ++y)
                block[x * order + y] = a[row * static_cast<std::size_t>(n) + static_cast<std::size_t>(nodes[y])];
        }
        form.blocks.push_back(std::move(block));
    }
    return form;
}

#include <numeric>

#include "structure/structure.hpp"

namespace {

std::uint32_t magnitude(std::int32_t e) {
    return e < 0 ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
}

// The gcd of the n entries a[first + k * stride], stopping at 1.
std::uint32_t gcd_of(Entries a, std::size_t first, std::size_t stride, std::int32_t n) {
    std::uint32_t g = 0;
    for (std::int32_t k = 0; k < n && g != 1; ++k)
        g = std::gcd(g, magnitude(a[first + static_cast<std::size_t>(k) * stride]));
    return g;
}

// Divides the lines (rows for stride 1 between entries, columns for stride n)
// by their gcds into `out` (a copy of a made at the first gcd above 1) and
// multiplies them into factor. False when every gcd is 1; factor 0 when a
// line is zero.
bool divide_lines(Entries a, std::int32_t n, bool rows, std::vector<std::int32_t>& out,
                  mpz_class& factor) {
    const auto size = static_cast<std::size_t>(n);
    bool changed = false;
    for (std::size_t line = 0; line < size; ++line) {
        const std::size_t first = rows ? line * size : line;
        const std::size_t stride = rows ? 1 : size;
        const std::uint32_t g = gcd_of(out.empty() ? a : std::span<const std::int32_t>(out), first, stride, n);
        if (g == 1) continue;
        if (g == 0) {
            factor = 0;
            return true;
        }
        if (out.empty()) out.assign(a.begin(), a.end());
        for (std::size_t k = 0; k < size; ++k) {
            std::int32_t& e = out[first + k * stride];
            // |e| <= 2^31 and g >= 2, so e / g fits; computed in 64 bits for e = -2^31.
            e = static_cast<std::int32_t>(static_cast<std::int64_t>(e) / g);
        }
        factor *= g;
        changed = true;
    }
    return changed;
}

}  // namespace

// Dividing a row (or a column) by g divides det by g. Rows, then columns,
// until a pass over the columns changes nothing: then the rows are as the row
// pass left them, every gcd 1. It ends, as each change halves an entry's
// magnitude at least.
std::optional<FactoredOut> factor_out_row_column_gcds(Entries a, std::int32_t n) {
    FactoredOut f{1, {}};
    for (bool columns_changed = true; columns_changed;) {
        divide_lines(a, n, true, f.reduced, f.factor);
        if (f.factor == 0) return FactoredOut{0, {}};
        columns_changed = divide_lines(a, n, false, f.reduced, f.factor);
        if (f.factor == 0) return FactoredOut{0, {}};
    }
    if (f.reduced.empty()) return std::nullopt;
    return f;
}

#include <cstdlib>
#include <numeric>

#include "structure/structure.hpp"

namespace {

std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Lines (rows: stride 1 between entries; columns: stride n) 1 .. n-1 minus
// line 0, each divided by its gcd where that is 2 or more and shrinks the
// line, into `out` (a copy of a made at the first change). |x - y| < 2^32
// for 32-bit x, y, so the quotient by g >= 2 fits in 32 bits. False when no
// line changes; factor 0 when a line equals line 0.
bool subtract_first_line(Entries a, std::int32_t n, bool rows, std::vector<std::int32_t>& out,
                         mpz_class& factor) {
    const auto size = static_cast<std::size_t>(n);
    const std::size_t step = rows ? size : 1, stride = rows ? 1 : size;
    bool changed = false;
    for (std::size_t line = 1; line < size; ++line) {
        const std::span<const std::int32_t> now = out.empty() ? a : std::span<const std::int32_t>(out);
        const auto difference = [&](std::size_t k) {
            return std::int64_t{now[line * step + k * stride]} - std::int64_t{now[k * stride]};
        };
        std::uint64_t g = 0;
        for (std::size_t k = 0; k < size && g != 1; ++k) g = std::gcd(g, magnitude(difference(k)));
        if (g == 1) continue;
        if (g == 0) {
            factor = 0;
            return true;
        }
        std::uint64_t old_size = 0, new_size = 0;
        for (std::size_t k = 0; k < size; ++k) {
            old_size += magnitude(now[line * step + k * stride]);
            new_size += magnitude(difference(k)) / g;
        }
        if (new_size >= old_size) continue;
        if (out.empty()) out.assign(a.begin(), a.end());
        for (std::size_t k = 0; k < size; ++k)
            out[line * step + k * stride] = static_cast<std::int32_t>(difference(k) / static_cast<std::int64_t>(g));
        factor *= static_cast<unsigned long>(g);
        changed = true;
    }
    return changed;
}

}  // namespace

// Subtracting line 0 from another line keeps det; dividing that line by g
// divides det by g. Line 0 itself never changes, so the subtractions are
// those of the original line 0. Each change shrinks the sum of all
// magnitudes, so that the dispatcher, which comes back here with the result,
// stops.
std::optional<FactoredOut> factor_out_differences(Entries a, std::int32_t n) {
    FactoredOut f{1, {}};
    subtract_first_line(a, n, true, f.reduced, f.factor);
    if (f.factor == 0) return FactoredOut{0, {}};
    subtract_first_line(a, n, false, f.reduced, f.factor);
    if (f.factor == 0) return FactoredOut{0, {}};
    if (f.reduced.empty()) return std::nullopt;
    return f;
}

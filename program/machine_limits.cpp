#include "machine_limits.hpp"

#include <cmath>
#include <string>

#include "determinant.hpp"
#include "token_reader.hpp"

namespace {

// Bytes in gigabytes with one decimal (a comma, in Italian), or in whole
// megabytes below one gigabyte.
std::string in_gigabytes(std::uint64_t bytes) {
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    if (gigabytes < 0.95) return std::to_string(std::lround(gigabytes * 1000)) + " MB";
    const long tenths = std::lround(gigabytes * 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " GB";
}

// The value's first bytes, quoted and escaped in at most this many columns:
// the line stays within 80.
constexpr std::size_t SHOWN_COLUMNS = 25;

}  // namespace

bool thread_setting_is_valid(std::ostream& err) {
    const auto value = invalid_thread_setting();
    if (!value) return true;
    Token shown;
    shown.excerpt = *value;
    while (quoted_excerpt(shown).size() > SHOWN_COLUMNS) {
        shown.excerpt.pop_back();
        shown.truncated = true;
    }
    err << "Errore: DETERMINANTE_THREADS è un intero positivo, non " << quoted_excerpt(shown) << '\n';
    return false;
}

bool order_fits_in_memory(std::int32_t n, std::ostream& err) {
    const std::uint64_t needed = memory_needed(n);
    if (needed == 0) return true;
    const auto available = memory_available();
    if (!available || needed <= *available) return true;
    err << "Errore: l'ordine " << n << " richiede " << in_gigabytes(needed) << " di memoria, ne sono disponibili "
        << in_gigabytes(*available) << '\n';
    return false;
}

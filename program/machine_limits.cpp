#include "machine_limits.hpp"

#include "determinant.hpp"
#include "messages.hpp"

std::optional<std::string> thread_setting_error() {
    const auto value = invalid_thread_setting();
    if (!value) return std::nullopt;
    return thread_setting_message(*value);
}

std::optional<std::string> memory_error(std::int32_t n) {
    const std::uint64_t needed = memory_needed(n);
    if (needed == 0) return std::nullopt;
    const auto available = memory_available();
    if (!available || needed <= *available) return std::nullopt;
    return memory_message(n, needed, *available);
}

std::optional<std::string> entries_memory_error(std::int32_t row, std::uint64_t needed) {
    const auto available = memory_available();
    if (!available || needed <= *available) return std::nullopt;
    return entries_memory_message(row, needed, *available);
}

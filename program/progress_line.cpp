#include "progress_line.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view LABEL = "Calcolo del determinante: ";
constexpr std::size_t LONGEST_LINE = LABEL.size() + 5;  // "100 %"

}  // namespace

void show_progress(ProgressLine& line, double done, Clock::time_point now) {
    if (now - line.started < PROGRESS_DELAY) return;
    const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    if (percent == line.shown_percent) return;
    line.shown_percent = percent;
    *line.screen << '\r' << LABEL << percent << " %" << std::flush;
}

void erase_progress(ProgressLine& line) {
    if (line.shown_percent < 0) return;
    line.shown_percent = -1;
    // Spaces rather than an escape sequence: every console understands them.
    *line.screen << '\r' << std::string(LONGEST_LINE, ' ') << '\r' << std::flush;
}

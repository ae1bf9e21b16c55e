// One line on a terminal that tells how far a long computation has come,
// rewritten in place, shown only once the computation has lasted a while.
#pragma once

#include <chrono>
#include <ostream>

using Clock = std::chrono::steady_clock;

// Computations shorter than this show no progress at all.
inline constexpr Clock::duration PROGRESS_DELAY = std::chrono::seconds(1);

struct ProgressLine {
    std::ostream* screen = nullptr;
    Clock::time_point started;
    int shown_percent = -1;  // -1: nothing shown yet
};

// Shows `done` (from 0 to 1) as a whole percentage, if PROGRESS_DELAY has
// passed since the start and the percentage has changed.
void show_progress(ProgressLine& line, double done, Clock::time_point now);

// Blanks the line, if anything was shown, and leaves the cursor at its start.
void erase_progress(ProgressLine& line);

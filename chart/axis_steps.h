#pragma once
// How the chart's axes follow a live run without jumping at every reading: a range is kept while the data fits
// it and, when the data outgrows it, replaced by a wider one on round numbers. And where time ticks fall.

#include <string>
#include <utility>
#include <vector>

namespace loadpanel::chart {

struct AxisRange {
    double low = 0;
    double high = 0;
    bool Contains(double lowest, double highest) const { return low <= lowest && highest <= high; }
    bool operator==(const AxisRange& other) const { return low == other.low && high == other.high; }
    bool operator!=(const AxisRange& other) const { return !(*this == other); }
};

// A tick step: the smallest of 1, 2 or 5 × 10^n at or above `rough`, which must be above zero.
double RoundStep(double rough);

// The smallest range on ticks of 1, 2 or 5 × 10^n (about five of them) that holds [lowest, highest]; a single
// value gets a range around it.
AxisRange RoundRange(double lowest, double highest);

// `current` while it holds [lowest, highest]; otherwise RoundRange of the data and `current` together, so a
// range only grows. `current` may be empty (low == high): then just the data's.
AxisRange GrowRange(const AxisRange& current, double lowest, double highest);

// The time axis of a live run: from the first reading, a span from 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12
// hours, 1 day and whole days after, the first that holds `elapsedMs` with room to spare.
double TimeSpanMs(double elapsedMs);

// The time axis's range: a finished run's (or a data file's) ends at its last reading; a live run's grows in
// TimeSpanMs steps from its first. A run of one reading gets a minute.
std::pair<double, double> TimeAxisRange(double firstMs, double lastMs, bool finished);

// A step for time ticks: the smallest of 1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min; 1, 2, 3, 6, 12 h; then
// whole days (1, 2, 5, 10 ...) that puts at most `maxTicks` ticks in `spanMs`.
double TimeTickStepMs(double spanMs, int maxTicks);

// The ticks in [firstMs, lastMs] at whole steps from `originMs` (local midnight for clock time, the run's start
// for elapsed time).
std::vector<double> TimeTicks(double firstMs, double lastMs, double originMs, double stepMs);

// Elapsed time as h:mm, or h:mm:ss where the step is under a minute; a negative time with a minus sign.
std::string ElapsedText(double elapsedMs, double stepMs);

} // namespace loadpanel::chart

#include "axis_steps.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::chart {

double RoundStep(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double mantissa : {1.0, 2.0, 5.0}) {
        if (mantissa * power >= rough) {
            return mantissa * power;
        }
    }
    return 10.0 * power;
}

AxisRange RoundRange(double lowest, double highest) {
    if (highest < lowest) {
        std::swap(lowest, highest);
    }
    double span = highest - lowest;
    if (span <= 0) {
        span = std::max(std::abs(lowest) * 0.1, 1.0);
        lowest -= span / 2;
        highest += span / 2;
    }
    const double step = RoundStep(span / 5);
    AxisRange range{std::floor(lowest / step) * step, std::ceil(highest / step) * step};
    if (range.high <= range.low) {
        range.high = range.low + step;
    }
    return range;
}

AxisRange GrowRange(const AxisRange& current, double lowest, double highest) {
    if (current.high > current.low) {
        if (current.Contains(lowest, highest)) {
            return current;
        }
        lowest = std::min(lowest, current.low);
        highest = std::max(highest, current.high);
    }
    return RoundRange(lowest, highest);
}

double TimeSpanMs(double elapsedMs) {
    constexpr double kMinute = 60'000;
    constexpr double kHour = 60 * kMinute;
    constexpr double kDay = 24 * kHour;
    const double wanted = elapsedMs * 1.05;
    for (const double span : {1 * kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
                              2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour, kDay}) {
        if (span >= wanted) {
            return span;
        }
    }
    return std::ceil(wanted / kDay) * kDay;
}

} // namespace loadpanel::chart

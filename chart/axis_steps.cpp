/*
 * Pure arithmetic for the chart's axes, with no state between calls. RoundStep picks the 1, 2 or 5
 * step on which RoundRange, and through it GrowRange, rounds its ends. The time functions choose
 * from fixed lists of spans and steps instead, and turn to whole days once the list runs out.
 */
#include "axis_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace loadpanel::chart {

double RoundStep(double rough) {
    // The power of ten at or below `rough`: 0.3 gives 0.1, and of 0.1, 0.2 and 0.5 the last is the
    // first to reach it. For 7 none of 1, 2 and 5 does, so the result is 10.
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
        // A single value has no span to divide, so it gets a tenth of its size, at least 1. For
        // 100 that is 95 to 105, and the step of 2 then widens it to 94 to 106.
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
        // Joining in the old range keeps the axis from shrinking: 3 to 4.5 with data from 2.9 to
        // 4.2 becomes 2.9 to 4.5, rounded to 2.5 to 4.5.
        lowest = std::min(lowest, current.low);
        highest = std::max(highest, current.high);
    }
    return RoundRange(lowest, highest);
}

double TimeSpanMs(double elapsedMs) {
    constexpr double kMinute = 60'000;
    constexpr double kHour = 60 * kMinute;
    constexpr double kDay = 24 * kHour;
    // Five percent of room: 57 minutes still fit one hour (59.85), while 58 (60.9) move on to two.
    const double wanted = elapsedMs * 1.05;
    for (const double span : {1 * kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
                              2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour, kDay}) {
        if (span >= wanted) {
            return span;
        }
    }
    return std::ceil(wanted / kDay) * kDay;
}

std::pair<double, double> TimeAxisRange(double firstMs, double lastMs, bool finished) {
    if (finished && lastMs > firstMs) {
        return {firstMs, lastMs};
    }
    return {firstMs, firstMs + TimeSpanMs(std::max(lastMs - firstMs, 0.0))};
}

double TimeTickStepMs(double spanMs, int maxTicks) {
    constexpr double kSecond = 1000;
    constexpr double kMinute = 60 * kSecond;
    constexpr double kHour = 60 * kMinute;
    constexpr double kDay = 24 * kHour;
    const double wanted = spanMs / std::max(maxTicks, 1);
    for (const double step :
         {1 * kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute, 2 * kMinute,
          5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour}) {
        if (step >= wanted) {
            return step;
        }
    }
    return std::max(RoundStep(wanted / kDay), 1.0) * kDay;
}

std::vector<double> TimeTicks(double firstMs, double lastMs, double originMs, double stepMs) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN step is refused too; a step of zero would never end the
    // loop.
    if (!(stepMs > 0) || lastMs < firstMs) {
        return ticks;
    }
    for (double k = std::ceil((firstMs - originMs) / stepMs);; ++k) {
        // Each tick is computed from the origin, so rounding errors do not add up along the axis.
        const double at = originMs + k * stepMs;
        if (at > lastMs) {
            break;
        }
        ticks.push_back(at);
    }
    return ticks;
}

std::string ElapsedText(double elapsedMs, double stepMs) {
    const bool negative = elapsedMs < 0;
    // Rounds to whole seconds before splitting, so the seconds never show as 60. 3,725,000 ms
    // gives 1:02:05, or 1:02 with a step of a minute or more.
    const auto total = static_cast<long long>(std::llround(std::abs(elapsedMs) / 1000));
    char text[48];
    if (stepMs < 60'000) {
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", negative ? "-" : "", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%s%lld:%02lld", negative ? "-" : "", total / 3600, total / 60 % 60);
    }
    return text;
}

} // namespace loadpanel::chart

/*
 * Checks the arithmetic behind a chart's axes: value ranges that grow to round numbers, time spans
 * that grow in steps, tick spacing, tick positions and elapsed-time labels. The functions are
 * called with plain numbers and keep no state here, so the tests can run in any order. Times are
 * doubles in milliseconds. Larger sets of cases sit in tables, where a struct holds input and
 * expected result and one test body runs for each entry.
 */
#include "axis_steps.h"

#include <gtest/gtest.h>

#include <ostream>

namespace loadpanel::chart {
namespace {

// `current` is the range the axis has now, and `{}` means it has none yet.
struct RangeCase {
    const char* name;
    AxisRange current;
    double lowest, highest;
    AxisRange expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class GrowRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(GrowRangeTest, Grows) {
    const RangeCase& c = GetParam();
    const AxisRange got = GrowRange(c.current, c.lowest, c.highest);
    EXPECT_DOUBLE_EQ(got.low, c.expected.low);
    EXPECT_DOUBLE_EQ(got.high, c.expected.high);
}

// In the fourth case the new low of 10.93 lies outside 11.8 to 12.1. The range must cover 10.93 to
// 12.1 and goes out to round numbers, 10.5 to 12.5. Equal lowest and highest values would give a
// range of zero height, so 31 gets 2 on each side and 0 gets 0.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowRangeTest,
    ::testing::Values(RangeCase{"FirstRangeOnRoundTicks", {}, 11.83, 12.07, {11.8, 12.1}},
                      RangeCase{"KeptWhileTheDataFits", {11.8, 12.1}, 11.9, 12.05, {11.8, 12.1}},
                      RangeCase{"NeverShrinks", {0, 30}, 11.9, 12.05, {0, 30}},
                      RangeCase{"OutgrownItTakesRoundNumbersAgain", {11.8, 12.1}, 10.93, 12.0, {10.5, 12.5}},
                      RangeCase{"ASingleValueGetsRoomAroundIt", {}, 31, 31, {29, 33}},
                      RangeCase{"ZeroGetsAUnitRange", {}, 0, 0, {-0.6, 0.6}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TimeSpanTest, GrowsInSteps) {
    constexpr double kMinute = 60'000;
    EXPECT_DOUBLE_EQ(TimeSpanMs(0), kMinute);
    EXPECT_DOUBLE_EQ(TimeSpanMs(50'000), kMinute);
    // 58 s would fit into a minute, but too tightly, so the next span is taken, whereas 50 s still
    // leaves enough room.
    EXPECT_DOUBLE_EQ(TimeSpanMs(58'000), 2 * kMinute); // room to spare
    EXPECT_DOUBLE_EQ(TimeSpanMs(40 * kMinute), 60 * kMinute);
    EXPECT_DOUBLE_EQ(TimeSpanMs(50 * 60 * kMinute), 3 * 24 * 60 * kMinute);
    // Between steps the span stays put, so the axis does not move with every reading.
    EXPECT_DOUBLE_EQ(TimeSpanMs(6 * kMinute), TimeSpanMs(9 * kMinute));
}

constexpr double kS = 1000;
constexpr double kMin = 60 * kS;
constexpr double kH = 60 * kMin;

// `step` is the smallest allowed step for which spanMs / step does not exceed maxTicks.
struct StepCase {
    double spanMs;
    int maxTicks;
    double step;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.spanMs << " ms in at most " << c.maxTicks << " ticks";
}

class TimeTickStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(TimeTickStepTest, TakesTheSmallestRoundStepThatFits) {
    EXPECT_DOUBLE_EQ(TimeTickStepMs(GetParam().spanMs, GetParam().maxTicks), GetParam().step);
}

// For 15 s and 8 ticks, a 1 s step would need 15, while 2 s needs 7.5 and is taken. 40 s at 5 s is
// exactly 8 and still fits. Above a day the steps are 1, 2 and 5 days: 30 days skips 48 h, which
// needs 15, and takes 120 h, which needs 6.
INSTANTIATE_TEST_SUITE_P(Table, TimeTickStepTest,
                         ::testing::Values(StepCase{3 * kS, 8, 1 * kS}, StepCase{15 * kS, 8, 2 * kS},
                                           StepCase{40 * kS, 8, 5 * kS}, StepCase{70 * kS, 8, 10 * kS},
                                           StepCase{100 * kS, 8, 15 * kS}, StepCase{3 * kMin, 8, 30 * kS},
                                           StepCase{8 * kMin, 8, 1 * kMin}, StepCase{10 * kMin, 8, 2 * kMin},
                                           StepCase{30 * kMin, 8, 5 * kMin}, StepCase{70 * kMin, 8, 10 * kMin},
                                           StepCase{2 * kH, 8, 15 * kMin}, StepCase{3 * kH, 8, 30 * kMin},
                                           StepCase{7 * kH, 8, 1 * kH}, StepCase{16 * kH, 8, 2 * kH},
                                           StepCase{20 * kH, 8, 3 * kH}, StepCase{40 * kH, 8, 6 * kH},
                                           StepCase{4 * 24 * kH, 8, 12 * kH}, StepCase{7 * 24 * kH, 8, 24 * kH},
                                           StepCase{12 * 24 * kH, 8, 48 * kH}, StepCase{30 * 24 * kH, 8, 120 * kH},
                                           // exactly fitting takes the step; no room for ticks still gives one
                                           StepCase{10 * kS, 10, 1 * kS}, StepCase{10 * kMin, 0, 10 * kMin}),
                         [](const auto& param) {
                             // Test names must be unique and free of points, hence the whole
                             // seconds. The tick count keeps the two 10 minute cases apart:
                             // Span600sAtMost8Ticks and Span600sAtMost0Ticks.
                             return "Span" + std::to_string(static_cast<long long>(param.param.spanMs / kS)) +
                                    "sAtMost" + std::to_string(param.param.maxTicks) + "Ticks";
                         });

TEST(TimeTicksTest, FallOnWholeStepsFromTheOrigin) {
    // 15:46:40.250 to 15:51:40 after midnight, one minute steps: 15:47 .. 15:51.
    const double midnight = 1'000'000 * kS;
    // The odd 40.250 s shows that ticks are counted from the origin; counted from `first` they
    // would fall at 40.250 s past each minute.
    const double first = midnight + 15 * kH + 46 * kMin + 40 * kS + 250;
    const double last = midnight + 15 * kH + 51 * kMin + 40 * kS;
    const std::vector<double> ticks = TimeTicks(first, last, midnight, kMin);
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_DOUBLE_EQ(ticks.front(), midnight + 15 * kH + 47 * kMin);
    EXPECT_DOUBLE_EQ(ticks.back(), midnight + 15 * kH + 51 * kMin);
    // A tick on the range's edge is kept; an empty step gives none.
    EXPECT_EQ(TimeTicks(midnight, midnight + 2 * kMin, midnight, kMin).size(), 3u);
    EXPECT_TRUE(TimeTicks(first, last, midnight, 0).empty());
}

// The second argument is the tick step. Below a minute it adds seconds to the text, as in 0:01:05.
// Hours run on past 24, and a negative time has its sign in front.
TEST(TimeTicksTest, ElapsedTimeReadsAsHoursAndMinutes) {
    EXPECT_EQ(ElapsedText(0, kMin), "0:00");
    EXPECT_EQ(ElapsedText(90 * kMin, 30 * kMin), "1:30");
    EXPECT_EQ(ElapsedText(50 * kH + 5 * kMin, kH), "50:05");
    EXPECT_EQ(ElapsedText(65 * kS, 5 * kS), "0:01:05");
    EXPECT_EQ(ElapsedText(-2 * kMin, kMin), "-0:02");
}

// `spanMs` is the expected length of the axis, not of the run.
struct RangeOfRunCase {
    const char* name;
    double elapsedMs;
    bool finished;
    double spanMs;
};

void PrintTo(const RangeOfRunCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeAxisRangeTest : public ::testing::TestWithParam<RangeOfRunCase> {};

TEST_P(TimeAxisRangeTest, EndsAtTheDataOnceTheRunIsOver) {
    // A start of realistic size. Whole milliseconds of this magnitude are exact in a double, so
    // the difference below loses nothing.
    const double first = 1'767'604'023'000;
    const auto [low, high] = TimeAxisRange(first, first + GetParam().elapsedMs, GetParam().finished);
    EXPECT_DOUBLE_EQ(low, first);
    EXPECT_DOUBLE_EQ(high - low, GetParam().spanMs);
}

// A live run of five minutes gets ten, as room to grow, while a finished one ends at its last
// reading, even at an odd length. A single reading has no length, so a minute is used to keep the
// axis from collapsing.
INSTANTIATE_TEST_SUITE_P(Table, TimeAxisRangeTest,
                         ::testing::Values(RangeOfRunCase{"FinishedFiveMinutes", 5 * kMin, true, 5 * kMin},
                                           RangeOfRunCase{"LiveFiveMinutesHasRoom", 5 * kMin, false, 10 * kMin},
                                           RangeOfRunCase{"FinishedOddLength", 5 * kMin + 1234, true, 5 * kMin + 1234},
                                           RangeOfRunCase{"FinishedOneReadingGetsAMinute", 0, true, kMin},
                                           RangeOfRunCase{"LiveFiftyHours", 50 * kH, false, 3 * 24 * kH}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace loadpanel::chart

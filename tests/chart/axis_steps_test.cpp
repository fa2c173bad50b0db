#include "axis_steps.h"

#include <gtest/gtest.h>

namespace loadpanel::chart {
namespace {

struct RangeCase {
    const char* name;
    AxisRange current;
    double lowest, highest;
    AxisRange expected;
};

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
    EXPECT_DOUBLE_EQ(TimeSpanMs(58'000), 2 * kMinute); // room to spare
    EXPECT_DOUBLE_EQ(TimeSpanMs(40 * kMinute), 60 * kMinute);
    EXPECT_DOUBLE_EQ(TimeSpanMs(50 * 60 * kMinute), 3 * 24 * 60 * kMinute);
    // Between steps the span stays put, so the axis does not move with every reading.
    EXPECT_DOUBLE_EQ(TimeSpanMs(6 * kMinute), TimeSpanMs(9 * kMinute));
}

} // namespace
} // namespace loadpanel::chart

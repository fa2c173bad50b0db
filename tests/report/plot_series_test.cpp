#include "plot_painter.h"
#include "plot_series.h"
#include "readings.h"

#include <gtest/gtest.h>

#include <string>

namespace loadpanel::report {
namespace {

using testrun::AtV;
using testrun::MeasurementsOf;
using testrun::Step;

std::size_t PointCount(const std::vector<PlotLine>& lines) {
    std::size_t n = 0;
    for (const PlotLine& line : lines) {
        n += line.size();
    }
    return n;
}

// Voltage against the reading's index.
std::vector<PlotLine> VoltageLines(const std::vector<protocol::Measurement>& readings, int columns) {
    return ThinnedLines(
        readings, [](std::size_t i) { return static_cast<double>(i); },
        [&](std::size_t i) { return readings[i].VoltageV(); }, 0.0, static_cast<double>(readings.size()), columns);
}

TEST(ThinnedLinesTest, ALongRunIsBoundedAndAOneReadingSpikeSurvives) {
    std::vector<Step> steps(100'000, AtV(3.7));
    steps[61'234] = AtV(4.9);
    steps[80'000] = AtV(2.1);
    const auto readings = MeasurementsOf(steps);
    const auto lines = VoltageLines(readings, 500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(PointCount(lines), 4u * 500u);
    PlotRange range;
    for (const PlotPoint& p : lines[0]) {
        range.Include(p.y);
    }
    EXPECT_DOUBLE_EQ(range.high, 4.9);
    EXPECT_DOUBLE_EQ(range.low, 2.1);
    // The spike is drawn where it happened.
    bool spikeAtItsPlace = false;
    for (const PlotPoint& p : lines[0]) {
        spikeAtItsPlace = spikeAtItsPlace || (p.y == 4.9 && p.x == 61'234);
    }
    EXPECT_TRUE(spikeAtItsPlace);
}

TEST(ThinnedLinesTest, FewReadingsAreDrawnAsTheyAre) {
    const auto readings = MeasurementsOf({AtV(4.0), AtV(3.9), AtV(3.8)});
    const auto lines = VoltageLines(readings, 1000);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 3u);
    EXPECT_DOUBLE_EQ(lines[0][1].x, 1.0);
    EXPECT_DOUBLE_EQ(lines[0][1].y, 3.9);
}

TEST(ThinnedLinesTest, AGapBreaksTheLineAndLeftOutReadingsAreNotDrawn) {
    const auto readings =
        MeasurementsOf({AtV(4.0), AtV(3.9), AtV(3.8).After(5000), AtV(3.7), AtV(3.6).Off().A(0), AtV(3.5)});
    const auto lines = ThinnedLines(
        readings, [](std::size_t i) { return static_cast<double>(i); },
        [&](std::size_t i) { return readings[i].VoltageV(); }, 0.0, 6.0, 600,
        [&](std::size_t i) { return readings[i].outputOn; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 2u);
    ASSERT_EQ(lines[1].size(), 3u);
    EXPECT_DOUBLE_EQ(lines[1][2].y, 3.5);
    EXPECT_TRUE(ThinnedLines(readings, nullptr, nullptr, 1.0, 1.0, 600).empty()) << "an empty range draws nothing";
}

struct TickCase {
    const char* name;
    double low, high;
    int wanted;
    std::vector<double> ticks;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class NiceTicksTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(NiceTicksTest, StepsOfOneTwoOrFive) {
    const TickCase& c = GetParam();
    const std::vector<double> ticks = NiceTicks(c.low, c.high, c.wanted);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NiceTicksTest,
                         ::testing::Values(TickCase{"volts", 2.9, 4.25, 4, {3.0, 3.5, 4.0}},
                                           TickCase{"capacity", 0.0, 2.65, 8, {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
                                           TickCase{"through_zero", -0.04, 0.11, 3, {0.0, 0.05, 0.1}},
                                           TickCase{"hours", 0.0, 50.0, 10, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
                                           TickCase{"empty_range", 1.0, 1.0, 5, {}}),
                         [](const ::testing::TestParamInfo<TickCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace loadpanel::report

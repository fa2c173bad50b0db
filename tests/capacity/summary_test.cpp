/*
 * Checks the figures Summarize derives from a run, and the text SummaryRows makes of them, against
 * values worked out by hand. CellSettings and ShortDischarge supply the shared input, and
 * MeasurementsOf turns the listed steps into readings. The tests then vary one condition at a
 * time: counters that restart, a missing start time, a run without load, no readings. Expected
 * numbers are tied to the shared input, so changing a step there shifts results in several tests.
 */
#include "readings.h"
#include "summary.h"
#include "summary_text.h"

#include <gtest/gtest.h>

namespace loadpanel::capacity {
namespace {

CapacitySettings CellSettings() {
    CapacitySettings settings;
    settings.label = "cell A";
    // With 1000 mAh rated, the percentage is the Ah figure times 100: 0.450 Ah gives 45 %.
    settings.ratedCapacityMah = 1000;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.openCircuitV = 4.15;
    settings.startMs = kRunStartMs;
    return settings;
}

// A short discharge with a 3 s hole in it, ended by the module's cut-off; the last reading is the one taken
// with the output off.
std::vector<Step> ShortDischarge() {
    // Steps are 500 ms apart unless After says otherwise, so the readings fall at 500, 1000, 1500,
    // 4500, 5000 and 5500 ms after kRunStartMs. The 3.60 V step has no resistance on purpose.
    return {
        AtV(4.00).Ah(0.000).Wh(0.000).C(25).Mohm(80), AtV(3.90).Ah(0.100).Wh(0.395).C(27).Mohm(82),
        AtV(3.80).Ah(0.200).Wh(0.780).C(29).Mohm(84), AtV(3.60).Ah(0.300).Wh(1.150).C(31).After(3000),
        AtV(3.00).Ah(0.450).Wh(1.600).C(30).Mohm(90), AtV(3.40).A(0).Ah(0.450).Wh(1.600).C(30).Status(1).Off(),
    };
}

TEST(SummaryTest, MatchesTheHandComputedFigures) {
    const Summary s = Summarize(CellSettings(), MeasurementsOf(ShortDischarge()), StopReason::kTripUvlo);
    EXPECT_EQ(s.settings.label, "cell A");
    EXPECT_EQ(s.reason, StopReason::kTripUvlo);
    EXPECT_EQ(s.startMs, kRunStartMs);
    EXPECT_EQ(s.endMs, kRunStartMs + 5500);
    EXPECT_DOUBLE_EQ(s.durationS, 5.5);
    EXPECT_DOUBLE_EQ(s.capacityAh, 0.45);
    EXPECT_DOUBLE_EQ(s.energyWh, 1.6);
    ASSERT_TRUE(s.ratedPercent);
    EXPECT_DOUBLE_EQ(*s.ratedPercent, 45.0);
    // Under load only: (4.0 + 3.9 + 3.8 + 3.6 + 3.0) / 5, not the 3.40 V the cell recovered to.
    EXPECT_NEAR(s.meanVoltageV.value(), 3.66, 1e-12);
    // Half of 450 mAh is 225 mAh, a quarter of the way from 3.80 V (200 mAh) to 3.60 V (300 mAh).
    EXPECT_NEAR(s.midpointVoltageV.value(), 3.75, 1e-12);
    // The last reading under load counts; the final 3.40 V was taken with the output off.
    EXPECT_DOUBLE_EQ(s.endVoltageV.value(), 3.00);
    // Readings without a measured resistance (0) are left out.
    EXPECT_DOUBLE_EQ(s.resistanceStartMohm.value(), 80);
    EXPECT_DOUBLE_EQ(s.resistanceEndMohm.value(), 90);
    // (80 + 82 + 84 + 90) / 4; counting the missing values as 0 would pull the mean down.
    EXPECT_DOUBLE_EQ(s.resistanceMeanMohm.value(), 84);
    EXPECT_DOUBLE_EQ(s.maxTemperatureC.value(), 31);
    EXPECT_EQ(s.readings, 6u);
    EXPECT_EQ(s.gaps, 1u);
    // The whole 3 s between the two readings counts, not just the part beyond the usual 500 ms.
    EXPECT_DOUBLE_EQ(s.gapS, 3.0);
}

TEST(SummaryTest, CountersResetByTheModuleAreCarriedOver) {
    const auto readings = MeasurementsOf({
        AtV(4.0).Ah(0.10).Wh(0.40),
        AtV(3.9).Ah(0.20).Wh(0.80),
        AtV(3.8).Ah(0.00).Wh(0.00).After(5000), // the module came back with its counters cleared
        AtV(3.7).Ah(0.05).Wh(0.19),
        AtV(3.6).Ah(0.20).Wh(0.76),
    });
    const Summary s = Summarize(CellSettings(), readings, StopReason::kOperator);
    // 0.20 Ah before the restart plus 0.20 Ah after it; the last counter value alone would give
    // half. Energy adds up the same way, 0.80 + 0.76 Wh.
    EXPECT_DOUBLE_EQ(s.capacityAh, 0.40);
    EXPECT_DOUBLE_EQ(s.energyWh, 1.56);
    // 200 mAh carried is reached at the second reading.
    EXPECT_NEAR(s.midpointVoltageV.value(), 3.9, 1e-12);
    EXPECT_EQ(s.gaps, 1u);
    EXPECT_DOUBLE_EQ(s.gapS, 5.0);
}

TEST(SummaryTest, WithoutAStartTimeTheRunStartsAtItsFirstReading) {
    CapacitySettings settings = CellSettings();
    // Zero stands for no start time, so the run begins at the first reading, 500 ms later, and
    // lasts 5.0 s instead of 5.5 s.
    settings.startMs = 0;
    settings.ratedCapacityMah.reset();
    const Summary s = Summarize(settings, MeasurementsOf(ShortDischarge()), StopReason::kTripUvlo);
    EXPECT_EQ(s.startMs, kRunStartMs + 500);
    EXPECT_DOUBLE_EQ(s.durationS, 5.0);
    EXPECT_FALSE(s.ratedPercent);
}

TEST(SummaryTest, ARunWithoutLoadHasNoVoltageFigures) {
    const auto idle = MeasurementsOf({AtV(4.1).A(0).Off(), AtV(4.1).A(0).Off()});
    const Summary s = Summarize(CellSettings(), idle, StopReason::kOutputOff);
    EXPECT_EQ(s.readings, 2u);
    EXPECT_FALSE(s.meanVoltageV);
    EXPECT_FALSE(s.midpointVoltageV);
    EXPECT_FALSE(s.endVoltageV);
    EXPECT_FALSE(s.resistanceMeanMohm);
    EXPECT_DOUBLE_EQ(s.capacityAh, 0.0);
    // A rated capacity is set, so the percentage exists and is zero, unlike the voltage figures,
    // which are absent.
    EXPECT_DOUBLE_EQ(s.ratedPercent.value(), 0.0);

    const Summary empty = Summarize(CellSettings(), {}, StopReason::kLinkLost);
    EXPECT_EQ(empty.readings, 0u);
    EXPECT_FALSE(empty.maxTemperatureC);
    EXPECT_DOUBLE_EQ(empty.durationS, 0.0);
}

std::string ValueOf(const std::vector<SummaryRow>& rows, const std::string& caption) {
    for (const SummaryRow& row : rows) {
        if (row.caption == caption) {
            return row.value;
        }
    }
    // Records a failure without ending the test, so the remaining rows are still checked.
    ADD_FAILURE() << "no row " << caption;
    return {};
}

TEST(SummaryTextTest, RowsShowTheFiguresWithTheirUnits) {
    CapacitySettings settings = CellSettings();
    settings.rules.voltageAtOrBelowV = 3.05;
    settings.rules.durationS = 36000;
    // Leaves this condition out of the stop-condition row. The current and temperature limits
    // expected there are not set here, so they come from the defaults of the rules.
    settings.rules.outputFoundOff = false;
    const auto rows = SummaryRows(Summarize(settings, MeasurementsOf(ShortDischarge()), StopReason::kTripUvlo));
    EXPECT_EQ(ValueOf(rows, "电池"), "cell A");
    EXPECT_EQ(ValueOf(rows, "停止原因"), StopReasonText(StopReason::kTripUvlo));
    // The run lasts 5.5 s; the fraction is cut off, not rounded up.
    EXPECT_EQ(ValueOf(rows, "持续时间"), "0:00:05");
    EXPECT_EQ(ValueOf(rows, "容量"), "0.450 Ah (45.0 %)");
    EXPECT_EQ(ValueOf(rows, "能量"), "1.600 Wh");
    EXPECT_EQ(ValueOf(rows, "中点电压"), "3.750 V");
    EXPECT_EQ(ValueOf(rows, "内阻（开始 / 结束 / 平均）"), "80 mΩ / 90 mΩ / 84.0 mΩ");
    EXPECT_EQ(ValueOf(rows, "通讯中断"), "1 次，共 3.0 s");
    EXPECT_EQ(
        ValueOf(rows, "停止条件"),
        "模块保护 (UVLO/OPP/OTP)；电流 ≤ 0.020 A 连续 5 次；电压 ≤ 3.05 V 连续 3 次；温度 ≥ 75 ℃；时间 ≥ 10:00:00");
    EXPECT_EQ(ValueOf(rows, "额定容量"), "1000 mAh");
    settings.ratedCapacityMah.reset();
    EXPECT_EQ(ValueOf(SummaryRows(Summarize(settings, {}, StopReason::kOperator)), "额定容量"), "—");
}

} // namespace
} // namespace loadpanel::capacity

// The engine against the simulated module's model: a 1 A discharge of the 2.6 Ah cell to 3.0 V ends at the
// module's cut-off with the capacity the model delivered.
#include "model_discharge.h"
#include "summary.h"

#include <gtest/gtest.h>

namespace loadpanel::capacity {
namespace {

TEST(ModelDischargeTest, OneAmpToThreeVoltsReportsWhatTheCellDelivered) {
    CapacitySettings settings;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25.0;
    settings.ratedCapacityMah = 2600;
    const ModelDischarge discharge = RunModelDischarge(settings);
    const CapacityRun& run = *discharge.run;
    EXPECT_EQ(run.Reason(), StopReason::kTripUvlo);
    const Summary s = Summarize(run.Settings(), run.Readings(), run.Reason());
    // What the model delivered to 3.0 V: its current over its time.
    EXPECT_NEAR(s.capacityAh, discharge.deliveredAh, discharge.deliveredAh * 0.01);
    // And the module's own discharge time at 1 A.
    const double byTimeAh = run.Readings().back().dischargeSeconds / 3600.0;
    EXPECT_NEAR(s.capacityAh, byTimeAh, byTimeAh * 0.01);
    EXPECT_GT(s.capacityAh, 2.0);
    EXPECT_LT(s.capacityAh, 2.7);
    EXPECT_NEAR(s.endVoltageV.value(), 3.0, 0.05);
    EXPECT_GT(s.midpointVoltageV.value(), s.endVoltageV.value());
    EXPECT_LT(s.midpointVoltageV.value(), s.settings.openCircuitV);
    EXPECT_NEAR(s.resistanceMeanMohm.value(), 85, 10);
    EXPECT_EQ(s.gaps, 0u);
}

} // namespace
} // namespace loadpanel::capacity

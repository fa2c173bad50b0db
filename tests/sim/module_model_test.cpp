/*
 * Drives ModuleModel directly, with no serial line: the tests write registers as a master would,
 * move the clock with Advance, and compare the registers with figures worked out from the cell's
 * voltage, current and time. Time passes only through Advance, so hours of discharge run at once
 * and give the same result on each run. Several tests also rely on a write taking effect at once,
 * before the clock moves. Poke is used where a counter needs a starting value that a discharge
 * could not reach.
 */
#include "module_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <cmath>
#include <cstdint>

using namespace loadpanel::protocol;
using namespace loadpanel::sim;

namespace {

// The counter spans two 16-bit registers: a high word of 1 and a low word of 1 make 65537. The
// high word is widened before the shift so that its top bit is not shifted into the sign of an
// int.
std::uint32_t Capacity(const ModuleModel& model) {
    return (std::uint32_t{model.Read(RegCapacityHigh)} << 16) | model.Read(RegCapacityLow);
}

// Joined from its two words in the same way as Capacity.
std::uint32_t Energy(const ModuleModel& model) {
    return (std::uint32_t{model.Read(RegEnergyHigh)} << 16) | model.Read(RegEnergyLow);
}

// Runs the clock in one-second steps until the output goes off; gives the seconds it took, or -1.
int SecondsUntilOff(ModuleModel& model, int limit) {
    // The step sets the resolution: a trip is noticed at the end of the second in which it
    // happened.
    for (int second = 1; second <= limit; ++second) {
        model.Advance(1.0);
        if (!model.OutputOn()) {
            return second;
        }
    }
    return -1;
}

TEST(ModuleModel, StartsWithTheDefaultPresetsAndAFullCellAtRest) {
    const ModuleModel model;
    const auto regs = model.Registers();
    EXPECT_EQ(regs[RegSetCurrent], 2000);
    EXPECT_EQ(regs[RegSetVoltage], 270);
    EXPECT_EQ(regs[RegSetPower], 2500);
    EXPECT_EQ(regs[RegBaudCode], 1);
    EXPECT_EQ(regs[RegOutput], 0);
    EXPECT_EQ(regs[RegTemperature], 25);
    EXPECT_EQ(regs[RegResistance], 85);
    EXPECT_EQ(regs[RegStatus], 0);
    EXPECT_EQ(regs[RegCurrent], 0);
    EXPECT_EQ(regs[RegVoltage], 420); // open-circuit voltage of a full cell
    EXPECT_EQ(regs[RegPower], 0);
}

TEST(ModuleModel, OpenCircuitVoltageFallsFromFullToEmptyAndCollapsesPastIt) {
    EXPECT_DOUBLE_EQ(ModuleModel::OpenCircuitVoltageAt(1.0), 4.20);
    EXPECT_DOUBLE_EQ(ModuleModel::OpenCircuitVoltageAt(0.0), 3.00);
    // Starts above any voltage of the curve, so the first comparison, with 4.20 V, holds.
    double previous = 5.0;
    // Going on to -2 % checks that the curve keeps falling past empty and does not level out at
    // 3.00 V.
    for (int percent = 100; percent >= -2; --percent) {
        const double volts = ModuleModel::OpenCircuitVoltageAt(percent / 100.0);
        EXPECT_LT(volts, previous) << percent << " %";
        previous = volts;
    }
    EXPECT_DOUBLE_EQ(ModuleModel::OpenCircuitVoltageAt(-0.5), 0.0);
}

// Half an hour at a steady 1.5 A, checked each minute so that an error in one step is not hidden
// by the total.
TEST(ModuleModel, SinksTheSetCurrentWithConsistentReadingsAndCounters) {
    ModuleModel model;
    ASSERT_EQ(model.Write(RegSetCurrent, 1500), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    double energyMWh = 0.0; // the power integrated from the readings, minute by minute
    for (int minute = 1; minute <= 30; ++minute) {
        const double powerBefore = model.Read(RegPower);
        model.Advance(60.0);
        // The mean of the power at both ends of the minute, in mW, divided by 60 gives mWh: about
        // 6100 mW adds some 102 mWh.
        energyMWh += (powerBefore + model.Read(RegPower)) / 2.0 / 60.0;
        ASSERT_TRUE(model.OutputOn());
        const auto regs = model.Registers();
        EXPECT_EQ(regs[RegCurrent], 1500);
        // Terminal voltage is the open-circuit voltage less the drop across the internal resistance.
        const double expectedVolts = model.OpenCircuitVoltage() - 1.5 * 0.085;
        // The register counts in steps of 10 mV, so rounding alone may move it by half a step.
        EXPECT_NEAR(regs[RegVoltage], expectedVolts * 100.0, 0.5);
        // P = V x I, within the rounding of the voltage register.
        EXPECT_NEAR(regs[RegPower], regs[RegVoltage] * regs[RegCurrent] / 100.0, 0.005 * 1500 + 1.0);
        // Capacity is the integral of the current: 1500 mA for one minute is 25 mAh.
        EXPECT_EQ(Capacity(model), static_cast<std::uint32_t>(25 * minute));
        // The three time registers are put back together as seconds, so the check also holds
        // across a carry.
        EXPECT_EQ(regs[RegHours] * 3600 + regs[RegMinutes] * 60 + regs[RegSeconds], 60 * minute);
    }
    EXPECT_EQ(model.Read(RegMinutes), 30);
    // 1.5 A for half an hour draws 0.75 Ah out of the default 2.6 Ah, leaving about 71 %.
    EXPECT_NEAR(model.StateOfCharge(), 1.0 - 0.75 / 2.6, 1e-9);
    // Energy is the integral of the power.
    EXPECT_NEAR(Energy(model), energyMWh, energyMWh * 0.005);
}

TEST(ModuleModel, DischargeTimeCarriesIntoMinutesAndHours) {
    ModuleModel model;
    // At 0.1 A the hour takes only about 0.1 Ah, so the cell stays far from the cut-off.
    ASSERT_EQ(model.Write(RegSetCurrent, 100), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    // 3779 s in a single call must come out as 1:02:59, and the next second must carry to 1:03:00.
    model.Advance(3600.0 + 2 * 60.0 + 59.0);
    EXPECT_EQ(model.Read(RegHours), 1);
    EXPECT_EQ(model.Read(RegMinutes), 2);
    EXPECT_EQ(model.Read(RegSeconds), 59);
    model.Advance(1.0);
    EXPECT_EQ(model.Read(RegMinutes), 3);
    EXPECT_EQ(model.Read(RegSeconds), 0);
}

TEST(ModuleModel, NothingCountsWhileTheOutputIsOff) {
    ModuleModel model;
    model.Advance(600.0);
    EXPECT_EQ(Capacity(model), 0u);
    EXPECT_EQ(Energy(model), 0u);
    EXPECT_EQ(model.Read(RegSeconds), 0);
    // Time at rest takes no charge from the cell either.
    EXPECT_DOUBLE_EQ(model.StateOfCharge(), 1.0);
}

TEST(ModuleModel, PowerAboveTheLimitTripsTheOutputWithOpp) {
    ModuleModel model;
    ASSERT_EQ(model.Write(RegSetPower, 500), WriteResult::Ok); // 5.00 W
    ASSERT_EQ(model.Write(RegSetCurrent, 1000), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    model.Advance(1.0);
    ASSERT_TRUE(model.OutputOn()) << "about 4.1 W is under the limit";
    EXPECT_EQ(model.Read(RegStatus), 0);

    // The drop at 1.3 A leaves about 4.09 V, hence 5.3 W against the limit of 5.00 W. The output
    // goes off within the write itself, with no Advance in between.
    ASSERT_EQ(model.Write(RegSetCurrent, 1300), WriteResult::Ok); // about 5.3 W
    EXPECT_FALSE(model.OutputOn());
    EXPECT_EQ(model.Read(RegStatus), 2);
    EXPECT_EQ(model.Read(RegCurrent), 0);
    EXPECT_EQ(model.Read(RegPower), 0);

    // Switching on again starts afresh, and trips again at once while the power is still too high.
    ASSERT_EQ(model.Write(RegSetCurrent, 1000), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    EXPECT_TRUE(model.OutputOn());
    EXPECT_EQ(model.Read(RegStatus), 0);
}

TEST(ModuleModel, VoltageAtTheCutOffTurnsTheOutputOffWithUvlo) {
    ModuleModel model;
    ASSERT_EQ(model.Write(RegSetVoltage, 370), WriteResult::Ok); // 3.70 V
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    // The limit is generous: 2.6 Ah at the default 2 A would be empty after 4680 s, well within
    // the four hours.
    const int seconds = SecondsUntilOff(model, 4 * 3600);
    ASSERT_GT(seconds, 0);
    EXPECT_EQ(model.Read(RegStatus), 1);
    // It ran until the terminal voltage reached 3.70 V under 2 A, and no further.
    EXPECT_LE(model.OpenCircuitVoltage() - 2.0 * 0.085, 3.70);
    // With the one above, this brackets the trip to 10 mV. The drop at 2 A is 0.17 V, so the
    // open-circuit voltage stands between 3.86 and 3.87 V.
    EXPECT_GT(model.OpenCircuitVoltage() - 2.0 * 0.085, 3.69);
    // With the output off no current flows, so the register goes back to the open-circuit voltage,
    // above the cut-off that caused the trip.
    EXPECT_EQ(model.Read(RegVoltage), static_cast<int>(std::lround(model.OpenCircuitVoltage() * 100.0)));
    const std::uint32_t capacity = Capacity(model);
    // 2000 mA over the seconds it ran, in mAh; the tolerance allows for the counter holding whole
    // units.
    EXPECT_NEAR(capacity, 2000.0 * seconds / 3600.0, 1.0);
    // The counters stay for reading after the trip.
    model.Advance(60.0);
    EXPECT_EQ(Capacity(model), capacity);
}

TEST(ModuleModel, AnEmptyCellTripsUvloEvenBelowThreeVoltsCutOff) {
    // A cell of 0.1 Ah is empty after 180 s at 2 A, which keeps the run short.
    ModuleModel model(CellParameters{0.1, 0.085});
    // With the cut-off at 0 the normal curve, which ends at 3.00 V, cannot cause the trip. It has
    // to come from the collapse past empty, which is why the charge ends below zero.
    ASSERT_EQ(model.Write(RegSetVoltage, 0), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    ASSERT_GT(SecondsUntilOff(model, 3600), 0);
    EXPECT_EQ(model.Read(RegStatus), 1);
    EXPECT_LT(model.StateOfCharge(), 0.0);
}

TEST(ModuleModel, HeatFromThePowerTripsTheOutputWithOtpAt85Degrees) {
    ModuleModel model;
    // The limit goes up to 30 W so that the 19 W or so drawn at 5 A does not trip on power before
    // the heat builds up.
    ASSERT_EQ(model.Write(RegSetPower, 3000), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegSetCurrent, 5000), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    int previous = model.Read(RegTemperature);
    // The step count bounds the loop, so a model that never trips fails the status check below and
    // does not hang the test.
    for (int step = 0; model.OutputOn() && step < 4 * 3600; ++step) {
        model.Advance(ModuleModel::kMaxStepS);
        EXPECT_GE(model.Read(RegTemperature), previous) << "heats up while on";
        previous = model.Read(RegTemperature);
    }
    EXPECT_EQ(model.Read(RegStatus), 4);
    EXPECT_GE(model.TemperatureC(), 85.0);
    // The upper bound shows that the output went off soon after passing 85 degrees and that the
    // heating stopped with it.
    EXPECT_LT(model.TemperatureC(), 85.5);
    // Off, it cools back toward the ambient 25 C.
    model.Advance(600.0);
    EXPECT_LT(model.Read(RegTemperature), 30);
    // Cooling down does not clear the status, so the cause of the trip can still be read
    // afterwards.
    EXPECT_EQ(model.Read(RegStatus), 4);
}

TEST(ModuleModel, CountersCarryPast65535IntoTheHighWord) {
    ModuleModel model;
    // The counters are set directly, since a 2.6 Ah cell could never deliver the 65535 mAh needed
    // to reach the carry.
    model.Poke(RegCapacityLow, 65535);
    model.Poke(RegEnergyHigh, 2);
    model.Poke(RegEnergyLow, 65535);
    ASSERT_EQ(Capacity(model), 65535u);
    ASSERT_EQ(model.Write(RegSetCurrent, 2000), WriteResult::Ok);
    // Switching on keeps the values set above; the counters go on from there.
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    model.Advance(3.6); // 2 mAh at 2 A
    EXPECT_EQ(model.Read(RegCapacityHigh), 1);
    // 65535 + 2 = 65537, which is 1 in the high word and 1 in the low word.
    EXPECT_EQ(model.Read(RegCapacityLow), 1);
    EXPECT_EQ(model.Read(RegEnergyHigh), 3);
    EXPECT_LT(model.Read(RegEnergyLow), 10); // about 8 mWh past the carry
}

TEST(ModuleModel, ClearResetsCapacityEnergyAndTimeButNotTheCell) {
    ModuleModel model;
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    // 3723 s is 1:02:03, so the hours, minutes and seconds are each non-zero before the clear.
    model.Advance(3723.0);
    ASSERT_GT(Capacity(model), 0u);
    const double charge = model.StateOfCharge();
    ASSERT_EQ(model.Write(RegClear, 1), WriteResult::Ok);
    EXPECT_EQ(Capacity(model), 0u);
    EXPECT_EQ(Energy(model), 0u);
    EXPECT_EQ(model.Read(RegHours), 0);
    EXPECT_EQ(model.Read(RegMinutes), 0);
    EXPECT_EQ(model.Read(RegSeconds), 0);
    EXPECT_TRUE(model.OutputOn());
    EXPECT_DOUBLE_EQ(model.StateOfCharge(), charge);
    // Writing 1 here is a command and is not kept as a value, so the register shows 0 afterwards.
    EXPECT_EQ(model.Registers()[RegClear], 0);
}

// The register number is a signed int so that a row can also try -1.
struct WriteCase {
    int reg;
    std::uint16_t value;
    WriteResult expected;
};
// A case as ctest names it: register, value and the expected result.
std::string CaseName(const WriteCase& c) {
    const char* result = c.expected == WriteResult::Ok             ? "Ok"
                         : c.expected == WriteResult::IllegalValue ? "IllegalValue"
                                                                   : "IllegalAddress";
    // Test names allow no minus sign, so register -1 is written as "Minus1".
    const std::string reg = c.reg < 0 ? "Minus" + std::to_string(-c.reg) : std::to_string(c.reg);
    return "Register" + reg + "Value" + std::to_string(c.value) + result;
}

// googletest finds this by its name and argument type, and prints the readable case name when a
// row fails.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << CaseName(c);
}

class ModelWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ModelWrite, ChecksTheValueAndChangesNothingWhenRefused) {
    ModuleModel model;
    const auto before = model.Registers();
    const WriteCase& c = GetParam();
    EXPECT_EQ(model.Write(c.reg, c.value), c.expected);
    if (c.expected == WriteResult::Ok) {
        // The clear register is left out because it accepts 1 but reads back as 0.
        if (c.reg != RegClear) {
            EXPECT_EQ(model.Registers()[static_cast<std::size_t>(c.reg)], c.value);
        }
    } else {
        // Comparing the whole snapshot also catches a refused write that changes some other
        // register.
        EXPECT_EQ(model.Registers(), before);
    }
}

// Most limits come as a pair, the last value accepted and the first one refused, such as 5000 and
// 5001 for the set current. Status takes 4 but not 3, so it is checked against a set of codes and
// not a plain range. A measured value such as the current cannot be written and is refused by
// address, as are numbers outside the map.
INSTANTIATE_TEST_SUITE_P(
    Registers, ModelWrite,
    testing::Values(
        WriteCase{RegSetCurrent, 5000, WriteResult::Ok}, WriteCase{RegSetCurrent, 5001, WriteResult::IllegalValue},
        WriteCase{RegSetVoltage, 3000, WriteResult::Ok}, WriteCase{RegSetVoltage, 3001, WriteResult::IllegalValue},
        WriteCase{RegSetPower, 3000, WriteResult::Ok}, WriteCase{RegSetPower, 3001, WriteResult::IllegalValue},
        WriteCase{RegBaudCode, 5, WriteResult::Ok}, WriteCase{RegBaudCode, 6, WriteResult::IllegalValue},
        WriteCase{RegOutput, 2, WriteResult::IllegalValue}, WriteCase{RegClear, 1, WriteResult::Ok},
        WriteCase{RegClear, 0, WriteResult::IllegalValue}, WriteCase{RegStatus, 3, WriteResult::IllegalValue},
        WriteCase{RegStatus, 4, WriteResult::Ok}, WriteCase{RegMinutes, 60, WriteResult::IllegalValue},
        WriteCase{RegSeconds, 59, WriteResult::Ok}, WriteCase{RegTemperature, 40, WriteResult::Ok},
        WriteCase{RegResistance, 120, WriteResult::Ok}, WriteCase{RegCurrent, 1, WriteResult::IllegalAddress},
        WriteCase{19, 0, WriteResult::IllegalAddress}, WriteCase{-1, 0, WriteResult::IllegalAddress}),
    [](const testing::TestParamInfo<WriteCase>& row) { return CaseName(row.param); });

TEST(ModuleModel, ResistanceRegisterSetsTheCellsVoltageDrop) {
    ModuleModel model;
    // This write changes the simulated cell and not just the number shown, so the higher drop is
    // there as soon as the output is on.
    ASSERT_EQ(model.Write(RegResistance, 200), WriteResult::Ok);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    EXPECT_EQ(model.Read(RegVoltage), 420 - 40); // 2 A x 0.2 Ohm
}

TEST(ModuleModel, RefusesBackwardTimeAndBadRegisters) {
    ModuleModel model;
    EXPECT_THROW(model.Advance(-1.0), std::invalid_argument);
    // Register 17 is the last one Read and Poke accept, so 18 is the first number past the end.
    EXPECT_THROW(model.Read(18), std::out_of_range);
    EXPECT_THROW(model.Poke(18, 1), std::out_of_range);
    EXPECT_THROW(ModuleModel(CellParameters{0.0, 0.085}), std::invalid_argument);
}

} // namespace

namespace {

// A relaxing cell: the ohmic drop at once, the polarization over its time constant, and back after the load.
TEST(ModuleModel, RelaxingCellSettlesAfterACurrentStepAndRecoversAtRest) {
    CellParameters cell;
    cell.resistanceOhm = 0.050;
    cell.relaxationS = 20.0;
    cell.polarizationOhm = 0.040;
    ModuleModel model(cell);
    // At 1 A each ohm drops one volt, so the resistances can be compared with voltages directly.
    ASSERT_EQ(model.Write(RegSetCurrent, 1000), WriteResult::Ok);
    const double restV = model.OpenCircuitVoltage();
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    // No time has passed since switching on, so the polarization is still zero. The tolerance is
    // half a 10 mV step and a little more.
    EXPECT_NEAR(model.Read(RegVoltage) / 100.0, restV - 0.050, 0.006); // the ohmic drop only
    model.Advance(20.0);
    // After one time constant the polarization has reached 63 % of its final 40 mV, about 25 mV.
    EXPECT_NEAR(model.PolarizationV(), 0.040 * (1 - std::exp(-1.0)), 0.001);
    EXPECT_NEAR(model.StepResistanceOhm(20.0), 0.050 + 0.040 * (1 - std::exp(-1.0)), 1e-9);
    // That makes 220 s under load, or eleven time constants, after which the polarization has
    // practically its full 40 mV.
    model.Advance(200.0);
    const double loadedV = model.OpenCircuitVoltage() - 0.050 - 0.040;
    EXPECT_NEAR(model.Read(RegVoltage) / 100.0, loadedV, 0.006);
    ASSERT_EQ(model.Write(RegOutput, 0), WriteResult::Ok);
    model.Advance(20.0); // one time constant: the polarization has fallen to 1/e
    EXPECT_NEAR(model.PolarizationV(), 0.040 * std::exp(-1.0), 0.001);
    // The ohmic drop vanished with the current, so what is left of the polarization is the only
    // gap to the open-circuit voltage.
    EXPECT_NEAR(model.Read(RegVoltage) / 100.0, model.OpenCircuitVoltage() - model.PolarizationV(), 0.006);
    // 1 A for the 220 s under load is about 0.061 Ah; the 20 s at rest add nothing.
    EXPECT_NEAR(model.DrawnAh(), 220.0 / 3600.0, 1e-9);
}

TEST(ModuleModel, ReportedResistanceIsWhatTheRegisterShowsNotWhatTheCellDoes) {
    CellParameters cell;
    cell.resistanceOhm = 0.200;
    cell.reportedResistanceOhm = 0.065;
    ModuleModel model(cell);
    EXPECT_EQ(model.Read(RegResistance), 65);
    ASSERT_EQ(model.Write(RegOutput, 1), WriteResult::Ok);
    // Had the reported 65 mΩ been used, the voltage would be 4.07 V and not 3.80 V, far outside
    // the tolerance.
    EXPECT_NEAR(model.Read(RegVoltage) / 100.0, 4.20 - 2.0 * 0.200, 0.006); // 2 A through the true 200 mΩ
}

} // namespace

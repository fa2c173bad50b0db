// Programs against the simulated module's model, each judged by the model's own truth: its voltage, its
// current and the charge it gave, not the registers the engine read.
#include "program_bench.h"
#include "program_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace loadpanel::capacity {
namespace {

// The polarization makes the voltage keep sagging under load, with a time constant of 30 s, so a
// constant current would not hold constant power or resistance and the engine has to correct it.
sim::CellParameters RelaxingCell(double ohms = 0.085) {
    sim::CellParameters cell;
    cell.resistanceOhm = ohms;
    cell.relaxationS = 30.0;
    cell.polarizationOhm = 0.030;
    cell.reportedResistanceOhm = 0.150; // the register says something else
    return cell;
}

// Sets the time limit and no load: the caller adds the current, power or resistance that the kind
// calls for.
ProgramStep TimedStep(StepKind kind, double seconds) {
    ProgramStep step;
    step.kind = kind;
    step.until.timeS = seconds;
    return step;
}

// The share of each reading of the step's by which `value` misses `target`, from the first reading on.
std::vector<double> Misses(const ProgramBench& bench, int step, double target, double (*value)(const TrueReading&)) {
    std::vector<double> misses;
    for (const TrueReading& r : bench.Readings()) {
        // Readings without current are left out: they are not under load, and the resistance,
        // volts over amperes, would divide by zero.
        if (r.step == step && r.amperesA > 0) {
            // A signed share: 5.1 W against a target of 5 W gives +0.02, 4.9 W gives -0.02.
            misses.push_back(value(r) / target - 1.0);
        }
    }
    return misses;
}

// Two limits together: each reading within 3 % and the mean within 1 %. As the misses are signed,
// swings to both sides cancel in the mean while a lasting offset does not, so a steady 2 % error
// passes the first limit and fails the second.
void ExpectRegulated(const std::vector<double>& misses) {
    // Guards the mean against a division by zero, and a run that ended early against passing on a
    // handful of readings.
    ASSERT_GT(misses.size(), 100u);
    double sum = 0;
    for (std::size_t i = 0; i < misses.size(); ++i) {
        sum += misses[i];
        // The first two readings are excused from the 3 % limit, as regulation can correct only
        // after it has measured, but they still count in the mean.
        if (i >= 2) {
            EXPECT_LT(std::fabs(misses[i]), 0.03) << "reading " << i;
        }
    }
    EXPECT_LT(std::fabs(sum / static_cast<double>(misses.size())), 0.01);
}

TEST(ProgramModel, ConstantPowerHoldsFiveWattsOnTheModel) {
    Program program;
    ProgramStep cp = TimedStep(StepKind::kCp, 1800);
    cp.powerW = 5.0;
    program.steps = {cp};
    ProgramBench bench(program, RelaxingCell());
    bench.Run();
    // The program and its step have separate causes: the step ran out its time, and the program
    // completed because no step was left.
    EXPECT_EQ(bench.Engine().Cause(), EndCause::kCompleted);
    EXPECT_EQ(bench.Engine().Steps().at(0).cause, EndCause::kTime);
    // Misses takes a plain function pointer, so this lambda must not capture anything.
    ExpectRegulated(Misses(bench, 0, 5.0, [](const TrueReading& r) { return r.voltsV * r.amperesA; }));
    // Bounded: far fewer writes than readings.
    EXPECT_GT(bench.Engine().RegulationWrites(), 0);
    EXPECT_LT(bench.Engine().RegulationWrites(), 60);
    EXPECT_NEAR(bench.Engine().Steps()[0].meanPowerW, 5.0, 0.05);
}

// Here the current has to fall with the voltage, where constant power makes it rise: 4 Ω draws 1 A
// at 4.0 V but 0.9 A at 3.6 V.
TEST(ProgramModel, ConstantResistanceHoldsFourOhmsOnTheModel) {
    Program program;
    ProgramStep cr = TimedStep(StepKind::kCr, 1800);
    cr.resistanceOhm = 4.0;
    program.steps = {cr};
    ProgramBench bench(program, RelaxingCell());
    bench.Run();
    EXPECT_EQ(bench.Engine().Steps().at(0).cause, EndCause::kTime);
    ExpectRegulated(Misses(bench, 0, 4.0, [](const TrueReading& r) { return r.voltsV / r.amperesA; }));
}

// What the cell really has and what the module's register claims. The two differ in each row, so a
// median taken from the register would miss the truth.
struct PulseCase {
    double cellOhm;
    double reportedOhm;
};

// Its name, not its bytes, in the test names.
void PrintTo(const PulseCase& row, std::ostream* out) {
    *out << row.cellOhm * 1000 << " mΩ";
}

class ProgramPulse : public testing::TestWithParam<PulseCase> {};

TEST_P(ProgramPulse, MedianResistanceIsTheModelsOwnAtOneSecond) {
    Program program;
    ProgramStep pulse;
    pulse.kind = StepKind::kPulse;
    pulse.pulse.i1 = Current{0.2, std::nullopt};
    pulse.pulse.i2 = Current{4.2, std::nullopt};
    program.steps = {pulse};
    sim::CellParameters cell = RelaxingCell(GetParam().cellOhm);
    cell.reportedResistanceOhm = GetParam().reportedOhm;
    ProgramBench bench(program, cell);
    bench.Run();
    ASSERT_EQ(bench.Engine().Cause(), EndCause::kCompleted);
    const StepResult& step = bench.Engine().Steps().at(0);
    EXPECT_EQ(step.cause, EndCause::kPulsesDone);
    ASSERT_TRUE(step.pulse.has_value());
    const PulseSummary& s = *step.pulse;
    ASSERT_EQ(s.pulses.size(), 3u);
    EXPECT_EQ(s.accepted, 3);
    ASSERT_TRUE(s.medianMohm.has_value());
    // The truth is asked for at one second after the current step, not taken from resistanceOhm,
    // because polarization adds to the voltage drop as time passes.
    const double truthMohm = bench.Model().StepResistanceOhm(1.0) * 1000.0;
    const double deltaI = 4.2 - 0.2;
    // The wider of 5 % and one and a half 10 mV steps over the current change: 15 mV / 4 A = 3.75
    // mΩ. For the 30 mΩ cell 5 % is about 1.5 mΩ, so the voltage step decides; for the 200 mΩ cell
    // 5 % is about 10 mΩ and decides instead.
    const double tolerance = std::max(0.05 * truthMohm, 1.5 * 10.0 / deltaI);
    EXPECT_NEAR(*s.medianMohm, truthMohm, tolerance);
    EXPECT_EQ(s.registerMohm, GetParam().reportedOhm * 1000.0); // shown beside, not used
    // At least 30 s between pulse starts.
    for (std::size_t i = 1; i < s.pulses.size(); ++i) {
        EXPECT_GE(s.pulses[i].startMs - s.pulses[i - 1].startMs, 30'000);
    }
    // I1 and I2 from the measured currents.
    EXPECT_NEAR(s.pulses[0].i1A, 0.2, 0.002);
    EXPECT_NEAR(s.pulses[0].i2A, 4.2, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Cells, ProgramPulse,
                         testing::Values(PulseCase{0.030, 0.120}, PulseCase{0.085, 0.040}, PulseCase{0.200, 0.085}),
                         [](const testing::TestParamInfo<PulseCase>& row) {
                             // Names a case by its cell resistance alone, so a second row with the
                             // same cellOhm would clash with the first.
                             return std::to_string(static_cast<int>(row.param.cellOhm * 1000)) + "_mohm";
                         });

TEST(ProgramModel, PulsesUnderFiveVoltageStepsAreRejectedWithTheirReason) {
    Program program;
    ProgramStep pulse;
    pulse.kind = StepKind::kPulse;
    pulse.pulse.i1 = Current{0.2, std::nullopt};
    pulse.pulse.i2 = Current{1.2, std::nullopt};
    pulse.pulse.pulses = 2;
    program.steps = {pulse};
    sim::CellParameters cell;
    cell.resistanceOhm = 0.020; // 1 A x 20 mΩ = 20 mV: under 50 mV
    ProgramBench bench(program, cell);
    bench.Run();
    const PulseSummary& s = bench.Engine().Steps().at(0).pulse.value();
    ASSERT_EQ(s.pulses.size(), 2u);
    EXPECT_EQ(s.accepted, 0);
    EXPECT_FALSE(s.medianMohm.has_value());
    // Rejected pulses stay in the list with their reason and carry no resistance. With none
    // accepted the median is absent too, not zero.
    for (const PulseResult& r : s.pulses) {
        EXPECT_EQ(r.rejected, "delta_v_small");
        EXPECT_FALSE(r.resistanceMohm.has_value());
    }
}

TEST(ProgramModel, RestEndsByItsDvdtRuleOnceTheCellHasSettled) {
    Program program;
    // 600 s is ten of the cell's 60 s time constants, so the polarization is practically full when
    // the rest begins: 1.5 A x 40 mΩ = 60 mV.
    ProgramStep load = TimedStep(StepKind::kCc, 600);
    load.current.amperes = 1.5;
    ProgramStep rest = TimedStep(StepKind::kRest, 3600);
    rest.until.dvdtBelowMvPerMin = 2.0; // its window: 300 s, so that 10 mV steps show the rate
    program.steps = {load, rest};
    sim::CellParameters cell;
    cell.relaxationS = 60.0;
    cell.polarizationOhm = 0.040;
    ProgramBench bench(program, cell);
    bench.Run();
    ASSERT_EQ(bench.Engine().Steps().size(), 2u);
    const StepResult& r = bench.Engine().Steps()[1];
    EXPECT_EQ(r.cause, EndCause::kDvdt);
    // The rule cannot be met before its 300 s window is full. The upper bound lies well under the
    // rest's own limit of 3600 s, so the end is clearly not the timer's.
    EXPECT_GE(r.DurationS(), 300.0);
    EXPECT_LT(r.DurationS(), 1800.0);
    // The model's own rate at the end: the polarization decaying with its time constant.
    const double trueMvPerMin = bench.Model().PolarizationV() / cell.relaxationS * 60.0 * 1000.0;
    EXPECT_LT(trueMvPerMin, 2.0);
    EXPECT_FALSE(bench.Model().OutputOn());
}

TEST(ProgramModel, ThreeCyclesReportTheChargeTheModelGave) {
    Program program;
    ProgramStep load =
        TimedStep(StepKind::kCp, 600); // a current that changes, so the count is no product of two figures
    load.id = "discharge";
    load.powerW = 6.0;
    ProgramStep rest = TimedStep(StepKind::kRest, 120);
    ProgramStep loop;
    loop.kind = StepKind::kLoop;
    loop.to = "discharge";
    // The number of passes in all, not of repeats after the first: three cycles of load and rest
    // give the six step results below, and the loop step adds no result.
    loop.times = 3;
    program.steps = {load, rest, loop};
    ProgramBench bench(program, RelaxingCell());
    bench.Run();
    EXPECT_EQ(bench.Engine().Cause(), EndCause::kCompleted);
    const std::vector<CycleResult>& cycles = bench.Engine().Cycles();
    ASSERT_EQ(cycles.size(), 3u);
    const std::vector<double>& drawn = bench.DrawnAtStepStart();
    ASSERT_EQ(bench.Engine().Steps().size(), 6u);
    for (std::size_t c = 0; c < 3; ++c) {
        // Each cycle takes two entries, so cycle c starts at drawn[2c] and ends where the next
        // load starts, at drawn[2c + 2]. For the last cycle that would be drawn[6], past the six
        // entries, so the final total stands in.
        const double end = c + 1 < 3 ? drawn[2 * c + 2] : bench.DrawnAh();
        const double truth = end - drawn[2 * c];
        EXPECT_NEAR(cycles[c].capacityAh, truth, truth * 0.01) << "cycle " << c + 1;
        EXPECT_EQ(cycles[c].cycle, static_cast<int>(c) + 1);
        EXPECT_NEAR(cycles[c].ofFirstPct, 100.0 * cycles[c].capacityAh / cycles[0].capacityAh, 1e-9);
    }
    EXPECT_GT(cycles[2].capacityAh, cycles[0].capacityAh); // the same power from a lower voltage
}

TEST(ProgramModel, LoopStopsWhenACycleFallsUnderItsShareOfTheFirst) {
    Program program;
    program.ratedCapacityMah = 1000;
    ProgramStep load;
    load.id = "discharge";
    load.kind = StepKind::kCc;
    // At 1000 mAh a rate of 1 C is 1 A.
    load.current.cRate = 1.0;
    load.until.voltageBelowV = 3.6;
    ProgramStep rest = TimedStep(StepKind::kRest, 120);
    ProgramStep loop;
    loop.kind = StepKind::kLoop;
    loop.to = "discharge";
    loop.times = 5;
    loop.stopBelowPct = 50;
    program.steps = {load, rest, loop};
    sim::CellParameters cell;
    cell.capacityAh = 1.0;
    ProgramBench bench(program, cell);
    bench.Run();
    EXPECT_EQ(bench.Engine().Cause(), EndCause::kCompleted);
    const std::vector<CycleResult>& cycles = bench.Engine().Cycles();
    // Nothing recharges the cell between cycles, so the second load starts on a nearly empty cell
    // and soon falls to 3.6 V again. Its share is under 50 %, and the loop gives up the three
    // passes left. That still counts as completion, not as a fault.
    ASSERT_EQ(cycles.size(), 2u); // the second, after a rest, gives little
    EXPECT_GT(cycles[0].capacityAh, 0.8);
    EXPECT_LT(cycles[1].ofFirstPct, 50.0);
}

TEST(ProgramModel, ProtectionTripMidStepEndsTheProgramWithTheOutputOffAndTheStepNamed) {
    Program program;
    program.safety.maxTemperatureC.reset(); // so the module's own over-temperature trips
    // Puts the hot step at index 1, so a step number left at 0 would not pass for the right one.
    ProgramStep rest = TimedStep(StepKind::kRest, 10);
    ProgramStep hot = TimedStep(StepKind::kCc, 1200);
    hot.current.amperes = 5.0;
    ProgramStep after = TimedStep(StepKind::kCc, 60);
    after.current.amperes = 0.5;
    program.steps = {rest, hot, after};
    ProgramBench bench(program, sim::CellParameters{});
    bench.Run();
    EXPECT_FALSE(bench.Engine().Running());
    EXPECT_EQ(bench.Engine().Cause(), EndCause::kTripOtp);
    EXPECT_EQ(bench.Engine().EndStep(), 1);
    ASSERT_EQ(bench.Engine().Steps().size(), 2u); // nothing after it ran
    const StepResult& step = bench.Engine().Steps()[1];
    EXPECT_EQ(step.cause, EndCause::kTripOtp);
    EXPECT_GT(step.DurationS(), 60.0); // mid-step, not at its start
    EXPECT_LT(step.DurationS(), 1200.0);
    // The order matters: the output is switched off before the end is announced, so whoever acts
    // on the end finds the load already off.
    const std::vector<HostAction>& last = bench.LastActions();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].kind, HostAction::Kind::kOutputOff);
    EXPECT_EQ(last[1].kind, HostAction::Kind::kEnd);
    EXPECT_EQ(last[1].step, 1);
    EXPECT_FALSE(bench.Model().OutputOn());
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// Each example program runs on the model to its end, every step ended by a rule of its own.
TEST(ProgramModel, TheExampleProgramsRunToTheirEnd) {
    for (const char* name : {"capacity_test", "cp_discharge", "ir_pulses", "three_cycles"}) {
        std::ifstream in(std::string(PROGRAMS_DIR) + "/" + name + ".json");
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<ProgramProblem> problems;
        const std::optional<Program> program = ReadProgramJson(text.str(), problems);
        ASSERT_TRUE(program.has_value()) << name;
        // A new bench and cell for each program, so the charge drawn by one does not lower the
        // voltage the next one starts from.
        ProgramBench bench(*program, RelaxingCell());
        bench.Run();
        EXPECT_EQ(bench.Engine().Cause(), EndCause::kCompleted) << name;
        for (const StepResult& step : bench.Engine().Steps()) {
            // Completion of the program alone would not show this: each step's cause must be one
            // that ends a step, such as time or voltage, and not one that ends the program.
            EXPECT_FALSE(EndsProgram(step.cause)) << name << " step " << step.index;
            if (step.pulse) {
                EXPECT_EQ(step.pulse->accepted, 3) << name << " step " << step.index;
            }
        }
        EXPECT_FALSE(bench.Model().OutputOn()) << name;
    }
}

} // namespace
} // namespace loadpanel::capacity

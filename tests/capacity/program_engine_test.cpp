// The engine on readings given by hand: today's capacity test as a one-step program, the bounds on its
// writes, the order of what it asks for, prompts, safety limits and pulse rejections.
#include "model_discharge.h"
#include "preset_limits.h"
#include "program_capacity.h"
#include "program_engine.h"
#include "readings.h"

#include <gtest/gtest.h>

#include <ostream>

namespace loadpanel::capacity {
namespace {

using Kind = HostAction::Kind;

// Keeps only the order of the actions, so a test can compare a whole batch at once; registers,
// causes and texts are checked separately on the batch itself.
std::vector<Kind> Kinds(const HostActions& actions) {
    std::vector<Kind> kinds;
    for (const HostAction& a : actions) {
        kinds.push_back(a.kind);
    }
    return kinds;
}

// Feeds readings, acknowledging each batch at once; gives the index of the reading the program ended at.
std::size_t FeedAll(ProgramEngine& engine, const std::vector<protocol::Measurement>& readings) {
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const HostActions actions = engine.Feed(readings[i]);
        // Acknowledging at the reading's own time lets the next reading be judged in full. Without
        // it a step that switched the output would stay under the safety limits alone, and an
        // output found off would end nothing. An empty batch is acknowledged too.
        engine.Acknowledged(readings[i].acceptedMs);
        if (!engine.Running()) {
            return i;
        }
    }
    // One past the last index means the readings ran out with the program still running.
    return readings.size();
}

// The state before a program starts: output off, no current, stamped kRunStartMs. A caller that
// starts at another time must replace acceptedMs, as the capacity comparison does.
protocol::Measurement Baseline(double volts) {
    protocol::Measurement m = MeasurementOfStep(Step().V(volts).A(0).Off(), kRunStartMs);
    return m;
}

struct CapacityCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*rules)(StopRules&);
};

// Its name, not its bytes, in the test names.
void PrintTo(const CapacityCase& row, std::ostream* out) {
    *out << row.name;
}

class OneStepProgram : public testing::TestWithParam<CapacityCase> {};

// The same readings, judged by the capacity test and by its one-step program, end at the same reading for
// the same reason.
TEST_P(OneStepProgram, EndsWhereTheCapacityRunEnds) {
    CapacitySettings settings;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25.0;
    GetParam().rules(settings.rules);
    // The model run supplies the readings for both judges. The capacity run has already judged
    // them on the way; the engine sees the same ones afterwards.
    const ModelDischarge discharge = RunModelDischarge(settings);
    const CapacityRun& run = *discharge.run;
    ASSERT_NE(run.Reason(), StopReason::kNone);

    // Built from run.Settings() and not from the local settings: RunModelDischarge works on its
    // own copy and fills in the measured open-circuit voltage and the start time there.
    ProgramEngine engine(CapacityProgram(run.Settings()));
    protocol::Measurement baseline = Baseline(run.Settings().openCircuitV);
    baseline.acceptedMs = run.Settings().startMs;
    const HostActions start = engine.Start(baseline, run.Settings().startMs);
    // The current is set before the output goes on, so the load never starts with whatever current
    // the module held before.
    ASSERT_EQ(Kinds(start), (std::vector<Kind>{Kind::kWriteCurrent, Kind::kOutputOn}));
    EXPECT_EQ(start[0].currentRegister, protocol::PresetRegister(protocol::kSetCurrentLimit, 1.0));
    engine.Acknowledged(run.Settings().startMs);
    const std::size_t end = FeedAll(engine, run.Readings());
    EXPECT_EQ(end, run.StopIndex());
    EXPECT_EQ(StopReasonOfEnd(engine.Cause(), engine.Steps().back().cause), run.Reason());
    EXPECT_EQ(engine.EndStep(), 0);
    EXPECT_NEAR(engine.Steps()[0].capacityAh, run.Readings()[run.StopIndex()].CapacityAh(), 1e-9);
}

// A row changes just the rules it is about, and the cut-off row changes none, so that discharge
// runs until the module trips at 3.0 V. The other limits have to be met earlier in the discharge
// for their rows to test them.
INSTANTIATE_TEST_SUITE_P(Rules, OneStepProgram,
                         testing::Values(CapacityCase{"cutoff", [](StopRules&) {}},
                                         CapacityCase{"voltage", [](StopRules& r) { r.voltageAtOrBelowV = 3.6; }},
                                         CapacityCase{"capacity", [](StopRules& r) { r.capacityAh = 1.2; }},
                                         CapacityCase{"energy", [](StopRules& r) { r.energyWh = 2.0; }},
                                         CapacityCase{"duration", [](StopRules& r) { r.durationS = 1800; }},
                                         CapacityCase{"temperature", [](StopRules& r) { r.temperatureC = 30; }},
                                         CapacityCase{"voltage_no_trip_rule",
                                                      [](StopRules& r) {
                                                          // With the trip rule off, 3.2 V lies above the 3.0 V
                                                          // cut-off, so the voltage rule can end the run
                                                          // before the module switches off.
                                                          r.protectionTrip = false;
                                                          r.voltageAtOrBelowV = 3.2;
                                                      }}),
                         [](const testing::TestParamInfo<CapacityCase>& row) { return std::string(row.param.name); });

// Readings the model cannot give: the battery's own protection opening, the output found off.
TEST(OneStepProgramByHand, CollapseAndOutputOffEndAsTheCapacityRunDoes) {
    // The first row lets the current collapse while the output still reads on; the second finds
    // the output off with no status; the third finds it off with status 2. The last two go on with
    // a normal reading after the stop, so an engine that ends late gives a different index.
    const std::vector<std::vector<Step>> cases = {
        {AtV(3.9), AtV(3.9).A(0.01), AtV(3.9).A(0), AtV(4.0).A(0), AtV(4.0).A(0), AtV(4.0).A(0), AtV(4.0)},
        {AtV(3.9), AtV(3.9), AtV(3.9).Off(), AtV(3.9)},
        {AtV(3.9), AtV(3.9).Off().Status(2), AtV(3.9)},
    };
    for (const std::vector<Step>& steps : cases) {
        CapacitySettings settings;
        settings.currentA = 1.0;
        settings.cutoffV = 3.0;
        settings.powerLimitW = 25.0;
        settings.startMs = kRunStartMs;
        protocol::MeasurementStore store;
        CapacityRun run(settings, store);
        const std::vector<protocol::Measurement> readings = MeasurementsOf(steps);
        for (const protocol::Measurement& m : readings) {
            run.Feed(store.Append(m));
        }
        // A fresh engine for each row, acknowledged at the start time, so the very first reading
        // already counts as taken with the output on.
        ProgramEngine engine(CapacityProgram(settings));
        engine.Start(Baseline(4.0), kRunStartMs);
        engine.Acknowledged(kRunStartMs);
        EXPECT_EQ(FeedAll(engine, readings), run.StopIndex());
        EXPECT_EQ(StopReasonOfEnd(engine.Cause(), engine.Steps().back().cause), run.Reason());
    }
}

// One constant-power step that sets no end condition, so the tests can watch regulation or stop it
// from outside.
Program ConstantPower(double watts) {
    Program program;
    ProgramStep cp;
    cp.kind = StepKind::kCp;
    cp.powerW = watts;
    program.steps = {cp};
    return program;
}

TEST(ProgramEngineRegulation, WritesOnlyOutsideTheDeadbandAndNoSoonerThanTheInterval) {
    ProgramEngine engine(ConstantPower(4.0));
    const HostActions start = engine.Start(Baseline(4.00), kRunStartMs);
    ASSERT_EQ(start.at(0).kind, Kind::kWriteCurrent);
    EXPECT_EQ(start[0].currentRegister, 1000); // 4 W at 4.00 V
    engine.Acknowledged(kRunStartMs + 50);
    std::int64_t ms = kRunStartMs;
    // Each call is one reading 500 ms after the last, acknowledged 50 ms later. ms starts at the
    // program's start, so the calls fall at 500, 1000, 1500 ms and so on.
    const auto feed = [&](double volts) {
        ms += 500;
        const HostActions actions = engine.Feed(MeasurementOfStep(AtV(volts).A(1.0), ms));
        engine.Acknowledged(ms + 50);
        return actions;
    };
    EXPECT_TRUE(feed(3.99).empty());      // 0.25 %: inside the band (and too soon)
    EXPECT_TRUE(feed(3.98).empty());      // 0.5 %
    EXPECT_TRUE(feed(3.97).empty());      // 0.76 %, 7.6 mA: still inside
    // At 2000 ms the wanted current is 4 / 3.90 = 1.0256 A against the 1.000 A in force, outside
    // the band, and the start write is long enough ago.
    const HostActions write = feed(3.90); // 2.6 %, 26 mA
    ASSERT_EQ(Kinds(write), (std::vector<Kind>{Kind::kWriteCurrent}));
    EXPECT_EQ(write[0].currentRegister, protocol::PresetRegister(protocol::kSetCurrentLimit, 4.0 / 3.90));
    EXPECT_TRUE(feed(3.70).empty());  // far off, but 500 ms after the last write
    // The wanted 4 / 3.70 = 1.081 A was already due at 2500 ms, but is written only at 3000 ms, as
    // the last write was at 2000 ms.
    EXPECT_EQ(feed(3.70).size(), 1u); // now 1 s after it
    // The total includes the start write; the regulation count leaves it out.
    EXPECT_EQ(engine.Writes(), 3);
    EXPECT_EQ(engine.RegulationWrites(), 2);
}

// The arguments are the target (watts or ohms), the voltage and the power limit. The result is
// held between the lowest settable current and the smaller of 5 A and the power limit over the
// voltage: 20 W at 8 V wants 2.5 A, but a 10 W limit allows 1.25 A.
TEST(ProgramEngineRegulation, ConstantPowerStaysWithinTheModulesLimits) {
    EXPECT_DOUBLE_EQ(ConstantPowerA(5.0, 4.0, 30.0), 1.25);
    EXPECT_DOUBLE_EQ(ConstantPowerA(29.0, 1.0, 30.0), 5.0);  // 5 A at most
    EXPECT_DOUBLE_EQ(ConstantPowerA(20.0, 8.0, 10.0), 1.25); // under the module's power limit
    // Zero volts must not reach a division; the lowest settable current stands in until there is a
    // voltage.
    EXPECT_DOUBLE_EQ(ConstantPowerA(25.0, 0.0, 30.0), protocol::kSetCurrentLimit.lower); // no voltage yet
    EXPECT_DOUBLE_EQ(ConstantResistanceA(4.0, 4.0, 30.0), 1.0);
    EXPECT_DOUBLE_EQ(ConstantResistanceA(0.1, 12.0, 30.0), 2.5); // 30 W at 12 V
    // 0.5 V over 1000 ohms is 0.5 mA, too little to set, so it is raised to the lower limit.
    EXPECT_DOUBLE_EQ(ConstantResistanceA(1000.0, 0.5, 30.0), protocol::kSetCurrentLimit.lower);
}

TEST(ProgramEngineSteps, SwitchesTheOutputAtStepChangesWaitsForTheOperatorAndEndsOff) {
    Program program;
    ProgramStep load;
    load.kind = StepKind::kCc;
    load.current.amperes = 2.0;
    load.until.timeS = 1.0;
    ProgramStep prompt;
    prompt.kind = StepKind::kPrompt;
    prompt.text = "connect the charger";
    ProgramStep again = load;
    again.current.amperes = 0.5;
    program.steps = {load, prompt, again};
    ProgramEngine engine(program);
    EXPECT_EQ(Kinds(engine.Start(Baseline(4.0), kRunStartMs)),
              (std::vector<Kind>{Kind::kWriteCurrent, Kind::kOutputOn}));
    engine.Acknowledged(kRunStartMs + 10);
    EXPECT_TRUE(engine.Feed(MeasurementOfStep(AtV(3.9).A(2.0), kRunStartMs + 500)).empty());
    // The step's 1 s is reached 1000 ms after Start, although only 990 ms have passed since the
    // acknowledgement.
    const HostActions toPrompt = engine.Feed(MeasurementOfStep(AtV(3.9).A(2.0), kRunStartMs + 1000));
    // The output goes off before the operator is asked to act, so nobody changes the wiring under
    // load.
    ASSERT_EQ(Kinds(toPrompt), (std::vector<Kind>{Kind::kOutputOff, Kind::kWaitOperator}));
    EXPECT_EQ(toPrompt[1].text, "connect the charger");
    engine.Acknowledged(kRunStartMs + 1010);
    // Readings go on while it waits, and end nothing.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(engine.Feed(MeasurementOfStep(AtV(4.0).A(0).Off(), kRunStartMs + 1000 + i * 500)).empty());
    }
    EXPECT_EQ(engine.StepIndex(), 1);
    // Continue ends the prompt and hands back the next step's actions itself, without waiting for
    // a reading. The new current comes first again; otherwise the output would come on with the 2
    // A of the first step.
    const HostActions resumed = engine.Continue(kRunStartMs + 7000);
    ASSERT_EQ(Kinds(resumed), (std::vector<Kind>{Kind::kWriteCurrent, Kind::kOutputOn}));
    EXPECT_EQ(resumed[0].currentRegister, 500);
    engine.Acknowledged(kRunStartMs + 7010);
    engine.Feed(MeasurementOfStep(AtV(3.9).A(0.5), kRunStartMs + 7500));
    // 1 s after Continue at 7000 ms: the wait at the prompt does not count towards this step.
    const HostActions end = engine.Feed(MeasurementOfStep(AtV(3.9).A(0.5), kRunStartMs + 8000));
    ASSERT_EQ(Kinds(end), (std::vector<Kind>{Kind::kOutputOff, Kind::kEnd}));
    EXPECT_EQ(end[1].cause, EndCause::kCompleted);
    EXPECT_EQ(engine.Steps().size(), 3u);
    EXPECT_EQ(engine.Steps()[1].cause, EndCause::kOperatorNext);
    EXPECT_EQ(engine.Steps()[2].cause, EndCause::kTime);
}

// An empty next means the step that follows, a name means the step with that id, and "end"
// finishes the program. The first step jumps over the second, and the last one run keeps the
// fourth from starting.
TEST(ProgramEngineSteps, JumpsGoWhereTheyNameAndEndEndsTheProgram) {
    Program program;
    ProgramStep first;
    first.kind = StepKind::kRest;
    first.until.timeS = 1.0;
    first.next = "last";
    ProgramStep skipped = first;
    skipped.next = "";
    ProgramStep last = first;
    last.id = "last";
    last.next = "end";
    ProgramStep never = first;
    never.next = "";
    program.steps = {first, skipped, last, never};
    ProgramEngine engine(program);
    engine.Start(Baseline(4.0), kRunStartMs);
    for (int i = 1; i <= 10 && engine.Running(); ++i) {
        // No acknowledgement is given here: with the output off from the start, these rests end by
        // time without one, at 1000 and 2000 ms.
        engine.Feed(MeasurementOfStep(AtV(4.0).A(0).Off(), kRunStartMs + i * 500));
    }
    ASSERT_EQ(engine.Steps().size(), 2u);
    // The list of results holds the steps that ran, in order, while index is the place in the
    // program: the second result belongs to program step 2.
    EXPECT_EQ(engine.Steps()[1].index, 2);
    EXPECT_EQ(engine.Cause(), EndCause::kCompleted);
}

struct SafetyCase {
    const char* name;
    // Changes the safety limits before the engine is built; the rows that expect a trip or an
    // output found off leave them alone.
    void (*limit)(SafetyLimits&);
    Step reading;
    EndCause cause;
};

// Its name, not its bytes, in the test names.
void PrintTo(const SafetyCase& row, std::ostream* out) {
    *out << row.name;
}

class ProgramSafety : public testing::TestWithParam<SafetyCase> {};

TEST_P(ProgramSafety, EndsTheProgramWithTheOutputOffAtTheStepItReached) {
    Program program;
    ProgramStep rest;
    rest.kind = StepKind::kRest;
    rest.until.timeS = 1.0;
    ProgramStep load;
    load.kind = StepKind::kCc;
    load.current.amperes = 1.0;
    load.until.timeS = 3600;
    // A step left to run, so the test can tell ending the program from merely moving on to the
    // next step.
    ProgramStep after = rest;
    program.steps = {rest, load, after};
    GetParam().limit(program.safety);
    ProgramEngine engine(program);
    engine.Start(Baseline(4.0), kRunStartMs);
    engine.Feed(MeasurementOfStep(AtV(4.0).A(0).Off(), kRunStartMs + 500));
    engine.Feed(MeasurementOfStep(AtV(4.0).A(0).Off(), kRunStartMs + 1000)); // the load step begins
    // Needed for the rows with the output off: before this acknowledgement, an off reading would
    // be taken as one from before the switch-on.
    engine.Acknowledged(kRunStartMs + 1050);
    EXPECT_TRUE(engine.Feed(MeasurementOfStep(AtV(3.9), kRunStartMs + 1500)).empty());
    // At 2000 ms the whole program reaches the 2 s limit of the time row, though the load step is
    // only 1 s old: the safety time runs from the program's start.
    const HostActions end = engine.Feed(MeasurementOfStep(GetParam().reading, kRunStartMs + 2000));
    ASSERT_EQ(Kinds(end), (std::vector<Kind>{Kind::kOutputOff, Kind::kEnd}));
    EXPECT_EQ(end[1].cause, GetParam().cause);
    EXPECT_EQ(end[1].step, 1);
    EXPECT_EQ(engine.Steps().back().cause, GetParam().cause);
    EXPECT_FALSE(engine.Running());
}

// One reading is enough for each of these, and 60 °C at a limit of 60 already counts.
INSTANTIATE_TEST_SUITE_P(
    Limits, ProgramSafety,
    testing::Values(SafetyCase{"min_voltage", [](SafetyLimits& s) { s.minVoltageV = 3.0; }, AtV(2.99),
                               EndCause::kSafetyVoltage},
                    SafetyCase{"temperature", [](SafetyLimits& s) { s.maxTemperatureC = 60; }, AtV(3.9).C(60),
                               EndCause::kSafetyTemperature},
                    SafetyCase{"time", [](SafetyLimits& s) { s.maxTimeS = 2.0; }, AtV(3.9), EndCause::kSafetyTime},
                    SafetyCase{"opp", [](SafetyLimits&) {}, AtV(3.9).Off().Status(2), EndCause::kTripOpp},
                    SafetyCase{"found_off", [](SafetyLimits&) {}, AtV(3.9).Off(), EndCause::kOutputOff}),
    [](const testing::TestParamInfo<SafetyCase>& row) { return std::string(row.param.name); });

TEST(ProgramEngineSteps, StopFromOutsideEndsWithTheOutputOff) {
    Program program = ConstantPower(3.0);
    ProgramEngine engine(program);
    engine.Start(Baseline(4.0), kRunStartMs);
    // The start actions were never acknowledged, yet the output is still asked off, as the host
    // may have carried them out already.
    const HostActions stop = engine.Stop(EndCause::kStopped, kRunStartMs + 100);
    ASSERT_EQ(Kinds(stop), (std::vector<Kind>{Kind::kOutputOff, Kind::kEnd}));
    EXPECT_EQ(stop[1].cause, EndCause::kStopped);
    // Once ended, the engine asks for nothing more, so a late reading or a second stop cannot
    // switch the output again.
    EXPECT_TRUE(engine.Feed(MeasurementOfStep(AtV(4.0), kRunStartMs + 500)).empty());
    EXPECT_TRUE(engine.Stop(EndCause::kStopped, kRunStartMs + 600).empty());
}

TEST(ProgramEngineSteps, AnUncheckedProgramFailsLoudly) {
    Program program; // no steps
    // The constructor itself throws, so no engine exists that could ask for anything.
    EXPECT_THROW(ProgramEngine{program}, std::invalid_argument);
}

// One pulse by hand: V2 interpolated at 1 s after the acknowledgement, and each rejection with its reason.
struct PulseRow {
    const char* name;
    double v2;            // the voltage under I2
    int status;           // shown during the pulse
    bool acknowledge;     // the write to I2 acknowledged
    std::int64_t gapMs;   // no readings for this long after the acknowledgement
    const char* rejected; // "" for accepted
};

// Its name, not its bytes, in the test names.
void PrintTo(const PulseRow& row, std::ostream* out) {
    *out << row.name;
}

class PulseByHand : public testing::TestWithParam<PulseRow> {};

TEST_P(PulseByHand, MeasuresOrRejectsWithItsReason) {
    const PulseRow& row = GetParam();
    PulseParameters p;
    p.pulses = 1;
    // The low current I1 is 0.2 A, the pulse current I2 is 4.2 A and the cut-off is 3.0 V; Start
    // and Feed return a current when one has to be written.
    PulseSeries series(p, 0.2, 4.2, 3.0);
    std::int64_t ms = 0;
    EXPECT_DOUBLE_EQ(series.Start(ms), 0.2);
    series.Acknowledged(100);
    std::optional<double> write;
    // The hold counts from the acknowledgement at 100 ms: the reading at 10000 ms is 9900 ms into
    // it, too early, and the one at 10500 ms is the first past 10 s.
    for (ms = 500; ms <= 10'500; ms += 500) {
        write = series.Feed(MeasurementOfStep(AtV(3.80).A(0.2), ms));
        if (write) {
            break;
        }
    }
    ASSERT_TRUE(write.has_value());
    EXPECT_DOUBLE_EQ(*write, 4.2);
    EXPECT_EQ(ms, 10'500); // the hold of 10 s after I1 was in place
    const std::int64_t ack = ms + 200;
    if (row.acknowledge) {
        series.Acknowledged(ack);
    }
    // The voltage falls over the first second: 3.60 at 300 ms after the write, then row.v2 from 800 ms on.
    for (std::int64_t t = ms + 500; t <= ms + 5000 && !series.Done(); t += 500) {
        // Readings fall 300, 800 and 1300 ms after the acknowledgement. A gap of 1100 ms drops the
        // first two, which leaves none before the 1 s point to interpolate from.
        if (t - ack < row.gapMs) {
            continue;
        }
        const double volts = t - ack < 800 ? 3.60 : row.v2;
        series.Feed(MeasurementOfStep(AtV(volts).A(4.2).Status(row.status), t));
    }
    ASSERT_TRUE(series.Done());
    const PulseSummary s = series.Summary();
    ASSERT_EQ(s.pulses.size(), 1u);
    EXPECT_EQ(s.pulses[0].rejected, row.rejected);
    if (std::string(row.rejected).empty()) {
        // V2 between the readings at 800 ms (row.v2) and 1300 ms (row.v2): row.v2.
        EXPECT_NEAR(s.pulses[0].v2V, row.v2, 1e-9);
        // The resistance is the voltage drop over the current step, 4.2 - 0.2 = 4.0 A. For the
        // accepted row that is 0.40 V / 4.0 A = 100 mOhm; a single pulse has no spread.
        EXPECT_NEAR(*s.medianMohm, (3.80 - row.v2) / 4.0 * 1000.0, 1e-6);
        EXPECT_DOUBLE_EQ(*s.spreadMohm, 0.0);
    } else {
        // A rejected pulse stays in the list with its reason but gives nothing to the median.
        EXPECT_FALSE(s.medianMohm.has_value());
    }
}

// The small_delta row drops only 3.80 - 3.77 = 0.03 V, and below_cutoff falls to 2.95 V, under the
// 3.0 V given to the series.
INSTANTIATE_TEST_SUITE_P(Rows, PulseByHand,
                         testing::Values(PulseRow{"accepted", 3.40, 0, true, 0, ""},
                                         PulseRow{"small_delta", 3.77, 0, true, 0, "delta_v_small"},
                                         PulseRow{"below_cutoff", 2.95, 0, true, 0, "below_cutoff"},
                                         PulseRow{"protection", 3.40, 2, true, 0, "protection"},
                                         PulseRow{"unacknowledged", 3.40, 0, false, 0, "write_unacknowledged"},
                                         PulseRow{"no_reading_before_v2", 3.40, 0, true, 1100, "no_reading_around_v2"}),
                         [](const testing::TestParamInfo<PulseRow>& row) { return std::string(row.param.name); });

TEST(PulseByHand, InterpolatesV2BetweenTheReadingsAroundIt) {
    PulseParameters p;
    p.pulses = 1;
    p.meanReadings = 2;
    p.leadMohm = 5.0;
    PulseSeries series(p, 0.2, 4.2, 3.0);
    series.Start(0);
    series.Acknowledged(0);
    std::optional<double> write;
    std::int64_t ms = 0;
    while (!write) {
        ms += 500;
        // The write comes with the reading at 10000 ms, so just the last two readings show 3.82 V.
        // Averaging a third would pull V1 down to 3.78 V.
        write = series.Feed(MeasurementOfStep(AtV(ms >= 9500 ? 3.82 : 3.70).A(0.2), ms)); // V1: mean of 3.82s
    }
    series.Acknowledged(ms + 250);
    series.Feed(MeasurementOfStep(AtV(3.50).A(4.1), ms + 500));  // 250 ms after
    series.Feed(MeasurementOfStep(AtV(3.40).A(4.1), ms + 1000)); // 750 ms after
    // The 1 s point lies midway between 750 and 1250 ms, so voltage and current are both plain
    // averages of the two readings.
    series.Feed(MeasurementOfStep(AtV(3.30).A(4.3), ms + 1500)); // 1250 ms after: V2 = 3.35, I2 = 4.2
    series.Feed(MeasurementOfStep(AtV(3.30).A(4.3), ms + 2000));
    series.Feed(MeasurementOfStep(AtV(3.30).A(4.3), ms + 2500));
    ASSERT_TRUE(series.Done());
    const PulseResult r = series.Summary().pulses.at(0);
    EXPECT_NEAR(r.v1V, 3.82, 1e-9);
    EXPECT_NEAR(r.v2V, 3.35, 1e-9);
    EXPECT_NEAR(r.i2A, 4.2, 1e-9);
    // 0.47 V / 4.0 A is 117.5 mOhm; the 5 mOhm of leads comes off, leaving 112.5. The current step
    // uses the interpolated I2.
    EXPECT_NEAR(*r.resistanceMohm, (3.82 - 3.35) / 4.0 * 1000.0 - 5.0, 1e-6);
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// A charge from an outside charger: the output stays off, the readings are logged, and a voltage or the operator
// ends the step.
TEST(ProgramEngineSteps, MonitorLogsWithTheOutputOffUntilItsVoltageOrTheOperator) {
    Program program;
    ProgramStep monitor;
    monitor.kind = StepKind::kMonitor;
    monitor.until.voltageAboveV = 4.15;
    ProgramStep second = monitor;
    program.steps = {monitor, second};
    ProgramEngine engine(program);
    // The baseline shows the output on, which is why Start has something to ask for: a monitor
    // step needs it off.
    protocol::Measurement baseline = MeasurementOfStep(AtV(3.4).A(0.5), kRunStartMs);
    EXPECT_EQ(Kinds(engine.Start(baseline, kRunStartMs)), (std::vector<Kind>{Kind::kOutputOff}));
    engine.Acknowledged(kRunStartMs + 10);
    std::int64_t ms = kRunStartMs;
    // Nothing is acknowledged after these readings, because none of them asks for an action.
    const auto feed = [&](double volts) {
        ms += 500;
        return engine.Feed(MeasurementOfStep(AtV(volts).A(0).Off(), ms));
    };
    EXPECT_TRUE(feed(4.10).empty());
    EXPECT_TRUE(feed(4.15).empty());
    EXPECT_TRUE(feed(4.16).empty());
    EXPECT_TRUE(feed(4.14).empty()); // the run of three starts again
    feed(4.15);
    feed(4.15);
    EXPECT_EQ(engine.StepIndex(), 0);
    EXPECT_TRUE(feed(4.16).empty()); // the third in a row: the next step, with nothing to switch
    EXPECT_EQ(engine.StepIndex(), 1);
    EXPECT_EQ(engine.Steps()[0].cause, EndCause::kVoltageAbove);
    // All seven readings of the step count, including those that broke the run of three; the
    // baseline does not.
    EXPECT_EQ(engine.Steps()[0].readings, 7);
    // Continue also ends a monitor step, and as this is the last one the program ends with it. Off
    // is asked for again although the output is already off.
    EXPECT_EQ(Kinds(engine.Continue(ms + 100)), (std::vector<Kind>{Kind::kOutputOff, Kind::kEnd}));
    EXPECT_EQ(engine.Steps()[1].cause, EndCause::kOperatorNext);
    EXPECT_EQ(engine.Cause(), EndCause::kCompleted);
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// A reading taken before the host switched the output on ends nothing; the safety limits hold all the same.
TEST(ProgramEngineSteps, UntilTheHostHasActedOnlyTheSafetyLimitsJudge) {
    Program program;
    program.safety.minVoltageV = 3.0;
    ProgramStep load;
    load.kind = StepKind::kCc;
    load.current.amperes = 1.0;
    program.steps = {load};
    ProgramEngine engine(program);
    // The acknowledgement is left out on purpose, so the engine must treat the output as not yet
    // switched.
    engine.Start(Baseline(4.0), kRunStartMs);
    // Still off and not yet acknowledged: not "found off".
    EXPECT_TRUE(engine.Feed(MeasurementOfStep(AtV(4.0).A(0).Off(), kRunStartMs + 500)).empty());
    EXPECT_TRUE(engine.Running());
    // Still unacknowledged, but 2.9 V is under the 3.0 V safety limit, which does not wait for the
    // host.
    const HostActions end = engine.Feed(MeasurementOfStep(AtV(2.9), kRunStartMs + 1000));
    ASSERT_EQ(Kinds(end), (std::vector<Kind>{Kind::kOutputOff, Kind::kEnd}));
    EXPECT_EQ(end[1].cause, EndCause::kSafetyVoltage);
}

} // namespace
} // namespace loadpanel::capacity

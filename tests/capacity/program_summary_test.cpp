// A program's summary, made from real engine runs on the simulated module's model, against the summary's schema.
#include "program_samples.h"
#include "schema_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace loadpanel::capacity {
namespace {

using nlohmann::json;

sim::CellParameters Cell(double ohms) {
    return RelaxingCellOf(ohms);
}

Program PulseAndCycles() {
    return PulseAndCyclesProgram();
}

// The bench stays beside what was made from it, so a test can set the document against the
// engine's own results and the model's true resistance. RunOnModel fills the members by position,
// so their order matters.
struct Run {
    ProgramBench bench;
    Summary summary;
    json document;
};

// Runs the program to its end, summarises it with the fixed host settings of SummaryOfRun, writes
// the JSON in the texts asked for, and parses that text back. The tests therefore look at what a
// reader of the file would see, not at the Summary's fields.
std::unique_ptr<Run> RunOnModel(Program program, sim::CellParameters cell,
                                SummaryTexts texts = SummaryTexts::kOperator) {
    // Run is an aggregate, which std::make_unique cannot brace-initialise before C++20, hence the
    // plain new. The bench is built in place as the first member; the other two start empty.
    auto run = std::unique_ptr<Run>(new Run{ProgramBench(std::move(program), cell), {}, {}});
    run->bench.Run();
    run->summary = SummaryOfRun(run->bench);
    const std::string text = SummaryJson(run->summary, texts);
    // Every run is held to the schema here, so a test need not do it again. It has to be an
    // EXPECT: the ASSERT macros return without a value, which a function returning a pointer does
    // not allow.
    EXPECT_EQ(loadpanel::testing::SchemaProblems("summary", text), "") << text;
    run->document = json::parse(text);
    return run;
}

TEST(ProgramSummary, EachStepAsItRanWithItsPulsesAndCycles) {
    const auto run = RunOnModel(PulseAndCycles(), Cell(0.085));
    const ProgramEngine& engine = run->bench.Engine();
    // A run that ended early would have fewer steps and cycles, and the checks below would then
    // fail for reasons of no interest.
    ASSERT_EQ(engine.Cause(), EndCause::kCompleted);
    const json& d = run->document;
    EXPECT_EQ(d.at("stop_reason"), "completed");
    // The host settings set no current, since each step of a program has its own. The schema takes
    // 0 A only beside a program, as the refusal cases further down show.
    EXPECT_EQ(d.at("settings").at("current_a"), 0.0);
    const json& p = d.at("program");
    EXPECT_EQ(p.at("name"), "pulses and cycles");
    EXPECT_EQ(p.at("end_cause"), "completed");
    EXPECT_EQ(p.at("writes"), engine.Writes());
    EXPECT_EQ(p.at("regulation_writes"), engine.RegulationWrites());
    // The equality above would also hold with both counts at 0. This makes sure that the run did
    // regulate, which the CP step needs to hold its power.
    EXPECT_GT(engine.RegulationWrites(), 0);

    // Two passes of three steps, in the order they ran, each with the engine's figures.
    const json& steps = d.at("steps");
    // The loop is no entry of its own: three steps run twice give six. This is an ASSERT because
    // the loop below indexes both lists without a bounds check.
    ASSERT_EQ(steps.size(), 6u);
    const char* kinds[] = {"pulse", "cp", "rest"};
    const char* causes[] = {"pulses_done", "time", "time"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StepResult& r = engine.Steps()[i];
        const json& s = steps[i];
        // The index is the step's place in the program, not in this list, so the six entries read
        // 0, 1, 2, 0, 1, 2.
        EXPECT_EQ(s.at("index"), i % 3) << i;
        EXPECT_EQ(s.at("kind"), kinds[i % 3]) << i;
        EXPECT_EQ(s.at("end_cause"), causes[i % 3]) << i;
        // Only the pulse step was given an id, as the loop's target. A step without one is written
        // as null, and the key is still there.
        EXPECT_EQ(s.at("id"), i % 3 == 0 ? json("ir") : json(nullptr)) << i;
        EXPECT_NEAR(s.at("duration_s").get<double>(), r.DurationS(), 1e-9) << i;
        // The tolerances are half a unit of the last decimal compared: 5e-4 leaves room for
        // rounding to three places, the 5e-5 of the mean power for four.
        EXPECT_NEAR(s.at("capacity_ah").get<double>(), r.capacityAh, 5e-4) << i;
        EXPECT_NEAR(s.at("energy_wh").get<double>(), r.energyWh, 5e-4) << i;
        EXPECT_NEAR(s.at("mean_voltage_v").get<double>(), r.meanVoltageV, 5e-4) << i;
        EXPECT_NEAR(s.at("mean_power_w").get<double>(), r.meanPowerW, 5e-5) << i;
        EXPECT_EQ(s.at("pulse").is_null(), i % 3 != 0) << i;
    }
    // Within 1 % of the 6 W asked for. The checks above only compare the document with the engine;
    // this one ties it to what the program set.
    EXPECT_NEAR(steps[1].at("mean_power_w").get<double>(), 6.0, 0.06);
    EXPECT_EQ(steps[2].at("capacity_ah"), 0.0); // a rest draws nothing

    // The pulses: each with its four figures, R from them less the lead offset, the register beside it.
    const json& pulse = steps[0].at("pulse");
    EXPECT_EQ(pulse.at("method"), "DCIR (1 s, ΔI)");
    EXPECT_EQ(pulse.at("lead_offset_mohm"), 5.0);
    // The cell's reported 0.150 Ω, passed on unchanged. It differs from the 85 mΩ set for the
    // cell, so a median taken from the register would be noticed.
    EXPECT_EQ(pulse.at("register_mohm"), 150.0);
    EXPECT_EQ(pulse.at("accepted"), 3);
    EXPECT_EQ(pulse.at("count"), 3);
    ASSERT_EQ(pulse.at("pulses").size(), 3u);
    std::vector<double> rs;
    for (const json& one : pulse.at("pulses")) {
        // R is the voltage drop over the current rise, in mΩ. A fall from 4.10 V to 3.74 V between
        // 0.2 A and 4.2 A would give 0.36 / 4 * 1000 = 90, and 85 once the 5 mΩ of the leads are
        // off. The 0.2 allowed below covers the rounding of the figures in the document.
        const double raw = (one.at("v1_v").get<double>() - one.at("v2_v").get<double>()) /
                           (one.at("i2_a").get<double>() - one.at("i1_a").get<double>()) * 1000.0;
        EXPECT_NEAR(one.at("resistance_mohm").get<double>(), raw - 5.0, 0.2) << one;
        EXPECT_TRUE(one.at("rejected").is_null());
        rs.push_back(one.at("resistance_mohm").get<double>());
    }
    // Sorted, the middle of the three is the median and the outer two give the spread; the size
    // asserted above makes these indices valid. The median may be off by half of a 0.1 step and a
    // little more, the spread by twice that, since it is taken here from two rounded values.
    std::sort(rs.begin(), rs.end());
    EXPECT_NEAR(pulse.at("median_mohm").get<double>(), rs[1], 0.051);
    EXPECT_NEAR(pulse.at("spread_mohm").get<double>(), rs[2] - rs[0], 0.11);
    // The cell's one DCIR figure, for the cell library: the first pulse step's median.
    EXPECT_EQ(d.at("dcir_mohm"), pulse.at("median_mohm"));
    // The model's truth, the leads' 5 mΩ off: what the register says is not what is reported.
    const double truthMohm = run->bench.Model().StepResistanceOhm(1.0) * 1000.0;
    // The margin is the larger of 5 % and one and a half voltage steps: 10 mV over 4 A is 2.5 mΩ,
    // so 3.75 mΩ. The 5 % takes over once the true value is above 75 mΩ.
    EXPECT_NEAR(pulse.at("median_mohm").get<double>(), truthMohm - 5.0, std::max(0.05 * truthMohm, 1.5 * 10.0 / 4.0));

    // Per cycle: its capacity, and its fade against the first.
    const json& cycles = d.at("cycles");
    ASSERT_EQ(cycles.size(), 2u);
    // Cycle c covers the entries 3c to 3c + 2, so the second takes entries 3 to 5. Cycles are
    // numbered from 1 while loop_step is the loop's index in the program, counted from 0.
    for (std::size_t c = 0; c < 2; ++c) {
        const json& cycle = cycles[c];
        EXPECT_EQ(cycle.at("cycle"), c + 1);
        EXPECT_EQ(cycle.at("loop_step"), 3);
        const double sum = steps[3 * c].at("capacity_ah").get<double>() +
                           steps[3 * c + 1].at("capacity_ah").get<double>() +
                           steps[3 * c + 2].at("capacity_ah").get<double>();
        // Three rounded capacities are added, each up to 0.0005 Ah off, hence 0.0015.
        EXPECT_NEAR(cycle.at("capacity_ah").get<double>(), sum, 0.0015) << c;
        EXPECT_NEAR(cycle.at("fade_pct").get<double>() + cycle.at("of_first_pct").get<double>(), 100.0, 1e-9);
    }
    EXPECT_EQ(cycles[0].at("of_first_pct"), 100.0);
    // The expected share comes from the engine's unrounded capacities; 0.006 allows for a
    // percentage written to two decimals.
    EXPECT_NEAR(cycles[1].at("of_first_pct").get<double>(),
                100.0 * engine.Cycles()[1].capacityAh / engine.Cycles()[0].capacityAh, 0.006);

    // The whole run's figures as a capacity test's: here the sum of its steps.
    double total = 0;
    for (const StepResult& r : engine.Steps()) {
        total += r.capacityAh;
    }
    EXPECT_NEAR(d.at("capacity_ah").get<double>(), total, 0.0015);
}

// A pulse from 0.2 A to 1.2 A across 20 mΩ moves the voltage by 20 mV, two steps of 10 mV where
// five are asked for. Both pulses are therefore refused, and the step has neither a median nor a
// spread to give.
TEST(ProgramSummary, RejectedPulsesGiveTheirReasonAndNoResult) {
    Program program;
    ProgramStep pulse;
    pulse.kind = StepKind::kPulse;
    pulse.pulse.i1 = Current{0.2, std::nullopt};
    pulse.pulse.i2 = Current{1.2, std::nullopt};
    pulse.pulse.pulses = 2;
    program.steps = {pulse};
    sim::CellParameters cell;
    cell.resistanceOhm = 0.020; // 1 A x 20 mΩ: under five voltage steps
    // The Chinese texts are asked for because the reason's wording is compared below. The code
    // beside it, delta_v_small, is what a program should go by.
    const auto run = RunOnModel(program, cell, SummaryTexts::kChinese);
    const json& result = run->document.at("steps").at(0).at("pulse");
    EXPECT_EQ(result.at("accepted"), 0);
    EXPECT_TRUE(result.at("median_mohm").is_null());
    EXPECT_TRUE(result.at("spread_mohm").is_null());
    ASSERT_EQ(result.at("pulses").size(), 2u);
    for (const json& one : result.at("pulses")) {
        EXPECT_EQ(one.at("rejected"), "delta_v_small");
        EXPECT_EQ(one.at("rejected_text"), "电压变化不足 5 个分辨率");
        EXPECT_TRUE(one.at("resistance_mohm").is_null());
        EXPECT_TRUE(one.at("v2_v").is_number()); // measured, just too small a step
    }
}

// The second of three steps trips the module. The trip has to show as the reason of the whole run,
// of the program and of that step, and the third step must leave no entry, since it never began.
TEST(ProgramSummary, ATripNamesTheStepItEndedInAndReadsBack) {
    const auto run = RunOnModel(TripProgram(), sim::CellParameters{});
    const json& d = run->document;
    EXPECT_EQ(d.at("stop_reason"), "trip_otp");
    const json& p = d.at("program");
    EXPECT_EQ(p.at("end_cause"), "trip_otp");
    EXPECT_EQ(p.at("end_step"), 1);
    ASSERT_EQ(d.at("steps").size(), 2u);
    EXPECT_EQ(d.at("steps")[1].at("end_cause"), "trip_otp");
    // This program has neither a loop nor a pulse step. The cycles are then an empty list, while
    // the single resistance figure is null.
    EXPECT_TRUE(d.at("cycles").empty());
    EXPECT_TRUE(d.at("dcir_mohm").is_null());

    std::string error;
    const std::optional<StoredSummary> back = ReadSummaryJson(SummaryJson(run->summary), error);
    // Stops here if the text could not be read, because the lines below dereference the optional.
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->reason, StopReason::kTripOtp);
    EXPECT_EQ(back->logName, "cell7.xlsx");
}

// The shortest useful program, one rest of 5 s, is enough to reach the completed end. It checks
// both the reason read back and the wording shown to the operator.
TEST(ProgramSummary, ACompletedProgramReadsBackAsCompleted) {
    Program program;
    ProgramStep rest;
    rest.kind = StepKind::kRest;
    rest.until.timeS = 5;
    program.steps = {rest};
    const auto run = RunOnModel(program, sim::CellParameters{});
    std::string error;
    const std::optional<StoredSummary> back = ReadSummaryJson(SummaryJson(run->summary), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->reason, StopReason::kCompleted);
    EXPECT_EQ(run->document.at("stop_reason_text"), "放电程序完成");
}

// The schema keeps a capacity test's summary as strict as it was, and holds a program's to its shape.
TEST(ProgramSummary, TheSchemaRefusesWhatNeitherShapeAllows) {
    const auto run = RunOnModel(PulseAndCycles(), Cell(0.085));
    const json good = run->document;
    // Takes the document by value and returns the schema's complaints as text; an empty string
    // means that it fits.
    const auto problems = [](json document) { return loadpanel::testing::SchemaProblems("summary", document.dump()); };
    // One change that must make a valid document invalid. The label is printed when the schema
    // lets the change through.
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
    };
    const Case cases[] = {
        {"a capacity test without a current",
         [](json& d) { // its settings say 0 A: only a program's may
             // With the program's four keys gone the document has a capacity test's shape, and the
             // 0 A left in its settings is the only thing wrong. The last check of this test makes
             // the same cut with 1 A and is accepted.
             for (const char* key : {"program", "steps", "cycles", "dcir_mohm"}) {
                 d.erase(key);
             }
         }},
        {"an unknown rejection", [](json& d) { d["steps"][0]["pulse"]["pulses"][0]["rejected"] = "bad"; }},
        {"a step without its cause", [](json& d) { d["steps"][1].erase("end_cause"); }},
        {"a loop as a step", [](json& d) { d["steps"][1]["kind"] = "loop"; }},
        {"steps without a program",
         [](json& d) {
             // The current is made valid for a capacity test, so the refusal can only come from
             // the steps and cycles left without a program.
             d.erase("program");
             d["settings"]["current_a"] = 1.0;
         }},
        {"a field of its own", [](json& d) { d["steps"][1]["extra"] = 1; }},
        {"a cycle 0", [](json& d) { d["cycles"][0]["cycle"] = 0; }},
        {"R finer than its decimals", [](json& d) { d["steps"][0]["pulse"]["median_mohm"] = 85.123; }},
    };
    // Checked before the cases: if the unspoiled document already had a problem, each of them
    // would pass without showing anything.
    EXPECT_EQ(problems(good), "");
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one change cannot hide behind an earlier one.
        json spoiled = good;
        c.spoil(spoiled);
        EXPECT_NE(problems(spoiled), "") << c.what;
    }
    json capacity = good;
    for (const char* key : {"program", "steps", "cycles", "dcir_mohm"}) {
        capacity.erase(key);
    }
    capacity["settings"]["current_a"] = 1.0;
    EXPECT_EQ(problems(capacity), "") << "a capacity test's summary has no program";
}

} // namespace
} // namespace loadpanel::capacity

namespace loadpanel::capacity {
namespace {

// A report written again later (loadctl report, a recovered run) has only the summary file: the program's
// section reads back to what writes the same file again.
TEST(ProgramSummary, TheProgramSectionReadsBackWhole) {
    // The program with pulses, a loop and cycles is used so that each part of the section has
    // something to lose on the way back.
    const auto run = RunOnModel(PulseAndCycles(), Cell(0.085));
    const std::string written = SummaryJson(run->summary);
    std::string error;
    const std::optional<StoredSummary> back = ReadSummaryJson(written, error);
    ASSERT_TRUE(back) << error;
    ASSERT_TRUE(back->program);
    // Two different lists: six steps as they ran, and below them the four steps of the program as
    // it was written.
    EXPECT_EQ(back->program->steps.size(), 6u);
    EXPECT_EQ(back->program->program.steps.size(), 4u); // the loop too
    // Entry 3 is the pulse step of the second pass, so the pulses of a repeated step must survive
    // too.
    ASSERT_TRUE(back->program->steps[3].pulse);
    EXPECT_EQ(back->program->steps[3].pulse->pulses.size(), 3u);
    // Only the program section is swapped for the one read back; the rest is the original. A
    // difference in the text below must then come from that section.
    Summary again = run->summary;
    again.program = back->program;
    EXPECT_EQ(SummaryJson(again), written);

    // A capacity test's has none; a damaged section is refused with the field named.
    Summary capacity = run->summary;
    // Without a program the current must be above 0 A for a capacity test's shape, so both are
    // changed together.
    capacity.program.reset();
    capacity.settings.currentA = 1.0;
    const std::optional<StoredSummary> plain = ReadSummaryJson(SummaryJson(capacity), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->program);
    struct Case {
        const char* pointer;
        json value;
        const char* error;
    };
    // Each row replaces one value and expects the error to name its path. Index 9 lies outside the
    // program's four steps, and "4.1" in quotes is a string, which is not taken for a number.
    const Case cases[] = {
        {"/steps/1/kind", "loop", "steps[1].kind is not a step's kind"},
        {"/steps/1/index", 9, "steps[1].index is not a step's"},
        {"/program/end_cause", "bogus", "program.end_cause is not an end cause"},
        {"/steps/0/pulse/pulses/2/v1_v", "4.1", "steps[0].pulse.pulses[2].v1_v is not a number"},
        {"/cycles", json::object(), "cycles is not a list"},
    };
    for (const Case& c : cases) {
        // Parsed anew for each row, so just one field is wrong at a time.
        json document = json::parse(written);
        document[json::json_pointer(c.pointer)] = c.value;
        // Cleared so that a message left by the row before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(ReadSummaryJson(document.dump(), error)) << c.pointer;
        EXPECT_EQ(error, c.error) << c.pointer;
    }
}

} // namespace
} // namespace loadpanel::capacity

/*
 * Checks at which reading a capacity run ends and for what reason, and which cells may not start
 * one. Readings go into a MeasurementStore first and from there to CapacityRun, which answers each
 * with a reason or none. A table varies rules and readings; separate tests cover an operator's
 * stop, the run's stretch of the store and durations without a start time. The rest checks the
 * words for the reasons and the start refusal, which looks at settings and a voltage without any
 * run.
 */
#include "capacity_run.h"
#include "readings.h"
#include "start_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace loadpanel::capacity {
namespace {

// Negative, so it cannot be mistaken for the index of a reading.
constexpr int kRuns = -1; // the test never ends

// One row of the table: a change to the default rules, the readings to feed, and the end expected
// from them. The index counts from 0, so a trip in the second reading has stopAt 1.
struct RuleCase {
    const char* name;
    std::function<void(StopRules&)> rules;
    std::vector<Step> steps;
    StopReason reason;
    int stopAt; // index of the reading that ends it, or kRuns
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

// For rows that leave the rules as they are, which also pins down what the defaults switch on and
// off.
void Defaults(StopRules&) {}

std::vector<Step> Voltages(std::initializer_list<double> volts) {
    std::vector<Step> steps;
    for (const double v : volts) {
        steps.push_back(AtV(v));
    }
    return steps;
}

std::vector<Step> Currents(std::initializer_list<double> amps) {
    std::vector<Step> steps;
    for (const double a : amps) {
        steps.push_back(Step().A(a));
    }
    return steps;
}

class RulesTable : public ::testing::TestWithParam<RuleCase> {};

// Feeds all the readings, also those after the end, and notes where the run ended. This checks
// both that the end comes at the right reading and that nothing ends the run a second time.
TEST_P(RulesTable, EndsAtTheRightReading) {
    const RuleCase& c = GetParam();
    CapacitySettings settings;
    // The start lies one gap before the first reading, so with default gaps that reading already
    // counts as 0.5 s of duration.
    settings.startMs = kRunStartMs;
    c.rules(settings.rules);
    // Declared before the run, so it is destroyed after it; the run refers to the readings in this
    // store.
    protocol::MeasurementStore store;
    CapacityRun run(settings, store);
    int endedAt = kRuns;
    int index = 0;
    for (const protocol::Measurement& m : MeasurementsOf(c.steps)) {
        // The reading must be in the store before the run sees it, as Feed is given what Append
        // returns.
        const StopReason reason = run.Feed(store.Append(m));
        // Feed names the reason only at the reading that ends the run; later readings give kNone
        // although Reason() keeps the answer.
        if (reason != StopReason::kNone) {
            ASSERT_EQ(endedAt, kRuns) << "a second end at reading " << index;
            EXPECT_EQ(reason, c.reason);
            endedAt = index;
        }
        ++index;
    }
    // Catches both an end that came at the wrong reading and one that never came, as endedAt is
    // still kRuns then.
    EXPECT_EQ(endedAt, c.stopAt);
    EXPECT_EQ(run.Reason(), c.stopAt == kRuns ? StopReason::kNone : c.reason);
    EXPECT_EQ(run.Readings().size(), c.steps.size()) << "readings after the end are kept";
    // For a run that is still going there is no end to point at, so the index is left unchecked.
    if (c.stopAt != kRuns) {
        EXPECT_EQ(run.StopIndex(), static_cast<std::size_t>(c.stopAt));
    }
}

// Three readings in a row at or below 3.00 V; a single one above it starts the count again.
void VoltageRule(StopRules& r) {
    r.voltageAtOrBelowV = 3.0;
    r.voltageReadings = 3;
}

// In the noise row 3.01 and 3.02 V break the count, and 2.99, 2.98, 3.00 at indices 6 to 8
// complete it. A 1.5 s duration ends at index 2, with readings at 0.5, 1.0 and 1.5 s; with the 9 s
// gap they come at 0.5, 9.5 and 10.0 s. The collapse needs five low readings, indices 1 to 5,
// after a current has flowed. The last two rows fix the order when two rules are met at once. Row
// names become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, RulesTable,
    ::testing::Values(
        RuleCase{"steady_discharge_runs_on", Defaults, Voltages({4.0, 3.9, 3.8, 3.7}), StopReason::kNone, kRuns},
        RuleCase{"voltage_noise_near_the_limit_needs_n_in_a_row", VoltageRule,
                 Voltages({3.05, 3.00, 3.01, 2.99, 3.00, 3.02, 2.99, 2.98, 3.00, 2.97}), StopReason::kVoltage, 8},
        RuleCase{"voltage_at_the_limit_counts", VoltageRule, Voltages({3.01, 3.00, 3.00, 3.00}), StopReason::kVoltage,
                 3},
        RuleCase{"voltage_debounce_of_one", [](StopRules& r) { r.voltageAtOrBelowV = 3.0, r.voltageReadings = 1; },
                 Voltages({3.01, 3.00}), StopReason::kVoltage, 1},
        RuleCase{"voltage_rule_is_off_by_default", Defaults, Voltages({2.9, 2.8, 2.7, 2.6}), StopReason::kNone, kRuns},
        RuleCase{"capacity_reaching_the_limit",
                 [](StopRules& r) { r.capacityAh = 2.0; },
                 {Step().Ah(1.998), Step().Ah(1.999), Step().Ah(2.0), Step().Ah(2.001)},
                 StopReason::kCapacity,
                 2},
        RuleCase{"energy_reaching_the_limit",
                 [](StopRules& r) { r.energyWh = 7.4; },
                 {Step().Wh(7.0), Step().Wh(7.399), Step().Wh(7.401)},
                 StopReason::kEnergy,
                 2},
        RuleCase{"duration_counts_from_the_start",
                 [](StopRules& r) { r.durationS = 1.5; },
                 {Step(), Step(), Step(), Step()},
                 StopReason::kDuration,
                 2},
        RuleCase{"duration_counts_a_gap_too",
                 [](StopRules& r) { r.durationS = 10; },
                 {Step(), Step().After(9000), Step()},
                 StopReason::kDuration,
                 2},
        RuleCase{"temperature_reaching_the_default_limit",
                 Defaults,
                 {Step().C(70), Step().C(74), Step().C(75)},
                 StopReason::kTemperature,
                 2},
        RuleCase{"temperature_rule_switched_off",
                 [](StopRules& r) { r.temperatureC.reset(); },
                 {Step().C(80), Step().C(84)},
                 StopReason::kNone,
                 kRuns},
        RuleCase{"uvlo_trip", Defaults, {AtV(3.1), AtV(3.0).Status(1).Off().A(0)}, StopReason::kTripUvlo, 1},
        RuleCase{"opp_trip", Defaults, {Step(), Step().Status(2).Off().A(0)}, StopReason::kTripOpp, 1},
        RuleCase{"otp_trip", Defaults, {Step().C(60), Step().C(60).Status(4).Off().A(0)}, StopReason::kTripOtp, 1},
        RuleCase{"a_trip_already_shown_at_the_first_reading",
                 Defaults,
                 {Step().Status(1).Off().A(0)},
                 StopReason::kTripUvlo,
                 0},
        RuleCase{"a_trip_is_named_even_with_trips_not_a_rule",
                 [](StopRules& r) { r.protectionTrip = false; },
                 {Step(), Step().Status(2).Off().A(0)},
                 StopReason::kTripOpp,
                 1},
        RuleCase{"trip_and_output_rules_both_off",
                 [](StopRules& r) { r.protectionTrip = r.outputFoundOff = false; },
                 {Step(), Step().Status(2).Off().A(0), Step().Status(2).Off().A(0)},
                 StopReason::kNone,
                 kRuns},
        RuleCase{"output_found_off", Defaults, {Step(), Step().Off().A(0)}, StopReason::kOutputOff, 1},
        RuleCase{
            "output_found_off_not_a_rule",
            [](StopRules& r) { r.outputFoundOff = false; },
            {Step(), Step().Off().A(0), Step().Off().A(0), Step().Off().A(0), Step().Off().A(0), Step().Off().A(0)},
            StopReason::kNone,
            kRuns},
        RuleCase{"current_collapse_after_n_readings", Defaults, Currents({1.0, 0.01, 0.0, 0.02, 0.0, 0.0, 0.0}),
                 StopReason::kCurrentCollapse, 5},
        RuleCase{"current_dips_shorter_than_n_readings", Defaults,
                 Currents({1.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 1.0}), StopReason::kNone, kRuns},
        RuleCase{"a_small_current_is_not_a_collapse", Defaults, Currents({0.03, 0.03, 0.03, 0.03, 0.03, 0.03}),
                 StopReason::kNone, kRuns},
        RuleCase{"a_trip_wins_over_a_limit_at_the_same_reading",
                 [](StopRules& r) { r.capacityAh = 1.0; },
                 {Step().Ah(0.9), Step().Ah(1.0).Status(1).Off().A(0)},
                 StopReason::kTripUvlo,
                 1},
        RuleCase{"temperature_wins_over_capacity",
                 [](StopRules& r) { r.capacityAh = 1.0; },
                 {Step().Ah(0.9), Step().Ah(1.0).C(76)},
                 StopReason::kTemperature,
                 1}),
    [](const ::testing::TestParamInfo<RuleCase>& row) { return std::string(row.param.name); });

TEST(CapacityRunTest, AnOperatorStopEndsBetweenReadingsAndTheLastReadingIsKept) {
    CapacitySettings settings;
    // One reading at 3.0 V or below would be enough, so the last reading, at 2.9 V, would end the
    // run had it not been stopped before.
    settings.rules.voltageAtOrBelowV = 3.0;
    settings.rules.voltageReadings = 1;
    protocol::MeasurementStore store;
    CapacityRun run(settings, store);
    const auto readings = MeasurementsOf({AtV(3.5), AtV(3.4), AtV(2.9).Off().A(0)});
    EXPECT_EQ(run.Feed(store.Append(readings[0])), StopReason::kNone);
    EXPECT_EQ(run.Feed(store.Append(readings[1])), StopReason::kNone);
    run.Stop(StopReason::kOperator);
    EXPECT_FALSE(run.Running());
    // Two readings came before the stop, at 0 and 1, so the index points at the one that follows.
    // It can equal the number of readings held at that moment.
    EXPECT_EQ(run.StopIndex(), 2u);
    // The reading taken after the output went off ends nothing more.
    EXPECT_EQ(run.Feed(store.Append(readings[2])), StopReason::kNone);
    // The first reason stays: a lost link reported after the operator's stop does not replace it.
    run.Stop(StopReason::kLinkLost);
    EXPECT_EQ(run.Reason(), StopReason::kOperator);
    EXPECT_EQ(run.Readings().size(), 3u);
}

// A run's readings are the stretch of the module's store from its first reading on: what came before (the
// idle read, the clear's re-read) is not the test's, and nothing is copied while it runs.
TEST(CapacityRunTest, ItsReadingsAreAStretchOfTheStore) {
    CapacitySettings settings;
    settings.rules.voltageAtOrBelowV = 3.0;
    settings.rules.voltageReadings = 1;
    protocol::MeasurementStore store;
    const auto readings =
        MeasurementsOf({AtV(4.1).Off().A(0), AtV(4.1).Off().A(0), AtV(3.5), AtV(2.9), AtV(3.2).Off()});
    // These two go in before the run exists and are never fed to it, so they stand for what the
    // module sent earlier.
    store.Append(readings[0]);
    store.Append(readings[1]);
    CapacityRun run(settings, store);
    EXPECT_EQ(run.Count(), 0u);
    EXPECT_EQ(run.Feed(store.Append(readings[2])), StopReason::kNone);
    // Compares addresses, not values: the run's first reading is the store's own element, not a
    // copy of it.
    EXPECT_EQ(&run.First(), &store[2]);
    EXPECT_EQ(run.Feed(store.Append(readings[3])), StopReason::kVoltage);
    // Counted from the run's first reading, not from the store's: element 3 of the store is
    // reading 1 of the run.
    EXPECT_EQ(run.StopIndex(), 1u);
    EXPECT_EQ(run.Feed(store.Append(readings[4])), StopReason::kNone);
    EXPECT_EQ(run.Count(), 3u);
    EXPECT_EQ(&run.Last(), &store.back());
    // Readings() hands out a vector of its own, so here the contents are compared, shifted by the
    // two earlier elements.
    const std::vector<protocol::Measurement> copied = run.Readings();
    ASSERT_EQ(copied.size(), 3u);
    for (std::size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(copied[i].acceptedMs, store[2 + i].acceptedMs);
        EXPECT_EQ(copied[i].voltage10mV, store[2 + i].voltage10mV);
    }
}

TEST(CapacityRunTest, DurationWithoutAStartTimeCountsFromTheFirstReading) {
    CapacitySettings settings;
    settings.rules.durationS = 1.0;
    protocol::MeasurementStore store;
    CapacityRun run(settings, store);
    const auto readings = MeasurementsOf({Step().After(60'000), Step(), Step()});
    EXPECT_EQ(run.Feed(store.Append(readings[0])), StopReason::kNone);
    EXPECT_EQ(run.Feed(store.Append(readings[1])), StopReason::kNone);
    EXPECT_EQ(run.Feed(store.Append(readings[2])), StopReason::kDuration);
}

TEST(StopReasonTest, EveryReasonHasItsOwnWordAndText) {
    std::vector<std::string> words;
    std::vector<std::string> texts;
    // Walks the enum by number, which relies on kNone being first, kCompleted last and no gaps
    // between. A reason added after kCompleted would not be covered until this bound is moved.
    for (int i = static_cast<int>(StopReason::kNone); i <= static_cast<int>(StopReason::kCompleted); ++i) {
        const auto reason = static_cast<StopReason>(i);
        const std::string word = StopReasonWord(reason);
        // The word must lead back to the same reason, because a stored summary is read by its
        // word.
        EXPECT_EQ(StopReasonOfWord(word.c_str()), reason) << word;
        // Looked up before this reason's own word is added, so any hit is a duplicate. Two reasons
        // with one word could not be told apart when read back.
        EXPECT_EQ(std::count(words.begin(), words.end(), word), 0) << word;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), StopReasonText(reason)), 0) << word;
        words.push_back(word);
        texts.push_back(StopReasonText(reason));
    }
    EXPECT_EQ(StopReasonWord(StopReason::kTripUvlo), std::string("trip_uvlo"));
    // An unknown word gives kNone, not an error, so a caller cannot tell it from the word for
    // kNone by the result alone.
    EXPECT_EQ(StopReasonOfWord("no such reason"), StopReason::kNone);
}

// One cell and the two voltages that could end its test: the cut-off and, if set, the voltage
// rule.
struct StartCase {
    const char* name;
    double cutoffV;
    std::optional<double> voltageRuleV;
    double openCircuitV;
    std::optional<double> refusedAtV; // the cut-off the refusal names; empty: the test may start
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartTable : public ::testing::TestWithParam<StartCase> {};

// A test may start only if the open-circuit voltage is above both ends. The refusal has to carry
// the voltage measured and the end that stood in the way.
TEST_P(StartTable, ACellAtOrBelowItsEndIsRefused) {
    const StartCase& c = GetParam();
    CapacitySettings settings;
    settings.cutoffV = c.cutoffV;
    settings.rules.voltageAtOrBelowV = c.voltageRuleV;
    const std::optional<StartRefusal> refusal = RefuseStart(settings, c.openCircuitV);
    // Both must be present or both absent; past this point a refusal means that the expected
    // voltage can be dereferenced too.
    ASSERT_EQ(refusal.has_value(), c.refusedAtV.has_value());
    if (refusal) {
        EXPECT_DOUBLE_EQ(refusal->openCircuitV, c.openCircuitV);
        EXPECT_DOUBLE_EQ(refusal->cutoffV, *c.refusedAtV);
    }
}

// The higher of the two ends decides. With 2.70 V and a rule at 3.20 V, a cell at 3.10 V is
// refused and 3.20 is named; with 3.00 V and a rule at 2.80 V, a cell at 2.90 V is refused for
// 3.00. Exactly 3.00 V against 3.00 V is refused as well, while 3.01 V may start.
INSTANTIATE_TEST_SUITE_P(Cells, StartTable,
                         ::testing::Values(StartCase{"below", 3.00, std::nullopt, 2.86, 3.00},
                                           StartCase{"at", 3.00, std::nullopt, 3.00, 3.00},
                                           StartCase{"above", 3.00, std::nullopt, 3.01, std::nullopt},
                                           StartCase{"voltage_rule_higher", 2.70, 3.20, 3.10, 3.20},
                                           StartCase{"voltage_rule_lower", 3.00, 2.80, 2.90, 3.00},
                                           StartCase{"above_both", 2.70, 3.20, 4.10, std::nullopt}),
                         [](const ::testing::TestParamInfo<StartCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace loadpanel::capacity

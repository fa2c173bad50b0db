// Grades from capacity, rated capacity and resistance; which conditions count as the stated ones.
#include "grading.h"

#include <gtest/gtest.h>

namespace {

using loadpanel::cells::Bins;
using loadpanel::cells::Conditions;
using loadpanel::cells::GradeOf;
using loadpanel::cells::IrSource;

// An empty optional means the figure is not known or, for irLimit, that no limit is set. letter is
// empty when no grade can be given.
struct GradeCase {
    const char* name;
    double capacityMah;
    std::optional<double> ratedMah;
    std::optional<double> dcir;
    std::optional<double> moduleIr;
    std::optional<double> irLimit;
    const char* letter;
    IrSource source;
};

void PrintTo(const GradeCase& c, std::ostream* os) {
    *os << c.name;
}

class GradeTable : public testing::TestWithParam<GradeCase> {};

TEST_P(GradeTable, GradesAndSaysWhichResistance) {
    const GradeCase& c = GetParam();
    Bins bins;
    // Only the resistance limit comes from the case. The A and B bounds stay at the defaults of
    // Bins, so the table also pins those defaults.
    bins.irLimitMohm = c.irLimit;
    const auto g = GradeOf(c.capacityMah, c.ratedMah, c.dcir, c.moduleIr, bins);
    EXPECT_EQ(g.letter, c.letter);
    EXPECT_EQ(g.irSource, c.source);
    // State of health must be there exactly when a rated capacity is: 2850 of 3000 gives 95, and
    // without a rating there is nothing to divide by.
    if (c.ratedMah) {
        ASSERT_TRUE(g.sohPercent);
        EXPECT_DOUBLE_EQ(*g.sohPercent, c.capacityMah / *c.ratedMah * 100.0);
    } else {
        EXPECT_FALSE(g.sohPercent);
    }
}

// Both bounds are inclusive: 2850 of 3000 is 95 % and an A, 2849 is 94.97 % and a B. Resistance
// can only lower a grade here: 2900 of 3000 is 96.7 %, yet a module reading of 90 over a limit of
// 50 makes it C. A pulse reading of 30 hides that 90, while a pulse reading of 0 counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Bins, GradeTable,
    testing::Values(GradeCase{"A_at_bound", 2850, 3000, {}, {}, {}, "A", IrSource::kNone},
                    GradeCase{"B_just_below_A", 2849, 3000, {}, {}, {}, "B", IrSource::kNone},
                    GradeCase{"B_at_bound", 2400, 3000, {}, {}, {}, "B", IrSource::kNone},
                    GradeCase{"C_below_B", 2399, 3000, {}, {}, {}, "C", IrSource::kNone},
                    GradeCase{"over_rated_is_A", 3100, 3000, {}, {}, {}, "A", IrSource::kNone},
                    GradeCase{"no_rated_no_grade", 2900, {}, {}, 40, {}, "", IrSource::kModuleRegister},
                    GradeCase{"dcir_wins_over_module", 2900, 3000, 30, 90, 50, "A", IrSource::kDcPulse},
                    GradeCase{"module_used_without_dcir", 2900, 3000, {}, 90, 50, "C", IrSource::kModuleRegister},
                    GradeCase{"zero_dcir_is_none", 2900, 3000, 0, 45, 50, "A", IrSource::kModuleRegister},
                    GradeCase{"ir_at_limit_passes", 2900, 3000, 50, {}, 50, "A", IrSource::kDcPulse},
                    GradeCase{"ir_over_limit_is_C", 2900, 3000, 50.5, {}, 50, "C", IrSource::kDcPulse}),
    [](const testing::TestParamInfo<GradeCase>& p) { return std::string(p.param.name); });

// The bounds follow the bins given: 2700 of 3000 is 90 % and 2100 is 70 %, both on the bound, and
// 2099 falls just below it.
TEST(GradeBins, UserBinsMoveTheBounds) {
    Bins bins;
    bins.aMinPercent = 90;
    bins.bMinPercent = 70;
    EXPECT_EQ(GradeOf(2700, 3000, {}, {}, bins).letter, "A");
    EXPECT_EQ(GradeOf(2100, 3000, {}, {}, bins).letter, "B");
    EXPECT_EQ(GradeOf(2099, 3000, {}, {}, bins).letter, "C");
}

struct ConditionCase {
    const char* name;
    std::optional<double> current, cutoff, ambient;
    Conditions stated;
    bool matches;
};

void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConditionTable : public testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTable, SameConditionsOrNot) {
    const ConditionCase& c = GetParam();
    EXPECT_EQ(loadpanel::cells::AtConditions({c.current, c.cutoff, c.ambient}, c.stated), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTable,
                         testing::Values(ConditionCase{"same", 1.0, 3.0, {}, {1.0, 3.0, {}}, true},
                                         ConditionCase{"current_within_1pc", 1.009, 3.0, {}, {1.0, 3.0, {}}, true},
                                         ConditionCase{"current_off_2pc", 1.02, 3.0, {}, {1.0, 3.0, {}}, false},
                                         ConditionCase{"small_current_step", 0.104, 3.0, {}, {0.1, 3.0, {}}, true},
                                         ConditionCase{"cutoff_off", 1.0, 2.8, {}, {1.0, 3.0, {}}, false},
                                         ConditionCase{"any_ambient", 1.0, 3.0, 40, {1.0, 3.0, {}}, true},
                                         ConditionCase{"ambient_close", 1.0, 3.0, 23, {1.0, 3.0, 25}, true},
                                         ConditionCase{"ambient_far", 1.0, 3.0, 35, {1.0, 3.0, 25}, false},
                                         ConditionCase{
                                             "ambient_unknown_when_stated", 1.0, 3.0, {}, {1.0, 3.0, 25}, false},
                                         ConditionCase{"no_current_known", {}, 3.0, {}, {1.0, 3.0, {}}, false}),
                         [](const testing::TestParamInfo<ConditionCase>& p) { return std::string(p.param.name); });

} // namespace

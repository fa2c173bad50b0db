/*
 * Checks how a free-form label becomes part of a file name, how the paths beside a log are built,
 * and which stop rule is reported as furthest along. The label and path checks compare plain input
 * with output. The outlook checks share a fixture: a test adjusts its settings first, then asks
 * for an outlook from a fixed first reading and one later reading.
 */
#include "capacity_files.h"
#include "readings.h"
#include "rule_outlook.h"

#include <gtest/gtest.h>

#include <string>

namespace loadpanel::capacity {
namespace {

struct LabelCase {
    const char* name;
    std::string label;
    std::string fileName;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelForFileNameTest : public ::testing::TestWithParam<LabelCase> {};

// Leading dots go and each separator becomes one underscore, so "../../etc/passwd" gives
// "_.._etc_passwd": the inner dots stay, as they no longer lead the name.
TEST_P(LabelForFileNameTest, IsOnePlainNamePart) {
    EXPECT_EQ(LabelForFileName(GetParam().label), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(Table, LabelForFileNameTest,
                         ::testing::Values(LabelCase{"plain", "18650-3", "18650-3"},
                                           LabelCase{"chinese", "三星 电池#2", "三星_电池#2"},
                                           LabelCase{"separators", "../../etc/passwd", "_.._etc_passwd"},
                                           LabelCase{"leading_dots", "..hidden", "hidden"},
                                           LabelCase{"windows_refusals", "a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
                                           LabelCase{"control_characters", "a\nb\tc\x7f", "a_b_c_"},
                                           LabelCase{"empty", "", ""},
                                           // 14 three-byte characters are 42 bytes: 13 fit in 40.
                                           LabelCase{"long_cut_at_a_character", "电池电池电池电池电池电池电池",
                                                     "电池电池电池电池电池电池电"}),
                         [](const ::testing::TestParamInfo<LabelCase>& row) { return std::string(row.param.name); });

TEST(CapacityFilesTest, SitBesideTheLog) {
    const CapacityFiles files = CapacityFilesFor("/data/runs", "cell_2027-01-15_10时00分00秒");
    EXPECT_EQ(files.settings, "/data/runs/cell_2027-01-15_10时00分00秒.test.json");
    EXPECT_EQ(files.summary, "/data/runs/cell_2027-01-15_10时00分00秒.summary.json");
    EXPECT_EQ(files.html, "/data/runs/cell_2027-01-15_10时00分00秒.report.html");
    EXPECT_EQ(files.pdf, "/data/runs/cell_2027-01-15_10时00分00秒.report.pdf");
    // An empty directory must give a bare file name; a joining slash here would point at the file
    // system's root.
    EXPECT_EQ(CapacityFilesFor("", "x").pdf, "x.report.pdf");
}

class LeadingRuleTest : public ::testing::Test {
protected:
    LeadingRuleTest() {
        settings.cutoffV = 3.0;
        settings.openCircuitV = 4.2;
        settings.startMs = kRunStartMs;
        settings.rules.temperatureC = 75.0;
    }
    // The first reading is fixed at 4.0 V and 25 °C, so temperature progress starts from 25 °C;
    // afterMs matters to the duration rule.
    RuleOutlook At(const Step& latest, int afterMs = 1000) {
        const auto first = MeasurementOfStep(AtV(4.0).C(25), kRunStartMs);
        return LeadingRule(settings, first, MeasurementOfStep(latest, kRunStartMs + afterMs));
    }
    CapacitySettings settings;
};

TEST_F(LeadingRuleTest, TheModuleCutOffLeadsAPlainDischarge) {
    // Temperature is only (30 - 25) / (75 - 25) = 0.1 of its way, behind the voltage's 0.5.
    const RuleOutlook outlook = At(AtV(3.6).C(30));
    EXPECT_EQ(outlook.reason, StopReason::kTripUvlo);
    EXPECT_EQ(outlook.text, "模块截止电压 3.00 V");
    // From the open-circuit 4.2 V towards 3.0 V.
    EXPECT_NEAR(outlook.progress, 0.5, 1e-9);
}

TEST_F(LeadingRuleTest, TheLimitFurthestOnItsWayLeads) {
    settings.rules.capacityAh = 1.0;
    settings.rules.durationS = 3600;
    // Voltage stands at 0.3 / 1.2 = 0.25 and time at 600 / 3600 = 0.17, so capacity leads.
    const RuleOutlook capacity = At(AtV(3.9).Ah(0.8), 600'000);
    EXPECT_EQ(capacity.reason, StopReason::kCapacity);
    EXPECT_EQ(capacity.text, "容量 ≥ 1.000 Ah");
    EXPECT_NEAR(capacity.progress, 0.8, 1e-9);
    const RuleOutlook time = At(AtV(3.9).Ah(0.5), 3'240'000);
    EXPECT_EQ(time.reason, StopReason::kDuration);
    EXPECT_NEAR(time.progress, 0.9, 1e-9);
    // From 25 °C to 75 °C, 70 °C is 45 / 50 = 0.9.
    const RuleOutlook hot = At(AtV(4.1).C(70));
    EXPECT_EQ(hot.reason, StopReason::kTemperature);
    EXPECT_NEAR(hot.progress, 0.9, 1e-9);
}

TEST_F(LeadingRuleTest, NothingToWatchIsNone) {
    // A cut-off of 0 counts as no cut-off, not as a voltage to approach.
    settings.cutoffV = 0;
    settings.rules.temperatureC.reset();
    EXPECT_EQ(At(AtV(3.6)).reason, StopReason::kNone);
}

} // namespace
} // namespace loadpanel::capacity

/*
 * Checks the JSON kept for a capacity test: its settings, which must read back unchanged, and its
 * summary, whose figures are compared with values worked out by hand from a few readings.
 * FullSettings is the common start; tests write it as text, sometimes edit that text, and hand it
 * back to the reader. Summaries go from readings through Summarize to SummaryJson, and some are
 * then read by a Python process, so a second parser judges the text. The last test covers the file
 * layer, which must refuse an existing name or a link.
 */
#include "capacity_settings.h"
#include "new_file.h"
#include "readings.h"
#include "schema_check.h"
#include "summary.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

namespace loadpanel::capacity {
namespace {

// The settings most tests start from. Several rows below search for the exact text these values
// produce, such as "\"current_a\": 1.0", so a change here has to be carried over to them. The
// quotes in the label and the Chinese characters in the log name also put escaping and UTF-8 to
// the test.
CapacitySettings FullSettings() {
    CapacitySettings s;
    s.label = "18650 #3 \"blue\"";
    s.ratedCapacityMah = 2600;
    s.currentA = 1.0;
    s.cutoffV = 3.0;
    s.powerLimitW = 25.0;
    s.baudCode = 1;
    s.openCircuitV = 4.17;
    // Milliseconds since 1970, too large for 32 bits, with odd last digits so that lost precision
    // would show.
    s.startMs = 1'800'000'123'456;
    s.logName = "18650_2027-01-15_10时00分00秒.xlsx";
    s.rules.voltageAtOrBelowV = 3.05;
    s.rules.voltageReadings = 4;
    s.rules.capacityAh = 2.5;
    s.rules.durationS = 36000;
    // Emptied on purpose: a limit that is not set is written as null and has to come back empty,
    // not as a number. energyWh is not touched here and is expected empty as well.
    s.rules.temperatureC.reset();
    s.rules.outputFoundOff = false;
    s.rules.collapseBelowA = 0.05;
    s.rules.collapseReadings = 7;
    return s;
}

// Every field of a JSON file as Python reads it.
std::map<std::string, std::string> PythonFields(const QString& path) {
    QProcess python;
    // The script prints one key=value line per field, with nested names joined by dots, as in
    // "settings.rules.energy_wh".
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(READ_JSON_SCRIPT), path});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::map<std::string, std::string> fields;
    std::istringstream lines(python.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        // Split at the first equals sign, so a value may contain more of them.
        const auto eq = line.find('=');
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Reports an absent key as a failure and returns -1, so the test goes on to its other figures. A
// value that is not a number, such as "null", makes std::stod throw.
double Number(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    EXPECT_NE(it, fields.end()) << key;
    return it == fields.end() ? -1.0 : std::stod(it->second);
}

// The doubles are compared exactly, so the writer must give enough digits for values like 4.17 and
// 3.05 to come back as the same double.
TEST(SettingsJsonTest, ReadsBackWhatItWrote) {
    const CapacitySettings written = FullSettings();
    std::string error;
    const std::optional<CapacitySettings> read = ReadSettingsJson(SettingsJson(written), error);
    // The lines below reach into the optional, so the test has to stop here if reading failed.
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->label, written.label);
    EXPECT_EQ(read->ratedCapacityMah, written.ratedCapacityMah);
    EXPECT_EQ(read->currentA, written.currentA);
    EXPECT_EQ(read->cutoffV, written.cutoffV);
    EXPECT_EQ(read->powerLimitW, written.powerLimitW);
    EXPECT_EQ(read->baudCode, written.baudCode);
    EXPECT_EQ(read->openCircuitV, written.openCircuitV);
    EXPECT_EQ(read->startMs, written.startMs);
    EXPECT_EQ(read->logName, written.logName);
    const StopRules& r = read->rules;
    EXPECT_EQ(r.voltageAtOrBelowV, 3.05);
    EXPECT_EQ(r.voltageReadings, 4);
    EXPECT_EQ(r.capacityAh, 2.5);
    // Limits that are not set must come back empty; a 0 in their place would be a real limit.
    EXPECT_FALSE(r.energyWh);
    EXPECT_EQ(r.durationS, 36000);
    EXPECT_FALSE(r.temperatureC);
    EXPECT_TRUE(r.protectionTrip);
    EXPECT_FALSE(r.outputFoundOff);
    EXPECT_TRUE(r.currentCollapse);
    EXPECT_EQ(r.collapseBelowA, 0.05);
    EXPECT_EQ(r.collapseReadings, 7);
}

// A run on a simulated module keeps its mark through the settings file (a crash's report says it too); files
// written before the mark existed read as a real module.
TEST(SettingsJsonTest, TheSimulatedMarkIsReadBackAndOlderFilesReadAsReal) {
    CapacitySettings simulated = FullSettings();
    simulated.simulatedClock = 20.0;
    std::string error;
    const std::optional<CapacitySettings> read = ReadSettingsJson(SettingsJson(simulated), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->simulatedClock, 20.0);

    // Imitates an older file by cutting out both fields with their indentation, comma and line
    // end, which leaves valid JSON. If the writer's layout changes, the ASSERT in the loop stops
    // the test instead of letting it pass with the fields still there.
    std::string older = SettingsJson(FullSettings());
    for (const char* field : {"  \"simulated\": false,\n", "  \"clock_factor\": null,\n"}) {
        const auto at = older.find(field);
        ASSERT_NE(at, std::string::npos) << field << " in " << older;
        older.erase(at, std::string(field).size());
    }
    const std::optional<CapacitySettings> old = ReadSettingsJson(older, error);
    ASSERT_TRUE(old) << error;
    // An empty clock is what marks a real module; there is no separate flag in the settings.
    EXPECT_FALSE(old->simulatedClock);
}

// One way to spoil a good settings text, and the exact reason the reader must give for it.
struct BadSettingsCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* error;
};

void PrintTo(const BadSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// Changes the first match only. When the text is not found it fails the test, so a row cannot go
// on with undamaged settings unnoticed; the ASSERT leaves only this function, though.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

class BadSettingsTest : public ::testing::TestWithParam<BadSettingsCase> {};

// The row's damage is the one thing wrong with the text, so the reason must match in full and
// point to that field.
TEST_P(BadSettingsTest, IsRefusedWithItsReason) {
    std::string text = SettingsJson(FullSettings());
    GetParam().damage(text);
    std::string error;
    EXPECT_FALSE(ReadSettingsJson(text, error));
    EXPECT_EQ(error, GetParam().error);
}

// Types are strict: "1" is no number, 1 is no flag and true is no limit. Fields inside the rules
// are reported with the prefix "rules.". Setting simulated to true leaves clock_factor at null, so
// the complaint is about the clock and not about the flag that was edited.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingsTest,
    ::testing::Values(
        BadSettingsCase{"truncated", [](std::string& text) { text.resize(text.size() / 2); }, "not JSON"},
        BadSettingsCase{"not_an_object", [](std::string& text) { text = "[1, 2]"; }, "not a test settings file"},
        BadSettingsCase{"another_format",
                        [](std::string& text) { Replace(text, "loadpanel-test-settings", "loadpanel-test-summary"); },
                        "not a test settings file"},
        BadSettingsCase{"another_version", [](std::string& text) { Replace(text, "\"version\": 1", "\"version\": 2"); },
                        "a settings file of another version"},
        BadSettingsCase{"label_missing", [](std::string& text) { Replace(text, "\"label\"", "\"name\""); },
                        "label is missing"},
        BadSettingsCase{"current_as_text",
                        [](std::string& text) { Replace(text, "\"current_a\": 1.0", "\"current_a\": \"1\""); },
                        "current_a is not a number"},
        BadSettingsCase{"baud_code_out_of_range",
                        [](std::string& text) { Replace(text, "\"baud_code\": 1", "\"baud_code\": 9"); },
                        "baud_code is not a module baud code"},
        BadSettingsCase{"readings_zero",
                        [](std::string& text) { Replace(text, "\"voltage_readings\": 4", "\"voltage_readings\": 0"); },
                        "rules.voltage_readings is not a count of readings"},
        BadSettingsCase{"limit_as_flag",
                        [](std::string& text) { Replace(text, "\"capacity_ah\": 2.5", "\"capacity_ah\": true"); },
                        "rules.capacity_ah is neither a number nor null"},
        BadSettingsCase{"simulated_without_its_clock",
                        [](std::string& text) { Replace(text, "\"simulated\": false", "\"simulated\": true"); },
                        "clock_factor is not a positive number"},
        BadSettingsCase{"simulated_as_text",
                        [](std::string& text) { Replace(text, "\"simulated\": false", "\"simulated\": \"no\""); },
                        "simulated is not true or false"},
        BadSettingsCase{"flag_as_number",
                        [](std::string& text) { Replace(text, "\"protection_trip\": true", "\"protection_trip\": 1"); },
                        "rules.protection_trip is not true or false"}),
    [](const ::testing::TestParamInfo<BadSettingsCase>& row) { return std::string(row.param.name); });

// Follows four made-up readings all the way to the file and back through Python. The last one has
// the output off and 0 A: it counts as a reading, but its 3.50 V must not enter the mean or become
// the end voltage.
TEST(SummaryJsonTest, PythonReadsTheFigures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CapacitySettings settings = FullSettings();
    settings.startMs = kRunStartMs;
    // The 4000 ms before the second reading is the one gap that the summary has to report.
    const auto readings = MeasurementsOf({
        AtV(4.00).Ah(0.000).Wh(0.000).C(25).Mohm(80),
        AtV(3.60).Ah(1.300).Wh(4.810).C(33).Mohm(86).After(4000),
        AtV(3.00).Ah(2.600).Wh(9.360).C(31).Mohm(92),
        AtV(3.50).A(0).Ah(2.600).Wh(9.360).C(30).Status(1).Off(),
    });
    const Summary summary = Summarize(settings, readings, StopReason::kTripUvlo);
    const std::string path = dir.filePath(QStringLiteral("run.summary.json")).toStdString();
    // WriteNewFile returns the reason for a failure, so an empty string is success.
    ASSERT_EQ(WriteNewFile(path, SummaryJson(summary)), "");

    const auto fields = PythonFields(QString::fromStdString(path));
    EXPECT_EQ(fields.at("format"), "loadpanel-test-summary");
    EXPECT_EQ(fields.at("label"), settings.label);
    EXPECT_EQ(fields.at("stop_reason"), "trip_uvlo");
    EXPECT_EQ(fields.at("stop_reason_text"), StopReasonText(StopReason::kTripUvlo));
    EXPECT_DOUBLE_EQ(Number(fields, "capacity_ah"), 2.6);
    EXPECT_DOUBLE_EQ(Number(fields, "energy_wh"), 9.36);
    // 2.6 Ah are 2600 mAh, and 2600 / 2600 gives 100 percent.
    EXPECT_DOUBLE_EQ(Number(fields, "rated_percent"), 100.0);
    EXPECT_DOUBLE_EQ(Number(fields, "open_circuit_v"), 4.17);
    EXPECT_DOUBLE_EQ(Number(fields, "mean_voltage_v"), 3.533); // (4.0 + 3.6 + 3.0) / 3, a decimal past the 10 mV
    // The reading of 3.60 V was taken at 1.300 Ah, half of the 2.600 Ah delivered.
    EXPECT_DOUBLE_EQ(Number(fields, "midpoint_voltage_v"), 3.6);
    EXPECT_DOUBLE_EQ(Number(fields, "end_voltage_v"), 3.0);
    EXPECT_DOUBLE_EQ(Number(fields, "resistance_start_mohm"), 80);
    EXPECT_DOUBLE_EQ(Number(fields, "resistance_end_mohm"), 92);
    // (80 + 86 + 92) / 3 = 86.
    EXPECT_DOUBLE_EQ(Number(fields, "resistance_mean_mohm"), 86);
    EXPECT_DOUBLE_EQ(Number(fields, "max_temperature_c"), 33);
    EXPECT_DOUBLE_EQ(Number(fields, "duration_s"), 5.5);
    // Whole numbers are compared as text, so "4.0" would fail here.
    EXPECT_EQ(fields.at("readings"), "4");
    EXPECT_EQ(fields.at("gaps"), "1");
    EXPECT_DOUBLE_EQ(Number(fields, "gap_s"), 4.0);
    EXPECT_EQ(fields.at("start_ms"), std::to_string(kRunStartMs));
    EXPECT_EQ(fields.at("settings.rules.energy_wh"), "null");
    EXPECT_EQ(fields.at("settings.rules.protection_trip"), "true");
    EXPECT_EQ(fields.at("settings.log"), settings.logName);
    EXPECT_EQ(fields.at("simulated"), "false");
    EXPECT_EQ(fields.at("clock_factor"), "null");
    // ISO 8601 with the offset, which Python parses back to the same instant.
    QProcess python;
    // Python turns the time back into whole seconds since 1970. int() cuts off the milliseconds
    // just as endMs / 1000 does, so the two can be compared as text.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import datetime,sys; print(int(datetime.datetime.fromisoformat(sys.argv[1])"
                                 ".timestamp()))"),
                  QString::fromStdString(fields.at("end_time"))});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(), std::to_string(summary.endMs / 1000));
}

// Looks at the JSON text itself, because a parser would hide how many digits were written. The
// readings are chosen so that the means need dividing and could pick up stray digits.
TEST(SummaryJsonTest, HoldsToItsSchemaWithFiguresAtTheirResolution) {
    CapacitySettings settings = FullSettings();
    settings.startMs = kRunStartMs;
    // A tiny excess far below what the module can resolve; the file has to say 4.17.
    settings.openCircuitV = 4.1700000000000004;
    const auto readings = MeasurementsOf({
        AtV(4.11).Ah(0.000).Wh(0.000).C(25).Mohm(81),
        AtV(4.07).Ah(0.333).Wh(1.357).C(27).Mohm(84),
        AtV(4.06).Ah(0.667).Wh(2.709).C(28).Mohm(84),
        AtV(3.50).A(0).Ah(0.667).Wh(2.709).C(28).Status(1).Off(),
    });
    const Summary summary = Summarize(settings, readings, StopReason::kTripUvlo);
    // Figures without a value would make the searches below fail for another reason, so their
    // presence is settled first.
    ASSERT_TRUE(summary.meanVoltageV && summary.resistanceMeanMohm && summary.ratedPercent);
    const std::string json = SummaryJson(summary);
    // SchemaProblems returns what it finds wrong as text, and an empty result means that the JSON
    // fits the schema.
    EXPECT_EQ(loadpanel::testing::SchemaProblems("summary", json), "") << json;
    EXPECT_NE(json.find("\"mean_voltage_v\": 4.08,"), std::string::npos) << json;       // 4.08 (12.24 / 3)
    EXPECT_NE(json.find("\"resistance_mean_mohm\": 83.0,"), std::string::npos) << json; // 249 / 3
    // 667 / 2600 is 25.6538 percent, written with two decimals.
    EXPECT_NE(json.find("\"rated_percent\": 25.65,"), std::string::npos) << json;       // 667 / 2600
    EXPECT_NE(json.find("\"open_circuit_v\": 4.17,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"schema\": 2,"), std::string::npos) << json;
    // Chinese as written, when asked for; the operator's language (here no translator: the same) otherwise.
    EXPECT_NE(SummaryJson(summary, SummaryTexts::kChinese).find("\"stop_reason_text\": \"模块欠压保护 (UVLO)\""),
              std::string::npos);
}

// Covers the two markings the reader accepts, "schema": 2 and the older "version": 1, and one that
// it must refuse.
TEST(SummaryJsonTest, ReadsBackItsOwnAndTheFirstVersionsFiles) {
    CapacitySettings settings = FullSettings();
    settings.startMs = kRunStartMs;
    const auto readings = MeasurementsOf({
        AtV(4.00).Ah(0.000).Wh(0.000).C(25).Mohm(80),
        AtV(3.00).Ah(2.600).Wh(9.360).C(31).Mohm(92).After(4000),
    });
    Summary written = Summarize(settings, readings, StopReason::kVoltage);
    // Set to true by hand, so that reading it back as true shows that the field was carried
    // through the file.
    written.reportMissing = true;
    std::string error;
    const std::optional<StoredSummary> back = ReadSummaryJson(SummaryJson(written), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->reason, StopReason::kVoltage);
    EXPECT_EQ(back->logName, settings.logName);
    EXPECT_TRUE(back->reportMissing);

    // A file as the first version wrote it: "version": 1, unrounded means, the text in Chinese.
    std::string first = SummaryJson(written);
    // Checked here although Replace checks too: a failure inside Replace would not stop this test.
    // The mean is (4.00 + 3.00) / 2 = 3.5.
    ASSERT_NE(first.find("\"schema\": 2,"), std::string::npos) << first;
    ASSERT_NE(first.find("\"mean_voltage_v\": 3.5,"), std::string::npos) << first;
    Replace(first, "\"schema\": 2,", "\"version\": 1,");
    Replace(first, "\"mean_voltage_v\": 3.5,", "\"mean_voltage_v\": 3.4797872340425534,");
    const std::optional<StoredSummary> old = ReadSummaryJson(first, error);
    ASSERT_TRUE(old) << error;
    EXPECT_EQ(old->reason, StopReason::kVoltage);
    EXPECT_EQ(old->logName, settings.logName);

    std::string other = SummaryJson(written);
    // An unknown number is refused outright and not read as far as possible.
    Replace(other, "\"schema\": 2,", "\"schema\": 3,");
    EXPECT_FALSE(ReadSummaryJson(other, error));
    EXPECT_EQ(error, "a summary of another version");
    std::string both = SummaryJson(written);
    // The version of 7 would be refused by itself, so acceptance shows that it is ignored once
    // schema is present.
    Replace(both, "\"schema\": 2,", "\"schema\": 2, \"version\": 7,");
    EXPECT_TRUE(ReadSummaryJson(both, error)) << "schema decides where it is given: " << error;
}

// The mark must appear twice, at the top of the summary and in the settings copied into it, so
// that a reader of either part can tell the run from one on a real module.
TEST(SummaryJsonTest, ARunOnASimulatedModuleSaysSoWithItsClock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CapacitySettings settings = FullSettings();
    settings.simulatedClock = 20.0;
    const Summary summary =
        Summarize(settings, MeasurementsOf({AtV(4.0), AtV(3.0).Ah(1.0).After(1000)}), StopReason::kTripUvlo);
    const std::string path = dir.filePath(QStringLiteral("sim.summary.json")).toStdString();
    ASSERT_EQ(WriteNewFile(path, SummaryJson(summary)), "");
    const auto fields = PythonFields(QString::fromStdString(path));
    EXPECT_EQ(fields.at("simulated"), "true");
    EXPECT_DOUBLE_EQ(Number(fields, "clock_factor"), 20.0);
    EXPECT_EQ(fields.at("settings.simulated"), "true");
}

// 0xFF and 0xFE cannot occur in UTF-8. Each is replaced by U+FFFD, the bytes EF BF BD, so two bad
// bytes give two marks and the rest of the label stays. The summary is otherwise empty, so writing
// must also cope with a run without readings.
TEST(SummaryJsonTest, ADamagedLabelIsWrittenAsValidUtf8) {
    Summary summary;
    summary.settings.label = "cell \xFF\xFE";
    const std::string json = SummaryJson(summary);
    EXPECT_NE(json.find("\"label\": \"cell \xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << json;
}

TEST(NewFileTest, NeverOverwritesAFileOrFollowsALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("settings.json")).toStdString();
    ASSERT_EQ(WriteNewFile(path, "first"), "");
    // Any text means refusal; its wording is left open because it may come from the system.
    EXPECT_NE(WriteNewFile(path, "second"), "");
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadSmallFile(path, text, error)) << error;
    // The failed second write must not have emptied or changed the file either.
    EXPECT_EQ(text, "first");

    const std::string link = dir.filePath(QStringLiteral("link.json")).toStdString();
    // The link points to a good, readable file, so both refusals below are due to the link itself.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_NE(WriteNewFile(link, "through the link"), "");
    EXPECT_FALSE(ReadSmallFile(link, text, error));
    // A folder is refused with its own reason; error is reused, so the check after this one sees
    // the text of this call.
    EXPECT_FALSE(ReadSmallFile(dir.path().toStdString(), text, error));
    EXPECT_EQ(error, "not a small regular file");
}

} // namespace
} // namespace loadpanel::capacity

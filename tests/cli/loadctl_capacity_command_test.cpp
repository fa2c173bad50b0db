// loadctl test against a fast simulated discharge: how each way a test ends sets the exit status, and the files
// each test leaves.
#include "loadctl_run.h"
#include "registers.h"
#include "schema_check.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>

using loadpanel::protocol::RegCapacityHigh;
using loadpanel::protocol::RegCapacityLow;
using loadpanel::protocol::RegOutput;

namespace {

using namespace std::chrono_literals;

// The files of one test in `folder` whose names start with `prefix`, by their suffix.
std::map<std::string, std::string> CapacityFilesIn(const TempFolder& folder, const std::string& prefix) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        for (const char* suffix :
             {".xlsx", ".data.csv", ".test.json", ".summary.json", ".report.html", ".report.pdf"}) {
            const std::string s = suffix;
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0 &&
                (s != ".xlsx" || name.find(".data") == std::string::npos)) {
                files[s] = entry.path().string();
            }
        }
    }
    return files;
}

// Python reads the summary back, which must hold to its schema, and prints "reason capacity_ah readings" and the
// reason's text.
std::string SummaryFigures(const std::string& summaryPath, const TempFolder& folder) {
    std::ifstream file(summaryPath);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(loadpanel::testing::SchemaProblems("summary", text), "") << summaryPath;
    const ProgramResult result =
        Python("import json, sys\n"
               "d = json.load(open(open(sys.argv[1]).read()))\n"
               "assert d['format'] == 'loadpanel-test-summary'\n"
               "print(d['stop_reason'], '%.3f' % d['capacity_ah'], d['readings'], d['stop_reason_text'])\n",
               summaryPath, folder);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return result.output;
}

// The Chinese characters and punctuation in `text`, which should have none.
std::string ChineseIn(const std::string& text) {
    static const QRegularExpression chinese(
        QStringLiteral("[\\x{3400}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
    std::string found;
    for (const QRegularExpressionMatch& m : chinese.globalMatch(QString::fromStdString(text))) {
        found += m.captured().toStdString();
    }
    return found;
}

// Reads lines until one holds `text`; false when none did within the timeout.
bool WaitForLine(ChildProcess& program, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.ReadLine(timeout).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class CapacityTest : public testing::Test {
protected:
    explicit CapacityTest(double capacityAh = 0.2, std::vector<std::uint8_t> moreSlaves = {})
        : server_(Options(capacityAh, std::move(moreSlaves))) {}

    static loadpanel::sim::SimOptions Options(double capacityAh, std::vector<std::uint8_t> moreSlaves) {
        loadpanel::sim::SimOptions options;
        options.speed = 200;
        options.capacityAh = capacityAh;
        options.moreSlaves = std::move(moreSlaves);
        return options;
    }

    // Through a link that goes with the simulator: a lost link must stay lost, never reopen a pty number the
    // system has since given to another test's simulator.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(&error, folder_.File("ttyLOAD"))) << error;
    }

    std::vector<std::string> Test(std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments = {LOADCTL_PROGRAM, "test", "--port",   server_.LinkPath(),
                                              "--label",       "cell", "--folder", folder_.Path().string(),
                                              "--interval",    "0.05", "--cutoff", "3.0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    std::uint32_t ModuleCapacityMah(std::uint8_t address = 1) const {
        const auto registers = server_.RegistersAt(address);
        return static_cast<std::uint32_t>(registers[RegCapacityHigh]) << 16 | registers[RegCapacityLow];
    }

    TempFolder folder_;
    loadpanel::sim::SimServer server_;
};

TEST_F(CapacityTest, TheModulesCutOffEndsItWithStatusZeroAndEveryFile) {
    const ProgramResult result = RunProgram(Test({"--rated", "200"}), 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(server_.Registers()[RegOutput], 0) << "the output stays on";
    EXPECT_NE(result.output.find("module 1: trip_uvlo after"), std::string::npos) << result.output;

    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.size(), 6u) << result.output;
    const std::string figures = SummaryFigures(files.at(".summary.json"), folder_);
    char expected[32];
    std::snprintf(expected, sizeof expected, "trip_uvlo %.3f ", ModuleCapacityMah() / 1000.0);
    EXPECT_EQ(figures.rfind(expected, 0), 0u) << figures << " against the module's " << ModuleCapacityMah();
    EXPECT_NE(figures.find(" Module under-voltage protection (UVLO)\n"), std::string::npos) << "English by default";
    EXPECT_GT(ModuleCapacityMah(), 190u); // the cell's 0.2 Ah, less what is left below 3 V

    const ProgramResult pdf = RunProgram({"/usr/bin/pdftotext", files.at(".report.pdf"), "-"});
    ASSERT_EQ(pdf.exitStatus, 0) << pdf.output;
    std::snprintf(expected, sizeof expected, "%.3f Ah", ModuleCapacityMah() / 1000.0);
    EXPECT_NE(pdf.output.find(expected), std::string::npos) << pdf.output;
    EXPECT_NE(pdf.output.find("Capacity test report"), std::string::npos) << pdf.output; // English by default
    EXPECT_NE(pdf.output.find("(UVLO)"), std::string::npos) << pdf.output;
    EXPECT_NE(pdf.output.find("cell"), std::string::npos) << pdf.output;
    std::ifstream html(files.at(".report.html"));
    const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find(expected), std::string::npos);
    EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
    std::ifstream data(files.at(".data.csv"));
    const std::string rows((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    EXPECT_NE(rows.find(",test_start\n"), std::string::npos);
    EXPECT_NE(rows.find(",0,test_stop\n"), std::string::npos) << "the last reading, output off";
}

// A test that ran but whose end went wrong is no success: here loadctl without its report helper beside it.
TEST_F(CapacityTest, AReportNotWrittenIsStatusFive) {
    const std::string alone = folder_.File("loadctl");
    std::filesystem::copy_file(LOADCTL_PROGRAM, alone);
    std::vector<std::string> arguments = Test();
    arguments.front() = alone;
    const ProgramResult result = RunProgram(arguments, 60s);
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("module 1: trip_uvlo after"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("loadctl-report did not start"), std::string::npos) << result.output;
}

class WarmCell : public CapacityTest {
protected:
    WarmCell() : CapacityTest(2.6) {}
};

TEST_F(WarmCell, TheTemperatureRuleIsStatusFour) {
    const ProgramResult result = RunProgram(Test({"--stop-temperature", "28"}), 60s);
    ASSERT_EQ(result.exitStatus, 4) << result.output;
    EXPECT_EQ(server_.Registers()[RegOutput], 0);
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.count(".summary.json"), 1u) << result.output;
    EXPECT_EQ(SummaryFigures(files.at(".summary.json"), folder_).rfind("temperature ", 0), 0u);
}

TEST_F(WarmCell, CtrlCStopsCleanlyWithStatus130) {
    ChildProcess test(Test());
    ASSERT_TRUE(WaitForLine(test, "module 1 ", 10s)); // the first progress line
    test.Signal(SIGINT);
    EXPECT_EQ(test.Wait(30s), 130);
    EXPECT_EQ(server_.Registers()[RegOutput], 0) << "the output stays on";
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(SummaryFigures(files.at(".summary.json"), folder_).rfind("operator ", 0), 0u);
}

TEST_F(WarmCell, ALinkLostPastTheReconnectTimeIsStatusOne) {
    ChildProcess test(Test({"--reconnect-time", "3"}));
    ASSERT_TRUE(WaitForLine(test, "module 1 ", 10s));
    server_.Stop();
    EXPECT_EQ(test.Wait(30s), 1);
    const std::string said = test.ReadAll(1s);
    EXPECT_NE(said.find("link lost"), std::string::npos) << said;
    EXPECT_NE(said.find("link_lost"), std::string::npos) << said;
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.count(".summary.json"), 1u) << said;
    EXPECT_EQ(files.count(".data.csv"), 1u);
    EXPECT_EQ(SummaryFigures(files.at(".summary.json"), folder_).rfind("link_lost ", 0), 0u);
}

class TwoCells : public CapacityTest {
protected:
    TwoCells() : CapacityTest(0.2, {2}) {}
};

TEST_F(TwoCells, EachAddressRunsItsOwnTestWithItsOwnFiles) {
    const ProgramResult result = RunProgram(Test({"--address", "1,2", "--lang", "zh"}), 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (std::uint8_t address : {std::uint8_t{1}, std::uint8_t{2}}) {
        const std::string a = std::to_string(address);
        EXPECT_EQ(server_.RegistersAt(address)[RegOutput], 0) << a;
        EXPECT_NE(result.output.find("module " + a + ": trip_uvlo"), std::string::npos) << result.output;
        const auto files = CapacityFilesIn(folder_, "cell_a" + a + "_");
        ASSERT_EQ(files.size(), 6u) << a << result.output;
        char expected[32];
        std::snprintf(expected, sizeof expected, "trip_uvlo %.3f ", ModuleCapacityMah(address) / 1000.0);
        const std::string figures = SummaryFigures(files.at(".summary.json"), folder_);
        EXPECT_EQ(figures.rfind(expected, 0), 0u) << a;
        EXPECT_NE(figures.find(" 模块欠压保护 (UVLO)\n"), std::string::npos) << "--lang zh: " << figures;
        std::ifstream html(files.at(".report.html"));
        const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
        EXPECT_NE(page.find("容量测试报告 — cell_a" + a), std::string::npos) << "--lang zh";
    }
}

// loadctl speaks English whatever language the report is written in, the texts of the test it runs included.
class OutputLanguage : public CapacityTest, public testing::WithParamInterface<const char*> {};

TEST_P(OutputLanguage, AModuleThatNeverAnswersIsToldInEnglish) {
    const ProgramResult result =
        RunProgram(Test({"--address", "7", "--timeout", "100", "--retries", "0", "--lang", GetParam()}), 30s);
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("loadctl: module 7: The test did not start: "), std::string::npos) << result.output;
    EXPECT_EQ(ChineseIn(result.output), "") << result.output;
}

TEST_P(OutputLanguage, TheReportHelperTellsItsProblemInEnglish) {
    // On the platform loadctl runs it on.
    const ProgramResult result =
        RunProgram({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", LOADCTL_REPORT_PROGRAM, "--lang", GetParam(),
                    "--reason", "operator", folder_.File("gone.test.json")});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("No such file or directory"), std::string::npos) << result.output;
    EXPECT_EQ(ChineseIn(result.output), "") << result.output;
}

INSTANTIATE_TEST_SUITE_P(ReportIn, OutputLanguage, testing::Values("en", "zh"),
                         [](const testing::TestParamInfo<const char*>& language) {
                             return std::string(language.param);
                         });

} // namespace

// loadctl test against a fast simulated discharge: how each way a test ends sets the exit status, and the files
// each test leaves.
#include "loadctl_run.h"
#include "log_format.h"
#include "registers.h"
#include "schema_check.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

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
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.find("image/png"), std::string::npos);
    std::ifstream data(files.at(".data.csv"));
    const std::string rows((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    EXPECT_NE(rows.find(",test_start\n"), std::string::npos);
    EXPECT_NE(rows.find(",0,test_stop\n"), std::string::npos) << "the last reading, output off";
}

// The program's settings file, as the window and loadctl read it in this test's own config folder.
void WriteSettings(const std::string& text) {
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "loadpanel" / "loadpanel.conf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A finished test goes into the cell library by itself, against its label: the default library, or the one the
// settings name; with storing off, into none; and a library that cannot be written is a warning, never the
// test's failure, and its files stand.
TEST_F(CapacityTest, AFinishedTestIsStoredInTheCellLibraryAndALibraryErrorIsAWarning) {
    const std::string library = folder_.File("lab.sqlite");
    const std::string broken = folder_.File("broken.sqlite");
    std::ofstream(broken) << "not a database, and never changed by a store\n";
    const std::string defaultLibrary = std::string(std::getenv("XDG_DATA_HOME")) + "/loadpanel/cells.sqlite";
    struct Case {
        const char* settings;
        std::string library; // where the result must be, or "" for nowhere
        bool warned;
    };
    const Case cases[] = {
        {"", defaultLibrary, false},
        {"[cells]\nlibrary=LAB\n", library, false},
        {"[cells]\nstore_results=false\nlibrary=LAB\n", "", false},
        {"[cells]\nlibrary=BROKEN\n", "", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::string settings = c.settings;
        for (const auto& [key, value] : {std::pair{std::string("LAB"), library}, {"BROKEN", broken}}) {
            if (const auto at = settings.find(key); at != std::string::npos) {
                settings.replace(at, key.size(), value);
            }
        }
        WriteSettings(settings);
        std::filesystem::remove(library);
        std::filesystem::remove(defaultLibrary);
        const std::string label = "cell" + std::to_string(++run);
        std::vector<std::string> arguments = Test({"--rated", "200"});
        arguments[5] = label; // --label
        const ProgramResult result = RunProgram(arguments, 60s);
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        const auto files = CapacityFilesIn(folder_, label + "_");
        EXPECT_EQ(files.size(), 6u) << result.output;
        EXPECT_EQ(result.output.find("warning: ") != std::string::npos, c.warned) << result.output;
        if (c.warned) {
            EXPECT_NE(result.output.find("file is not a database"), std::string::npos) << result.output;
            std::ifstream kept(broken);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
                      "not a database, and never changed by a store\n");
        }
        for (const std::string& where : {library, defaultLibrary}) {
            if (where != c.library) {
                EXPECT_FALSE(std::filesystem::exists(where)) << where << " made";
                continue;
            }
            const ProgramResult shown = Loadctl({"cells", "show", label, "--json", "--library", where});
            ASSERT_EQ(shown.exitStatus, 0) << shown.output;
            EXPECT_NE(shown.output.find("\"interrupted\": false"), std::string::npos) << shown.output;
            EXPECT_NE(shown.output.find(files.at(".data.csv")), std::string::npos) << shown.output;
            EXPECT_NE(shown.output.find("\"module_address\": 1"), std::string::npos) << shown.output;
        }
    }
}

// A cell already at or below its cut-off would end at once with nothing measured: refused, nothing written.
TEST_F(CapacityTest, ACellBelowItsCutOffIsRefusedWithStatusTwo) {
    std::vector<std::string> arguments = Test();
    arguments.back() = "4.5"; // --cutoff, above the full cell's open-circuit voltage
    const ProgramResult result = RunProgram(arguments, 60s);
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex("module 1: .*open-circuit voltage [0-9]\\.[0-9]{2} V.*"
                                                            "cut-off 4\\.50 V")))
        << result.output;
    EXPECT_TRUE(CapacityFilesIn(folder_, "cell_").empty()) << result.output;
    EXPECT_EQ(server_.Registers()[RegOutput], 0) << "the output went on";
}

// A test that ran but whose end went wrong is no success: here loadctl without its report helper beside it.
TEST_F(CapacityTest, AReportNotWrittenIsStatusFive) {
    // loadctl and the program it hands a test to, without the report helper beside them.
    const std::string alone = folder_.File("loadctl");
    std::filesystem::copy_file(LOADCTL_PROGRAM, alone);
    std::filesystem::copy_file(LOADCTL_FULL_PROGRAM, folder_.File("loadctl-full"));
    std::vector<std::string> arguments = Test();
    arguments.front() = alone;
    const ProgramResult result = RunProgram(arguments, 60s);
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("module 1: trip_uvlo after"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("loadctl-report did not start"), std::string::npos) << result.output;
}

// A test's name already taken (here by a workbook for each second the test may start in) becomes NAME_2, and that is
// said even with --quiet.
TEST_F(CapacityTest, ATakenNameIsAlwaysSaid) {
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 30; ++t) {
        std::ofstream(folder_.File("cell_" + loadpanel::log::FormatLogFileName(t) + ".xlsx")) << "taken";
    }
    const ProgramResult result = RunProgram(Test({"--quiet"}), 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string lead = "module 1: the name ";
    const std::size_t said = result.output.find(lead + "cell_");
    ASSERT_NE(said, std::string::npos) << result.output;
    const std::size_t nameAt = said + lead.size();
    const std::string name = result.output.substr(nameAt, result.output.find(' ', nameAt) - nameAt);
    EXPECT_NE(result.output.find(" is taken; writing " + folder_.File(name + "_2.xlsx") + " and " +
                                 folder_.File(name + "_2.data.csv") + " instead"),
              std::string::npos)
        << result.output;
    // Every file of the test goes by the name the workbook took, so the report finds its data.
    const auto files = CapacityFilesIn(folder_, name + "_2.");
    EXPECT_EQ(files.size(), 6u) << result.output;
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

// Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped ssh) stop the test cleanly: the output off, every file
// written, and 128 + the signal's number.
class StopSignal : public WarmCell, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StopSignal, StopsCleanlyWithItsStatus) {
    ChildProcess test(Test());
    ASSERT_TRUE(WaitForLine(test, "module 1 ", 10s)); // the first progress line
    ASSERT_EQ(server_.Registers()[RegOutput], 1);
    test.Signal(GetParam().first);
    EXPECT_EQ(test.Wait(30s), GetParam().second);
    EXPECT_EQ(server_.Registers()[RegOutput], 0) << "the output stays on";
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(SummaryFigures(files.at(".summary.json"), folder_).rfind("operator ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& row) {
                             return "status_" + std::to_string(row.param.second);
                         });

// `loadctl test | head -1`: the reader goes after the first progress line, and the test still runs to its own
// end (here its time limit, past the next plain line at 10 s), the output off and every file written.
TEST_F(WarmCell, AClosedOutputLeavesTheTestToRunToItsEnd) {
    std::vector<std::string> arguments = Test({"--stop-time", "12"});
    arguments.insert(arguments.begin(),
                     {"/bin/bash", "-c", "\"$0\" \"$@\" | head -1 > /dev/null; exit ${PIPESTATUS[0]}"});
    const ProgramResult result = RunProgram(arguments, 60s);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(server_.Registers()[RegOutput], 0) << "the output stays on";
    EXPECT_NE(result.output.find("standard output is closed"), std::string::npos) << result.output;
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.size(), 6u) << result.output;
    EXPECT_EQ(SummaryFigures(files.at(".summary.json"), folder_).rfind("duration ", 0), 0u);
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

// Whether `parent` has a child running `name` now.
bool HasChild(pid_t parent, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.substr(open + 1, close - open - 1) != name) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            return true;
        }
    }
    return false;
}

// The terminal's Ctrl-C goes to the whole foreground job. While the report is being drawn it must reach loadctl
// alone: the report is finished, every file written, and loadctl ends with 130.
TEST_F(CapacityTest, CtrlCWhileTheReportIsDrawnReachesLoadctlOnly) {
    ChildProcess test(Test(), true);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!HasChild(test.Pid(), "loadctl-report") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(HasChild(test.Pid(), "loadctl-report")) << test.ReadAll(1s);
    test.SignalGroup(SIGINT);
    EXPECT_EQ(test.Wait(30s), 130);
    const std::string said = test.ReadAll(1s);
    const auto files = CapacityFilesIn(folder_, "cell_");
    ASSERT_EQ(files.size(), 6u) << said;
    std::ifstream summary(files.at(".summary.json"));
    const std::string text((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"report_missing\": false"), std::string::npos) << text;
    EXPECT_NE(said.find(files.at(".report.pdf")), std::string::npos) << said;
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

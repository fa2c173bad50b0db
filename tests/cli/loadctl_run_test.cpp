// loadctl run against the simulated module at 20 times real speed, each step measured against the model's own
// numbers: what the data file's readings say, and the charge the model's cell gave.
#include "loadctl_run.h"
#include "registers.h"
#include "schema_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

using loadpanel::protocol::RegOutput;
using loadpanel::protocol::RegSetPower;

namespace {

using namespace std::chrono_literals;

// The simulator's clock runs this many times faster than the wall clock, and both time scales
// occur below. Times in the programs (time_s, hold_s) and elapsed times in the data file are real
// seconds, while relaxationS and the charge drawn follow the model's clock. At 3.2 A, 0.12 Ah
// takes 135 s of model time, which is 6.75 s of real time.
constexpr double kSpeed = 20.0;

// The five columns of the data file that the tests use. DataRows fills the members by position, so
// their order here must match its braced list.
struct Row {
    double elapsedS = 0;
    double currentA = 0;
    double voltageV = 0;
    bool output = false;
    std::string event;
};

// A file that can't be opened gives an empty string, so the failure shows up in the caller's
// checks and not here.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Splits at each comma and knows no quoting. A row with the wrong number of fields is reported as
// a failure and left out, and reading goes on with the next one; a numeric field that holds no
// number makes std::stod throw.
std::vector<Row> DataRows(const std::string& path) {
    std::vector<Row> rows;
    std::istringstream lines(FileText(path));
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(cell);
        }
        // getline yields no cell after a trailing comma: "1,2," splits into two cells, not three.
        // The event is the last column and may be empty, so its empty field is added here to keep
        // the count at 13.
        if (line.back() == ',') {
            fields.emplace_back();
        }
        EXPECT_EQ(fields.size(), 13u) << line;
        // EXPECT_EQ records the failure but doesn't leave the loop; without this skip fields[12]
        // would be read past the end of a short row.
        if (fields.size() != 13u) {
            continue;
        }
        rows.push_back(
            {std::stod(fields[1]), std::stod(fields[2]), std::stod(fields[3]), fields[11] == "1", fields[12]});
    }
    return rows;
}

// An event field can hold several words separated by spaces, such as test_stop and step_end:2 in
// one row. Whole words are compared because a plain substring search for "step_end:1" would also
// find "step_end:10".
bool HasWord(const std::string& event, const std::string& word) {
    std::istringstream words(event);
    for (std::string w; words >> w;) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

// The rows of steps[n - 1]'s run `pass` (from 1): from its step_start:n row to its step_end:n row; with
// `before`, the row before it too, from which its counters are taken.
std::vector<Row> StepRows(const std::vector<Row>& rows, int n, int pass = 1, bool before = false) {
    std::vector<Row> step;
    int passes = 0;
    bool in = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // This runs before the count goes up further down, so the start row of the wanted pass is
        // recognised by passes + 1. The file's first row has no row before it, hence i > 0.
        if (!in && before && i > 0 && HasWord(row.event, "step_start:" + std::to_string(n)) && passes + 1 == pass) {
            step.push_back(rows[i - 1]);
        }
        // Returns before the row is added, so the row carrying step_end:n is not in the result.
        // Ends of earlier passes are ignored, as `in` is still false then.
        if (in && HasWord(row.event, "step_end:" + std::to_string(n))) {
            return step;
        }
        // The count goes up only on start rows of step n, because && skips ++passes on the others.
        // For pass 2 the first start makes it 1 and is passed over, and the second makes it 2 and
        // opens the step.
        if (HasWord(row.event, "step_start:" + std::to_string(n)) && ++passes == pass) {
            in = true;
        }
        if (in) {
            step.push_back(row);
        }
    }
    // Reached when the wanted pass never started or never ended. The failure isn't fatal: the
    // caller still gets the rows collected so far, perhaps none.
    ADD_FAILURE() << "no end of step " << n << " pass " << pass;
    return step;
}

// A step's lines on standard error: "module 1: step N (kind) ended by CAUSE after T: X Ah[, DCIR ... R mΩ ...]".
struct StepLine {
    // Counted from 1, as printed. The summary's end_step counts from 0, so step 2 here is end_step
    // 1 there.
    int step = 0;
    std::string cause;
    double capacityAh = 0;
    // Empty when the line has no DCIR part.
    std::optional<double> medianMohm;
};

// Searches the whole output and passes over text that doesn't fit the pattern, so a line in
// another format goes missing without an error. Callers therefore check how many lines came back
// before they index them. Group 4 is the optional DCIR tail and group 5 the number inside it.
std::vector<StepLine> StepLines(const std::string& output) {
    static const std::regex line(
        R"(module 1: step (\d+) \([a-z]+\) ended by ([a-z_]+) after [^:]+:[0-9:]*: ([0-9.]+) Ah(, DCIR \(1 s, ΔI\) ([0-9.]+) mΩ)?)");
    std::vector<StepLine> lines;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
        StepLine step{std::stoi((*it)[1]), (*it)[2], std::stod((*it)[3]), std::nullopt};
        // Without the DCIR tail group 5 is unmatched and converts to an empty string, on which
        // std::stod would throw.
        if ((*it)[5].matched) {
            step.medianMohm = std::stod((*it)[5]);
        }
        lines.push_back(step);
    }
    return lines;
}

// Gives each test its own folder and a simulated module whose model keeps running, unlike the
// frozen one of SimulatedBus. A test calls Start with its options first, then builds the command
// line with Run(Program(...)), launches it, and reads the results back with StepLines, FileOf and
// DataRows. Run dereferences server_, which is null until Start.
class ProgramRun : public testing::Test {
protected:
    static loadpanel::sim::SimOptions Fast() {
        loadpanel::sim::SimOptions options;
        options.speed = kSpeed;
        return options;
    }

    // Must stay void: a failed ASSERT_TRUE leaves the function with a plain return.
    void Start(const loadpanel::sim::SimOptions& options) {
        server_ = std::make_unique<loadpanel::sim::SimServer>(options);
        std::string error;
        // The link to the terminal lies in the test's folder, next to the files of the run. Its
        // name doesn't begin with "cell_", so FileOf passes it over.
        ASSERT_TRUE(server_->Start(&error, folder_.File("ttyLOAD"))) << error;
    }

    // Pastes `steps` between the brackets as raw JSON, so several steps need their own commas.
    // `more` lands straight after cutoff_v and has to begin with a comma. The name "cell" becomes
    // the start of the run's file names, on which FileOf relies. A second call overwrites the
    // first program.
    std::string Program(const std::string& steps, const std::string& more = "") const {
        const std::string path = folder_.File("program.json");
        std::ofstream(path) << R"({"format": "loadpanel-program", "version": 1, "name": "cell", "cutoff_v": 2.8)"
                            << more << R"(, "steps": [)" << steps << "]}\n";
        return path;
    }

    // Only builds the argument list; RunProgram or ChildProcess launches it. The interval of 0.05
    // s gives at most about 20 readings a second, so a 3 s step yields up to some 60 rows, well
    // over the 20 that the power and resistance tests ask for.
    std::vector<std::string> Run(const std::string& program, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments = {
            LOADCTL_PROGRAM,         "run",        program, "--port", server_->LinkPath(), "--folder",
            folder_.Path().string(), "--interval", "0.05"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The one file of the run with this suffix.
    std::string FileOf(const std::string& suffix) const {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            const std::string name = entry.path().filename().string();
            // The suffix must match at the very end and leave something before it. For .xlsx,
            // names containing ".data" are passed over, so that a data workbook isn't taken for a
            // second match.
            if (name.rfind("cell_", 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                (suffix != ".xlsx" || name.find(".data") == std::string::npos)) {
                EXPECT_TRUE(found.empty()) << found << " and " << name;
                found = entry.path().string();
            }
        }
        // Not fatal: the caller gets an empty path, which FileText turns into empty text.
        EXPECT_FALSE(found.empty()) << "no " << suffix;
        return found;
    }

    // Declared before server_ so that it is destroyed after it: the server goes away while the
    // folder holding its link still exists.
    TempFolder folder_;
    std::unique_ptr<loadpanel::sim::SimServer> server_;
};

// The host rewrites the set current as the voltage falls: the readings' own V × I holds the power.
TEST_F(ProgramRun, ConstantPowerHoldsFiveWatts) {
    Start(Fast());
    const ProgramResult result =
        RunProgram(Run(Program(R"({"kind": "cp", "power_w": 5, "until": {"time_s": 3}})")), 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<Row> rows = StepRows(DataRows(FileOf(".data.csv")), 1);
    double sum = 0;
    int loaded = 0;
    for (const Row& row : rows) {
        // Rows of the step with the output off carry no load and would pull the mean down.
        if (!row.output) {
            continue;
        }
        const double watts = row.voltageV * row.currentA;
        sum += watts;
        // The first two loaded readings may lie outside the 3 % band while the current is still
        // being adjusted, but they do count in the mean, which has to be within 1 %.
        if (++loaded > 2) {
            EXPECT_NEAR(watts, 5.0, 0.15) << "reading at " << row.elapsedS << " s";
        }
    }
    // Fatal, so the division below never has a zero count, and a mean of a few readings can't
    // pass.
    ASSERT_GT(loaded, 20) << result.output;
    EXPECT_NEAR(sum / loaded, 5.0, 0.05);
    EXPECT_NE(result.output.find("module 1: completed after"), std::string::npos) << result.output;
    EXPECT_EQ(server_->Registers()[RegOutput], 0);
}

TEST_F(ProgramRun, ConstantResistanceHoldsFourOhms) {
    Start(Fast());
    const ProgramResult result =
        RunProgram(Run(Program(R"({"kind": "cr", "resistance_ohm": 4, "until": {"time_s": 3}})")), 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    double sum = 0;
    int loaded = 0;
    for (const Row& row : StepRows(DataRows(FileOf(".data.csv")), 1)) {
        // A reading without current has no resistance: the division below would be by zero.
        if (!row.output || row.currentA <= 0) {
            continue;
        }
        const double ohms = row.voltageV / row.currentA;
        sum += ohms;
        if (++loaded > 2) {
            // The same bands as for constant power: 3 % of 4 Ω for a reading after the first two,
            // 1 % for the mean.
            EXPECT_NEAR(ohms, 4.0, 0.12) << "reading at " << row.elapsedS << " s";
        }
    }
    ASSERT_GT(loaded, 20) << result.output;
    EXPECT_NEAR(sum / loaded, 4.0, 0.04);
}

// The pulse result is the cell's resistance, not the module's register (which says 500 mΩ here).
class PulseRun : public ProgramRun, public testing::WithParamInterface<double> {};

TEST_P(PulseRun, MedianResistanceIsTheModelsNotTheRegisters) {
    const double trueMohm = GetParam();
    loadpanel::sim::SimOptions options = Fast();
    options.capacityAh = 20.0; // the open-circuit voltage hardly moves over a series
    options.resistanceOhm = trueMohm / 1000.0;
    // 500 mΩ is far outside the tolerance of each value tested, the largest being 200 ± 10 mΩ, so
    // a result taken from the register fails.
    options.reportedResistanceOhm = 0.5;
    Start(options);
    const ProgramResult result = RunProgram(
        Run(Program(R"({"kind": "pulse", "i1_a": 0.2, "i2_a": 4.2, "pulses": 3, "hold_s": 1, "spacing_s": 2.5,
                        "v2_at_s": 1, "pulse_s": 1.2})")),
        60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<StepLine> lines = StepLines(result.output);
    ASSERT_EQ(lines.size(), 1u) << result.output;
    EXPECT_EQ(lines[0].cause, "pulses_done");
    ASSERT_TRUE(lines[0].medianMohm) << result.output;
    // 5 % of the true value, but at least 1.5 × 10 / 4 = 3.75 mΩ. That floor decides for 30 mΩ,
    // where 5 % is only 1.5; 85 mΩ gets 4.25 and 200 mΩ gets 10. The divisor 4.0 equals the
    // current step from 0.2 A to 4.2 A, so it has to follow i1_a and i2_a if they change.
    const double tolerance = std::max(0.05 * trueMohm, 1.5 * 10.0 / 4.0);
    EXPECT_NEAR(*lines[0].medianMohm, trueMohm, tolerance) << result.output;
}

// In mΩ; the test divides by 1000 for the model's option.
INSTANTIATE_TEST_SUITE_P(Cells, PulseRun, testing::Values(30.0, 85.0, 200.0));

// The cell's voltage recovers after the load goes off and settles; the rest ends once its rate is under the rule's,
// long before its time limit.
TEST_F(ProgramRun, ARestEndsByItsRate) {
    loadpanel::sim::SimOptions options = Fast();
    options.relaxationS = 30.0; // 1.5 s of real time
    options.polarizationOhm = 0.030;
    Start(options);
    const ProgramResult result = RunProgram(Run(Program(R"({"kind": "cc", "current_a": 2, "until": {"time_s": 1.5}},
                       {"kind": "rest", "until": {"dvdt_mv_per_min_below": 150, "dvdt_window_s": 4, "time_s": 30}})")),
                                            60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<StepLine> lines = StepLines(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[1].cause, "dvdt") << result.output;
    const std::vector<Row> rest = StepRows(DataRows(FileOf(".data.csv")), 2);
    ASSERT_FALSE(rest.empty());
    const double lastedS = rest.back().elapsedS - rest.front().elapsedS;
    // The rate is taken over a window of 4 s, so the rest can't end much sooner; 3.9 leaves room
    // for the spacing of the rows. The upper bound of 20 s stays well clear of the 30 s time
    // limit.
    EXPECT_GE(lastedS, 3.9);
    EXPECT_LT(lastedS, 20.0);
    // It did relax: the voltage went on rising after the output went off, by more than the rule's rate.
    double rise = 0;
    // Each row of the first 2 s overwrites the last, which leaves the rise from the first row to
    // the latest one within 2 s.
    for (const Row& row : rest) {
        if (row.elapsedS - rest.front().elapsedS <= 2.0) {
            rise = row.voltageV - rest.front().voltageV;
        }
    }
    // The rule's 150 mV per minute is 5 mV in 2 s. Asking for 25 mV shows that the voltage first
    // rose about five times faster than the rule allows, so the rest had something to wait for.
    EXPECT_GE(rise, 0.025) << "no relaxation to wait for";
}

// Three passes of discharge and rest: each pass's capacity is the current the readings show, integrated, and
// together they are the charge the model's cell gave. 3.2 A keeps the module under the program's 75 °C; 0.12 Ah
// keeps the counters' 1 mAh under 1 %.
TEST_F(ProgramRun, ThreeCyclesAgreeWithTheIntegratedCurrent) {
    Start(Fast());
    const ProgramResult result =
        RunProgram(Run(Program(R"({"id": "discharge", "kind": "cc", "current_a": 3.2, "until": {"capacity_ah": 0.12}},
                       {"kind": "rest", "until": {"time_s": 0.3}},
                       {"kind": "loop", "to": "discharge", "times": 3})")),
                   90s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::vector<double> capacities;
    for (const StepLine& line : StepLines(result.output)) {
        // The rest prints its own line in each pass, as step 2; only the discharges have a
        // capacity to compare.
        if (line.step == 1) {
            EXPECT_EQ(line.cause, "capacity");
            capacities.push_back(line.capacityAh);
        }
    }
    // "times": 3 counts the passes in total, the first included.
    ASSERT_EQ(capacities.size(), 3u) << result.output;
    const std::vector<Row> rows = DataRows(FileOf(".data.csv"));
    double total = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        // The row before the step is included so that the first trapezoid covers the time between
        // it and the start row.
        const std::vector<Row> step = StepRows(rows, 1, pass, true);
        double integral = 0; // A·s of real time
        for (std::size_t i = 1; i < step.size(); ++i) {
            integral += (step[i].currentA + step[i - 1].currentA) / 2 * (step[i].elapsedS - step[i - 1].elapsedS);
        }
        // Current is integrated over real seconds while the module counts charge in model time,
        // hence the factor. For example 3.2 A over 6.75 s is 21.6 A·s, and 21.6 × 20 / 3600 = 0.12
        // Ah.
        const double ah = integral * kSpeed / 3600.0;
        EXPECT_NEAR(capacities[static_cast<std::size_t>(pass - 1)], ah, 0.01 * ah) << "pass " << pass;
        total += capacities[static_cast<std::size_t>(pass - 1)];
    }
    // Compares the three printed capacities, about 0.36 Ah together, with the model's own count,
    // which depends on neither the readings nor the data file.
    EXPECT_NEAR(total, server_->DrawnAh(), 0.01 * server_->DrawnAh());
}

// A protection trip in the middle of a step ends the program there, with the output off, and says where.
TEST_F(ProgramRun, AProtectionTripEndsTheProgramAtItsStep) {
    Start(Fast());
    // Started as a child and not with RunProgram, because the test has to act on the module while
    // the program is running.
    ChildProcess loadctl(Run(Program(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.5}},
                                         {"kind": "cc", "current_a": 1, "until": {"time_s": 30}},
                                         {"kind": "rest", "until": {"time_s": 1}})")));
    bool second = false;
    // Reads on until the second step is announced. The deadline keeps a loadctl that never gets
    // there from holding up the test for good.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !second && std::chrono::steady_clock::now() < deadline;) {
        second = loadctl.ReadLine(1s).find("step 2 (cc) started") != std::string::npos;
    }
    ASSERT_TRUE(second);
    // Puts the trip well inside the 30 s step, after some readings of it have been taken.
    std::this_thread::sleep_for(500ms);
    server_->SetRegister(RegSetPower, 100); // 1 W: the module trips at once
    const std::string output = loadctl.ReadAll(30s);
    // A program ended by a trip has its own exit status, neither the 0 of a completed run nor the
    // 2 of refused input.
    EXPECT_EQ(loadctl.Wait(10s), 4) << output;
    EXPECT_EQ(server_->Registers()[RegOutput], 0);
    EXPECT_NE(output.find("module 1: trip_opp after"), std::string::npos) << output;
    EXPECT_NE(output.find("at step 2 (cc)"), std::string::npos) << output;
    const std::string summary = FileText(FileOf(".summary.json"));
    EXPECT_EQ(loadpanel::testing::SchemaProblems("summary", summary), "");
    // Keeps check.py and input.txt out of the folder that holds the run's files.
    TempFolder scratch;
    // Python writes its second argument to input.txt. Here that is the summary's path and not its
    // text, so the script opens twice: once for the path, once for the JSON. end_step counts from
    // 0, so 1 is the second step, and the list of exactly two end causes shows that the rest never
    // began.
    const ProgramResult check =
        Python("import json, sys\n"
               "d = json.load(open(open(sys.argv[1]).read()))\n"
               "p = d['program']\n"
               "assert d['stop_reason'] == 'trip_opp', d['stop_reason']\n"
               "assert p['end_step'] == 1 and p['end_cause'] == 'trip_opp', p\n"
               "assert [s['end_cause'] for s in d['steps']] == ['time', 'trip_opp'], d['steps']\n",
               FileOf(".summary.json"), scratch);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    const std::vector<Row> rows = DataRows(FileOf(".data.csv"));
    ASSERT_FALSE(rows.empty());
    // The stop and the end of the step share the last row, which already shows the output off.
    EXPECT_TRUE(HasWord(rows.back().event, "test_stop")) << rows.back().event;
    EXPECT_TRUE(HasWord(rows.back().event, "step_end:2")) << rows.back().event;
    EXPECT_FALSE(rows.back().output);
}

// A program killed in its second step is finished by loadctl recover, interrupted at that step.
TEST_F(ProgramRun, RecoverFinishesAProgramCutShortAtTheStepItReached) {
    Start(Fast());
    ChildProcess loadctl(Run(Program(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.5}},
                                         {"kind": "cp", "power_w": 3, "until": {"time_s": 60}})")));
    bool second = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !second && std::chrono::steady_clock::now() < deadline;) {
        second = loadctl.ReadLine(1s).find("step 2 (cp) started") != std::string::npos;
    }
    ASSERT_TRUE(second);
    std::this_thread::sleep_for(500ms);
    // SIGKILL can't be caught, so loadctl gets no chance to finish its files; recover has to work
    // from what was already written.
    loadctl.Signal(SIGKILL);
    // The process must be gone before recover works on the same folder.
    loadctl.Wait(10s);
    const ProgramResult recovered = RunProgram({LOADCTL_PROGRAM, "recover", "--folder", folder_.Path().string()}, 60s);
    ASSERT_EQ(recovered.exitStatus, 0) << recovered.output;
    const std::string summary = FileText(FileOf(".summary.json"));
    EXPECT_EQ(loadpanel::testing::SchemaProblems("summary", summary), "");
    TempFolder scratch;
    // The step was cut off and has no cause of its own, so end_cause is empty while stop_reason
    // says interrupted. The name and the step count must still come through, although recover is
    // given nothing but the folder.
    const ProgramResult check = Python("import json, sys\n"
                                       "d = json.load(open(open(sys.argv[1]).read()))\n"
                                       "p = d['program']\n"
                                       "assert d['stop_reason'] == 'interrupted', d['stop_reason']\n"
                                       "assert p['end_step'] == 1 and p['end_cause'] == '', p\n"
                                       "assert p['name'] == 'cell' and p['step_count'] == 2, p\n",
                                       FileOf(".summary.json"), scratch);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_FALSE(FileOf(".report.pdf").empty());
}

// run --check reads the program without a port; each problem is named by its JSON path and line.
struct BadProgram {
    const char* name;
    const char* steps;
    const char* expected;
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name where it
// would otherwise dump the struct's bytes.
void PrintTo(const BadProgram& program, std::ostream* out) {
    *out << program.name;
}

// Starts no simulated module, as --check needs none.
class RunCheck : public testing::TestWithParam<BadProgram> {};

TEST_P(RunCheck, RefusesWithThePathAndLine) {
    TempFolder folder;
    const std::string path = folder.File("program.json");
    std::ofstream(path) << "{\n  \"format\": \"loadpanel-program\",\n  \"version\": 1,\n  \"steps\": [\n"
                        << GetParam().steps << "\n  ]\n}\n";
    // Standard input is no terminal here, as in a script.
    const ProgramResult result =
        RunProgram({"/bin/sh", "-c", std::string(LOADCTL_PROGRAM) + " run \"$0\" --check < /dev/null", path});
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_NE(result.output.find(GetParam().expected), std::string::npos) << result.output;
}

// The step at fault is never the first in the two field cases, so both the index in the path and
// the line number are put to the test. The last argument turns each case's name into the test's
// name, so names must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunCheck,
    testing::Values(BadProgram{"UnknownField", R"(    {"kind": "cc", "current_a": 1},
    {"kind": "cc", "current_a": 1, "until": {"voltage_below": 3}})",
                               "steps[1].until.voltage_below (line 6)"},
                    BadProgram{"OutOfRange", R"(    {"kind": "cc", "current_a": 1, "until": {"voltage_v_below": 3}},
    {"kind": "cc", "current_a": 1},
    {"kind": "cp", "power_w": 5, "until": {"voltage_v_below": -1}})",
                               "steps[2].until.voltage_v_below (line 7)"},
                    BadProgram{"PromptWithoutATerminal", R"(    {"kind": "prompt", "text": "swap the cell"},
    {"kind": "cc", "current_a": 1, "until": {"time_s": 1}})",
                               "steps[0]: a prompt step waits for Enter on a terminal"}),
    [](const testing::TestParamInfo<BadProgram>& param) { return param.param.name; });

TEST(RunCheckOk, ASoundProgramAndNoPromptPass) {
    TempFolder folder;
    const std::string path = folder.File("program.json");
    std::ofstream(path) << R"({"format": "loadpanel-program", "version": 1, "steps": [
        {"kind": "prompt", "text": "swap the cell"}, {"kind": "cc", "current_a": 1, "until": {"time_s": 1}}]})";
    // With --no-prompt a prompt step passes the check even without a terminal, where RunCheck
    // expects a refusal. It still counts as one of the 2 steps.
    const ProgramResult result = RunProgram(
        {"/bin/sh", "-c", std::string(LOADCTL_PROGRAM) + " run \"$0\" --check --no-prompt < /dev/null", path});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("2 steps, checked"), std::string::npos) << result.output;
    // The example programs have to keep passing the check whenever the format or its limits
    // change.
    for (const char* example : {"capacity_test.json", "cp_discharge.json", "ir_pulses.json", "three_cycles.json"}) {
        const ProgramResult own =
            RunProgram({LOADCTL_PROGRAM, "run", std::string(PROGRAMS_FOLDER) + "/" + example, "--check"});
        EXPECT_EQ(own.exitStatus, 0) << example << ": " << own.output;
    }
}

// Two modules on the one line each run the program, with their own files.
TEST_F(ProgramRun, EachModuleOfTheLineRunsTheProgram) {
    loadpanel::sim::SimOptions options = Fast();
    // Adds a module at address 2 to the one at address 1.
    options.moreSlaves = {2};
    Start(options);
    const ProgramResult result = RunProgram(Run(Program(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.5}},
                                  {"kind": "rest", "until": {"time_s": 0.3}})"),
                                                {"--address", "1,2"}),
                                            60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (const char* address : {"1", "2"}) {
        EXPECT_NE(result.output.find(std::string("module ") + address + ": completed after"), std::string::npos)
            << result.output;
        int summaries = 0;
        // With several modules the address goes into the file names, as in cell_a1_ and cell_a2_.
        // FileOf looks for "cell_" alone and would report the two summaries as duplicates, so they
        // are counted here by address.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            const std::string name = entry.path().filename().string();
            summaries += name.rfind(std::string("cell_a") + address + "_", 0) == 0 &&
                                 name.find(".summary.json") != std::string::npos
                             ? 1
                             : 0;
        }
        EXPECT_EQ(summaries, 1) << address;
        EXPECT_EQ(server_->RegistersAt(static_cast<std::uint8_t>(std::stoi(address)))[RegOutput], 0);
    }
}

// With no terminal the skipped prompt goes on at once, and the program runs through.
TEST_F(ProgramRun, NoPromptSkipsThePrompt) {
    Start(Fast());
    const std::string program = Program(R"({"kind": "prompt", "text": "connect the charger"},
                                           {"kind": "cc", "current_a": 1, "until": {"time_s": 0.5}})");
    std::vector<std::string> arguments = Run(program, {"--no-prompt"});
    // Each argument goes into single quotes for the shell, which holds as long as none contains a
    // single quote itself.
    std::string line;
    for (const std::string& a : arguments) {
        line += "'" + a + "' ";
    }
    const ProgramResult result = RunProgram({"/bin/sh", "-c", line + "< /dev/null"}, 60s);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<StepLine> lines = StepLines(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    // The skipped prompt still prints a step line, with the same cause as if the operator had gone
    // on.
    EXPECT_EQ(lines[0].cause, "operator_next");
    EXPECT_EQ(lines[1].cause, "time");
}

} // namespace

// Every loadctl command as a user runs it, against the simulated module on a pseudo-terminal.
#include "loadctl_run.h"
#include "registers.h"
#include "schema_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

using loadpanel::protocol::RegBaudCode;
using loadpanel::protocol::RegCapacityLow;
using loadpanel::protocol::RegOutput;
using loadpanel::protocol::RegSetCurrent;
using loadpanel::protocol::RegSetPower;
using loadpanel::protocol::RegSetVoltage;
using loadpanel::protocol::RegStatus;
using loadpanel::protocol::RegTemperature;

namespace {

using namespace std::chrono_literals;

// Runs the built loadctl as a child process, mostly against a simulated module, and checks its
// exit status, its text, its files and the module's registers. A typical test presets registers
// through server_, runs one command to its end, then inspects the output or reads the registers
// back. Tests that must act in the middle of a watch hold a ChildProcess, read lines until it is
// surely running, and then change a register or send a signal. JSON, CSV and workbooks are parsed
// again by Python or a schema check. The header string below is what CSV output and data files
// must begin with.
const std::string kDataHeader = "time,elapsed_s,current_a,voltage_v,power_w,capacity_ah,energy_wh,resistance_mohm,"
                                "temperature_c,discharge_time_s,status,output,event";

// The tests lean on the simulator's starting state: one module at address 1, 4.2 V, 2.0 A set
// current, 2.7 V cut-off, 25 W limit, 9600 baud, output off.
class OneModule : public SimulatedBus {};

TEST_F(OneModule, ReadShowsTheRegistersAsATable) {
    // The capacity register counts mAh, so 1234 must come out as 1.234 Ah; the temperature
    // register holds whole degrees.
    server_.SetRegister(RegCapacityLow, 1234);
    server_.SetRegister(RegTemperature, 31);
    const ProgramResult result = On({"read"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("address"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("1.234 Ah"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("31 \u2103"), std::string::npos) << result.output;
}

// A USB adapter toggles its control lines at every open of its device, so a command opens the port once.
TEST_F(OneModule, ReadOpensThePortOnce) {
    // Non-blocking, so that the read loop below ends with an error once the queue is drained
    // instead of waiting for another event.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // Closes are watched too: inotify folds an event into an unread one just like it, so two opens in a row with
    // nothing between would count as one.
    ASSERT_GE(inotify_add_watch(watcher, server_.DevicePath().c_str(), IN_OPEN | IN_CLOSE), 0);
    const ProgramResult result = On({"read"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    int opens = 0;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            // Events vary in size: a fixed head, then len bytes of name. Stepping by the head
            // alone would land inside a name whenever one is present.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    EXPECT_EQ(opens, 1);
}

TEST_F(OneModule, ReadJsonIsReadBackByPython) {
    server_.SetRegister(RegTemperature, 37);
    server_.SetRegister(RegCapacityLow, 1234);
    server_.SetRegister(RegStatus, 2);
    const ProgramResult result = On({"read", "--json", "--quiet"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    TempFolder folder;
    // The script prints "ok" only after its last assert, so output that does not parse and a wrong
    // value both fail the one comparison below.
    const ProgramResult check = Python(R"(
import json, sys
reading = json.load(open(sys.argv[1]))
assert reading["address"] == 1, reading
assert reading["voltage_v"] == 4.2 and reading["temperature_c"] == 37, reading
assert reading["capacity_ah"] == 1.234, reading
assert reading["status"] == 2 and reading["output"] == 0, reading
assert reading["set_current_a"] == 2.0 and reading["cutoff_v"] == 2.7 and reading["power_limit_w"] == 25.0, reading
assert reading["module_baud"] == 9600, reading
print("ok")
)",
                                       result.output, folder);
    EXPECT_EQ(check.output, "ok\n") << result.output;
    EXPECT_EQ(loadpanel::testing::SchemaProblems("reading", result.output), "");
}

TEST_F(OneModule, ReadCsvHasTheDataFileHeaderAndNumbers) {
    server_.SetRegister(RegCapacityLow, 2500);
    const ProgramResult result = On({"read", "--csv"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The extra character is the newline, so a header with a further column after "event" fails
    // too.
    EXPECT_EQ(result.output.substr(0, kDataHeader.size() + 1), kDataHeader + "\n");
    TempFolder folder;
    const ProgramResult check = Python(R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert len(rows) == 1, rows
assert float(rows[0]["capacity_ah"]) == 2.5 and float(rows[0]["voltage_v"]) == 4.2, rows
assert int(rows[0]["output"]) == 0 and rows[0]["event"] == "", rows
print("ok")
)",
                                       result.output, folder);
    EXPECT_EQ(check.output, "ok\n") << check.output;
}

TEST_F(OneModule, SetWritesWhatIsGivenAndWritesBackTheRest) {
    // Output on and a 15.00 W limit differ from the starting state, so a set that wrote defaults
    // for what was not given would show in the checks below.
    server_.SetRegister(RegOutput, 1);
    server_.SetRegister(RegSetPower, 1500);
    ProgramResult result = On({"set", "--cutoff", "3.1"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("cut-off 3.10 V"), std::string::npos) << result.output;
    auto registers = server_.Registers();
    EXPECT_EQ(registers[RegSetCurrent], 2000);
    // Voltage is held in steps of 10 mV: 3.1 V becomes 310. Current is in mA and power in steps of
    // 10 mW, so 2000 is 2.0 A and 1500 is 15.00 W.
    EXPECT_EQ(registers[RegSetVoltage], 310);
    EXPECT_EQ(registers[RegSetPower], 1500);
    EXPECT_EQ(registers[RegBaudCode], 1);
    EXPECT_EQ(registers[RegOutput], 1) << "the output state went back as read";

    // Small and large values check the scaling: 0.01 A becomes 10 and 30 W becomes 3000. The baud
    // rate goes in as a code, 1 for 9600 and 2 for 19200.
    result = On({"set", "--current", "0.01", "--power", "30", "--module-baud", "19200", "--quiet"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "");
    registers = server_.Registers();
    EXPECT_EQ(registers[RegSetCurrent], 10);
    EXPECT_EQ(registers[RegSetPower], 3000);
    EXPECT_EQ(registers[RegBaudCode], 2);
}

TEST_F(OneModule, OnOffAndClear) {
    ASSERT_EQ(On({"on"}).exitStatus, 0);
    EXPECT_EQ(server_.Registers()[RegOutput], 1);
    const ProgramResult off = On({"off"});
    EXPECT_EQ(off.exitStatus, 0);
    EXPECT_NE(off.output.find("module 1: output off"), std::string::npos) << off.output;
    EXPECT_EQ(server_.Registers()[RegOutput], 0);
    // The output is off by now, and clear depends on that: with it on, the command is refused, as
    // the next test shows.
    server_.SetRegister(RegCapacityLow, 500);
    EXPECT_EQ(On({"clear"}).exitStatus, 0);
    EXPECT_EQ(server_.Registers()[RegCapacityLow], 0);
}

TEST_F(OneModule, ClearWithTheOutputOnIsRefusedAndNothingIsSent) {
    server_.SetRegister(RegOutput, 1);
    server_.SetRegister(RegCapacityLow, 500);
    const ProgramResult refused = On({"clear"});
    EXPECT_EQ(refused.exitStatus, 7) << refused.output;
    EXPECT_NE(refused.output.find("module 1: switch the output off before clearing the counters"), std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("counters cleared"), std::string::npos) << refused.output;
    // The count preset above is still there, so the refusal came before any clear reached the
    // module.
    EXPECT_EQ(server_.Registers()[RegCapacityLow], 500);
}

TEST_F(OneModule, SetAddressNeedsYesThenReaddressesTheModule) {
    const ProgramResult refused = On({"set-address", "9"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.output.find("--yes"), std::string::npos) << refused.output;
    // The refusal must leave the module where it was; a changed address would cut off every later
    // command sent to the old one.
    EXPECT_EQ(server_.SlaveAddress(), 1);
    const ProgramResult done = On({"set-address", "9", "--yes"});
    EXPECT_EQ(done.exitStatus, 0) << done.output;
    EXPECT_EQ(server_.SlaveAddress(), 9);
    // Without --address the command would ask address 1, where nothing answers any more.
    EXPECT_EQ(On({"read", "--address", "9"}).exitStatus, 0);
}

TEST_F(OneModule, WatchPrintsALinePerReadingAndStopsAfterTheCount) {
    // An interval of 0 polls without a pause between readings, so the count alone decides when the
    // watch ends.
    const ProgramResult result = On({"watch", "--interval", "0", "--count", "3", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    TempFolder folder;
    const ProgramResult check = Python(R"(
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert len(lines) == 3, lines
assert [l["address"] for l in lines] == [1, 1, 1]
assert lines[0]["elapsed_s"] <= lines[1]["elapsed_s"] <= lines[2]["elapsed_s"]
print("ok")
)",
                                       result.output, folder);
    EXPECT_EQ(check.output, "ok\n") << result.output;
    // Lines mode checks each line as a document of its own, since the output as a whole is not one
    // JSON value.
    EXPECT_EQ(loadpanel::testing::SchemaProblems("reading", result.output, loadpanel::testing::Documents::Lines), "");
}

TEST_F(OneModule, WatchStopsAfterTheDuration) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = On({"watch", "--interval", "0.1", "--duration", "0.5", "--csv"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // A loose bound: it leaves room for the program to start on a busy machine, yet fails if the
    // duration is ignored.
    EXPECT_LT(took, 3s);
    const auto lines = std::count(result.output.begin(), result.output.end(), '\n');
    EXPECT_GE(lines, 3) << result.output; // header and a few readings
    // Half a second at 0.1 s apart allows about six readings, seven lines with the header; one
    // more is left for timing.
    EXPECT_LE(lines, 8) << result.output;
}

TEST_F(OneModule, WatchEndsAtCtrlCWithItsFileWritten) {
    TempFolder folder;
    const std::string file = folder.File("run.csv");
    // No count and no duration: this watch runs until the signal comes.
    ChildProcess watch(
        {LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.1", "--output", file});
    EXPECT_FALSE(watch.ReadLine(5s).empty()); // the table's header
    // Waiting for a reading matters: a signal sent earlier could end the watch before there was a
    // row to find in the file.
    EXPECT_FALSE(watch.ReadLine(5s).empty()); // a first reading
    watch.Signal(SIGINT);
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(watch.Wait(10s), 130);
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, kDataHeader);
    std::string row;
    EXPECT_TRUE(std::getline(in, row) && !row.empty());
}

TEST_F(OneModule, WatchWritesJsonlAndWorkbooks) {
    TempFolder folder;
    ProgramResult result = On({"watch", "--interval", "0", "--count", "2", "--output", folder.File("run.jsonl")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Python parses every line by itself, so a line cut short or two run together fails here
    // before the schema is looked at.
    const ProgramResult jsonl =
        RunProgram({PYTHON, "-c", "import json,sys; print(len([json.loads(l) for l in open(sys.argv[1])]))",
                    folder.File("run.jsonl")});
    EXPECT_EQ(jsonl.output, "2\n");
    std::ifstream lines(folder.File("run.jsonl"));
    EXPECT_EQ(loadpanel::testing::SchemaProblems(
                  "reading", std::string((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>()),
                  loadpanel::testing::Documents::Lines),
              "");

    result = On({"watch", "--interval", "0", "--count", "3", "--quiet", "--output", folder.File("cell.xlsx")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // With --quiet a successful watch prints nothing, not even where the workbook went.
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(std::filesystem::exists(folder.File("cell.xlsx")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("cell.csv"))) << "the journal goes once the workbook is saved";
    const ProgramResult rows = RunProgram({PYTHON, "-c",
                                           "import openpyxl,sys; s=openpyxl.load_workbook(sys.argv[1]).active; "
                                           "print(s.max_row, s.cell(2, 4).value)",
                                           folder.File("cell.xlsx")});
    // Four rows are the header and three readings. Row 2, column 4 is the voltage of the first
    // reading, stored as text with its unit.
    EXPECT_EQ(rows.output, "4 4.20V\n") << rows.output;

    // An output file is always a new one.
    result = On({"watch", "--count", "1", "--output", folder.File("run.jsonl")});
    // The run.jsonl written at the start of this test is still in the folder, so the name is
    // refused as a wrong argument and no reading is taken into it.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.output.find("exists already"), std::string::npos) << result.output;
}

// A watch's file whose name is as short as "x.csv", in the current folder.
TEST_F(OneModule, WatchWritesAnOutputWithAShortName) {
    TempFolder folder;
    // env -C changes the folder for the child alone; the test process keeps its own, which other
    // tests in it share.
    const ProgramResult result =
        RunProgram({"/usr/bin/env", "-C", folder.Path().string(), LOADCTL_PROGRAM, "watch", "--port",
                    server_.DevicePath(), "--interval", "0", "--count", "2", "--output", "x.csv"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::ifstream in(folder.File("x.csv"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the header.
    EXPECT_EQ(text.rfind(kDataHeader + "\n", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text; // the header and both readings
}

// A protection the module already shows when the watch begins is its state, not a trip of this watch; one that
// comes during the watch is.
TEST_F(OneModule, AModuleAlreadyInUvloIsNoNewTrip) {
    // Set before the child starts, so that its very first reading already shows the protection.
    server_.SetRegister(RegStatus, 1);
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.1", "--csv"});
    EXPECT_EQ(watch.ReadLine(5s), kDataHeader);
    const std::string first = watch.ReadLine(5s);
    EXPECT_EQ(first.substr(first.size() - 5), ",1,0,") << first; // status 1, output off, no event
    // From here the status changes under a running watch, from 1 to 2, which must be reported as a
    // new trip.
    server_.SetRegister(RegStatus, 2);
    std::string later;
    // Readings taken before the change may still be waiting in the pipe, so up to 20 lines, about
    // two seconds' worth, are read until the event appears. Only the latest line is kept, and it
    // is the one checked below.
    for (int i = 0; i < 20 && later.find("trip_opp") == std::string::npos; ++i) {
        later = watch.ReadLine(5s);
    }
    EXPECT_NE(later.find(",2,0,trip_opp"), std::string::npos) << later;
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(10s), 130);
}

// A workbook of watch gets its data file beside it, as every workbook of the window does; a name already taken
// becomes NAME_2, and that is said even with --quiet.
TEST_F(OneModule, AWatchWorkbookHasItsDataFileAndATakenNameIsAlwaysSaid) {
    TempFolder folder;
    // The same arguments serve both runs, so the second one meets the files of the first.
    const std::vector<std::string> watch = {"watch", "--interval", "0",        "--count",
                                            "3",     "--quiet",    "--output", folder.File("cell.xlsx")};
    ProgramResult result = On(watch);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::ifstream data(folder.File("cell.data.csv"));
    const std::string rows((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rows.rfind(kDataHeader + "\n", 0), 0u) << rows;
    // The data file takes the readings as CSV lines next to the workbook: one header and one line
    // for each of the three.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 3) << rows;

    // A taken workbook name does not stop the watch as a taken .jsonl name does: it goes on under
    // cell_2, and the data file follows the same new name so that the pair stays together.
    result = On(watch);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("the name cell is taken"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(folder.File("cell_2.xlsx")), std::string::npos) << result.output;
    EXPECT_TRUE(std::filesystem::exists(folder.File("cell_2.xlsx")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("cell_2.data.csv")));
}

// SIGHUP (a closed terminal) and SIGTERM end a watch as Ctrl-C does, its files complete, with 128 + the signal.
class WatchSignal : public OneModule, public testing::WithParamInterface<std::pair<int, int>> {};

// The parameter pairs the signal to send with the status expected. Each run waits for a first
// reading, so that there is something to save when the signal arrives.
TEST_P(WatchSignal, EndsItWithItsFilesAndStatus) {
    TempFolder folder;
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.1", "--output",
                        folder.File("w.xlsx")});
    EXPECT_FALSE(watch.ReadLine(5s).empty()); // the table's header
    EXPECT_FALSE(watch.ReadLine(5s).empty()); // a first reading
    watch.Signal(GetParam().first);
    EXPECT_EQ(watch.Wait(10s), GetParam().second);
    const std::string said = watch.ReadAll(1s);
    // The workbook is made only after the signal, so the "saved" line is read after the process
    // has ended.
    EXPECT_NE(said.find("saved " + folder.File("w.xlsx")), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(folder.File("w.data.csv"))) << said;
    EXPECT_FALSE(std::filesystem::exists(folder.File("w.csv"))) << "the journal goes once the workbook is saved";
    // How many readings come before the signal depends on timing, so the check asks only for at
    // least one row below the header.
    const ProgramResult rows =
        RunProgram({PYTHON, "-c", "import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1]).active.max_row > 1)",
                    folder.File("w.xlsx")});
    EXPECT_EQ(rows.output, "True\n") << rows.output;
}

// The statuses are 128 plus 1 for SIGHUP, plus 15 for SIGTERM and plus 2 for SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, WatchSignal,
                         testing::Values(std::pair{SIGHUP, 129}, std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& row) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ; the status gives each signal its own.
                             return "status_" + std::to_string(row.param.second);
                         });

// `loadctl watch | head`: once nobody reads its lines the watch ends as at the end of its count, its files whole.
TEST_F(OneModule, AWatchWhoseOutputIsClosedEndsWithItsFiles) {
    TempFolder folder;
    // The program and its arguments reach bash as $0 and $@, so paths need no quoting in the
    // script. PIPESTATUS[0] is the status of loadctl; without it the shell would return that of
    // head. The watch has no count, so it ends only by noticing that head has gone after two
    // lines.
    const ProgramResult result =
        RunProgram({"/bin/bash", "-c", "\"$0\" \"$@\" | head -2 > /dev/null; exit ${PIPESTATUS[0]}", LOADCTL_PROGRAM,
                    "watch", "--port", server_.DevicePath(), "--interval", "0.1", "--output", folder.File("h.xlsx")});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // Standard output runs into head and on to /dev/null, so the messages found here must have
    // come by standard error.
    EXPECT_NE(result.output.find("standard output is closed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("saved " + folder.File("h.xlsx")), std::string::npos) << result.output;
    EXPECT_TRUE(std::filesystem::exists(folder.File("h.data.csv"))) << result.output;
    EXPECT_FALSE(std::filesystem::exists(folder.File("h.csv"))) << result.output;
}

TEST(Loadctl, PortsListsDevicesWithoutFailing) {
    const ProgramResult result = Loadctl({"ports"});
    // Which ports are listed depends on the machine, so only the status is checked.
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

TEST(Loadctl, APortThatIsNotThereIsStatusThree) {
    const ProgramResult result = Loadctl({"read", "--port", "/dev/loadctl-no-such-port"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.output.find("/dev/loadctl-no-such-port not found"), std::string::npos) << result.output;
}

// Several modules on one simulated bus, each with a model of its own.
class ThreeModules : public SimulatedBus {
protected:
    // Addresses 2 and 3 come in addition to the module at address 1 that the base class gives.
    ThreeModules() : SimulatedBus({2, 3}) {}
};

TEST_F(ThreeModules, EachCommandReachesOnlyItsModules) {
    // Different states are set up on purpose: module 1 stays off, 2 is on at 1.5 A, and 3 is on
    // with its starting current. A command reaching the wrong module would change one of the
    // values below.
    ASSERT_EQ(On({"set", "--address", "2", "--current", "1.5"}).exitStatus, 0);
    ASSERT_EQ(On({"on", "--address", "2,3"}).exitStatus, 0);
    EXPECT_EQ(server_.RegistersAt(1)[RegOutput], 0);
    EXPECT_EQ(server_.RegistersAt(2)[RegOutput], 1);
    EXPECT_EQ(server_.RegistersAt(3)[RegOutput], 1);
    EXPECT_EQ(server_.RegistersAt(2)[RegSetCurrent], 1500);
    EXPECT_EQ(server_.RegistersAt(3)[RegSetCurrent], 2000);

    const ProgramResult result = On({"read", "--address", "1-3", "--csv"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Nine more characters are ",address" and the newline. The column appears because several
    // modules are read; with one module the header ends at "event".
    EXPECT_EQ(result.output.substr(0, kDataHeader.size() + 9), kDataHeader + ",address\n");
    TempFolder folder;
    // Rows must follow the address order. A module with its output off reads 0 A, while module 2
    // draws the 1.5 A set above.
    const ProgramResult check = Python(R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert [int(r["address"]) for r in rows] == [1, 2, 3], rows
assert [int(r["output"]) for r in rows] == [0, 1, 1], rows
assert float(rows[1]["current_a"]) == 1.5 and float(rows[0]["current_a"]) == 0, rows
print("ok")
)",
                                       result.output, folder);
    EXPECT_EQ(check.output, "ok\n") << result.output;
}

TEST_F(ThreeModules, WatchPollsInTurnAndWritesOneWorkbookPerModule) {
    TempFolder folder;
    const ProgramResult result =
        On({"watch", "--address", "1,2,3", "--interval", "0", "--count", "2", "--output", folder.File("bus.xlsx")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (int address : {1, 2, 3}) {
        // Each workbook takes the given name with _a and the address before the extension:
        // bus_a1.xlsx, bus_a2.xlsx and bus_a3.xlsx.
        EXPECT_TRUE(std::filesystem::exists(folder.File("bus_a" + std::to_string(address) + ".xlsx"))) << result.output;
    }
    // The order 3,1 is deliberately not sorted: modules are polled as listed. The count applies to
    // each module, so 2 gives four lines.
    const ProgramResult jsonl = On({"watch", "--address", "3,1", "--interval", "0", "--count", "2", "--json"});
    const ProgramResult order =
        Python("import json,sys; print([json.loads(l)['address'] for l in open(sys.argv[1])])", jsonl.output, folder);
    EXPECT_EQ(order.output, "[3, 1, 3, 1]\n") << jsonl.output;
    const ProgramResult array = On({"read", "--address", "1,2,3", "--json"});
    ASSERT_EQ(array.exitStatus, 0) << array.output;
    // read gives several modules as one array, unlike watch with its line for each reading, so no
    // Lines mode is needed.
    EXPECT_EQ(loadpanel::testing::SchemaProblems("reading", array.output), ""); // each element of the array
}

// On a terminal the scan says where it is; the line is gone before each module found and at the end. (Through a
// pipe, as above, there is no such line.)
TEST_F(ThreeModules, ScanShowsItsProgressOnATerminal) {
    // Only a terminal gets the progress line, so script runs the command on a pseudo-terminal; its
    // -e option passes on the command's exit status.
    const std::string command = std::string(LOADCTL_PROGRAM) + " scan --port " + server_.DevicePath() +
                                " --address 1-4 --timeout 100 --retries 0";
    const ProgramResult result = RunProgram({"/usr/bin/script", "-qfec", command, "/dev/null"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // Address 4 has no module and comes last, so the final progress text still says 3 found. The
    // second carriage return and erase sequence is the line being wiped at the end.
    EXPECT_NE(result.output.find("\rscanning 9600 baud, address 4 (4 of 4), 3 found\x1b[K\r\x1b[K"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\r\x1b[Kaddress 2 at 9600 baud"), std::string::npos) << result.output;
}

// The whole output is compared, so a progress line printed into the pipe would fail this. Silent
// addresses 4 and 5 are no error as long as some module answered; status 1 is for none at all.
TEST_F(ThreeModules, ScanFindsEveryModule) {
    const ProgramResult result = On({"scan", "--address", "1-5", "--timeout", "100", "--retries", "0"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "address 1 at 9600 baud\naddress 2 at 9600 baud\naddress 3 at 9600 baud\n");
    const ProgramResult none = On({"scan", "--address", "10-12", "--timeout", "50", "--retries", "0"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.output.find("no module answered"), std::string::npos) << none.output;
}

} // namespace

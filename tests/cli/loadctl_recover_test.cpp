// loadctl recover and loadctl report: what a kill, a crash or a full disk left is finished from the files alone,
// without a port or a display; a report file appears only whole, and loadctl says "wrote" only for those.
#include "capacity_recovery.h"
#include "capacity_results.h"
#include "data_file.h"
#include "loadctl_run.h"
#include "new_file.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace loadpanel;
using namespace std::chrono_literals;

constexpr std::int64_t kStartMs = 1'800'000'000'000;
const std::string kJournal = "\xEF\xBB\xBF序号,时间,电流,电压,功率,温度,内阻,容量,能量,放电时间\r\n"
                             "1,2027-01-15 08时:00分:00秒,1.000A,3.900V,3.90W,25℃,80mΩ,0.001Ah,0.004Wh, 00:00:01\r\n";

// A variable taken away for the life of the object, as in a shell that never set it.
class Unset {
public:
    explicit Unset(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
        ::unsetenv(name);
    }
    ~Unset() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// What a kill leaves of a test: its settings and its data file; no summary.
capacity::CapacityFiles LeaveTest(const std::string& folder, const std::string& logName, int rows = 10) {
    capacity::CapacitySettings settings;
    settings.label = "cell";
    settings.cutoffV = 3.0;
    settings.openCircuitV = 4.1;
    settings.startMs = kStartMs;
    settings.logName = logName;
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, logName);
    EXPECT_EQ(capacity::WriteNewFile(files.settings, capacity::SettingsJson(settings)), "");
    std::string error;
    auto data = log::DataFile::Create(log::DataFilePath(folder, logName), kStartMs, false, error);
    EXPECT_TRUE(data) << error;
    for (int i = 0; data && i < rows; ++i) {
        protocol::Measurement m;
        m.acceptedMs = kStartMs + 500 * (i + 1);
        m.voltage10mV = static_cast<std::uint16_t>(400 - i);
        m.currentMa = 1000;
        m.capacityMah = static_cast<std::uint32_t>(i);
        m.outputOn = true;
        data->Append(m, "");
    }
    return files;
}

// The same test ended, its report refused: the summary is there and says the report is missing.
capacity::CapacityFiles LeaveFailedReport(const std::string& folder, const std::string& logName) {
    const capacity::CapacityFiles files = LeaveTest(folder, logName);
    runcontrol::RecoveredRun test;
    std::string error;
    EXPECT_TRUE(runcontrol::RecoverRun(files.settings, test, error)) << error;
    EXPECT_EQ(runcontrol::WriteRunResults(test.files, test.summary, test.readings,
                                          [](const capacity::CapacityFiles&, const capacity::Summary&,
                                             const std::vector<protocol::Measurement>&) { return QString("no"); })
                  .size(),
              1);
    return files;
}

std::string Read(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Names in `folder` holding `part`.
std::vector<std::string> NamesWith(const std::string& folder, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// Kill -9 leaves a journal for every kind of log, and a test cut short; recover, run where no display is,
// makes every workbook and the test's summary and report, and leaves alone what is not its own to take.
TEST(Recover, EveryJournalAndACutShortTestWithoutADisplay) {
    TempFolder folder;
    const std::string dir = folder.Path().string();
    const std::vector<std::string> logs{"2027-01-15_08时00分00秒", "cellA_2027-01-15_08时00分00秒", "h", "h_a2"};
    for (const std::string& name : logs) {
        std::ofstream(folder.File(name + ".csv")) << kJournal;
    }
    std::ofstream(folder.File("run.csv")) << "time,address,current_a\n"; // a watch's own .csv: not a journal
    const capacity::CapacityFiles cut = LeaveTest(dir, "cell_2027-01-15_08时00分00秒");
    // One still running elsewhere: held, so not taken.
    const capacity::CapacityFiles running = LeaveTest(dir, "busy_2027-01-15_09时00分00秒");
    const int runner = ::open(running.settings.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(runner, LOCK_EX | LOCK_NB), 0);

    ProgramResult result;
    {
        const Unset platform("QT_QPA_PLATFORM");
        const Unset display("DISPLAY");
        const Unset wayland("WAYLAND_DISPLAY");
        const Unset runtime("XDG_RUNTIME_DIR");
        result = Loadctl({"recover", "--folder", dir});
    }
    ::close(runner);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (const std::string& name : logs) {
        EXPECT_TRUE(Exists(folder.File(name + ".xlsx"))) << name << result.output;
        EXPECT_FALSE(Exists(folder.File(name + ".csv"))) << name;
        EXPECT_NE(result.output.find(folder.File(name + ".xlsx")), std::string::npos) << result.output;
    }
    EXPECT_EQ(Read(folder.File("run.csv")), "time,address,current_a\n");
    for (const std::string& path : {cut.summary, cut.html, cut.pdf}) {
        EXPECT_TRUE(Exists(path)) << path << result.output;
    }
    EXPECT_NE(result.output.find("wrote " + cut.summary + ", " + cut.html + ", " + cut.pdf), std::string::npos)
        << result.output;
    const std::string summary = Read(cut.summary);
    EXPECT_NE(summary.find("\"stop_reason\": \"interrupted\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"report_missing\": false"), std::string::npos) << summary;
    EXPECT_FALSE(Exists(running.summary)) << "a running test was taken over";
    EXPECT_EQ(result.output.find("XDG_RUNTIME_DIR"), std::string::npos) << result.output;
    // Into the default cell library, against its label, marked interrupted.
    const ProgramResult stored = Loadctl({"cells", "show", "cell", "--json"});
    ASSERT_EQ(stored.exitStatus, 0) << stored.output;
    EXPECT_NE(stored.output.find("\"interrupted\": true"), std::string::npos) << stored.output;
    EXPECT_NE(stored.output.find(cut.summary), std::string::npos) << stored.output;

    const ProgramResult again = Loadctl({"recover", "--folder", dir});
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("unfinished test busy_"), std::string::npos) << "free again: " << again.output;
}

// A report the disk refused: the real reason, no part of a file, no "wrote" for it, and the summary keeps that
// it is missing; once there is room, loadctl report writes it.
TEST(Report, AFullDiskLeavesNoPartAndTheReportIsWrittenLater) {
    SmallDisk disk("2m");
    SKIP_WITHOUT(disk);
    const capacity::CapacityFiles files = LeaveFailedReport(disk.path(), "cell_2027-01-15_08时00分00秒");
    disk.Fill();
    ProgramResult refused;
    {
        const Unset runtime("XDG_RUNTIME_DIR"); // Qt says so on standard error: not the reason
        refused = Loadctl({"report", files.summary});
    }
    EXPECT_EQ(refused.exitStatus, 5) << refused.output;
    EXPECT_NE(refused.output.find("No space left on device"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("XDG_RUNTIME_DIR"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("wrote " + files.summary + ", " + files.html), std::string::npos) << refused.output;
    EXPECT_EQ(NamesWith(disk.path(), ".report"), std::vector<std::string>{}) << "a part of a report stayed";
    EXPECT_NE(Read(files.summary).find("\"report_missing\": true"), std::string::npos);

    disk.Free();
    const ProgramResult written = Loadctl({"report", files.summary});
    EXPECT_EQ(written.exitStatus, 0) << written.output;
    EXPECT_NE(written.output.find("wrote " + files.summary + ", " + files.html + ", " + files.pdf), std::string::npos)
        << written.output;
    EXPECT_NE(Read(files.summary).find("\"report_missing\": false"), std::string::npos);
    EXPECT_NE(Read(files.html).find("</html>"), std::string::npos);
}

TEST(Report, WhatIsNotASummaryIsRefused) {
    TempFolder folder;
    std::ofstream(folder.File("x.summary.json")) << "{}";
    const ProgramResult result = Loadctl({"report", folder.File("x.summary.json")});
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("not a test summary"), std::string::npos) << result.output;
    EXPECT_EQ(Loadctl({"report"}).exitStatus, 2);
    EXPECT_EQ(Loadctl({"recover", "--folder", folder.File("none")}).exitStatus, 2);
}

} // namespace

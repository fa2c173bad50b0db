// A test a crash left behind: found by its settings without a summary, read back from its data file, and
// written out so it is not offered again.
#include "capacity_recovery.h"
#include "capacity_results.h"
#include "data_file.h"
#include "new_file.h"
#include "program_file.h"
#include "program_summary.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace loadpanel::runcontrol {
namespace {

constexpr std::int64_t kStartMs = 1'800'000'000'000;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Folder() const { return dir_.path().toStdString(); }

    // A test's settings and `rows` readings of its data file, as a crash leaves them.
    // `marks`: the event word of each row by its index.
    void LeaveTest(const std::string& logName, int rows, const std::string& label = "cell",
                   const std::map<int, std::string>& marks = {}) {
        capacity::CapacitySettings settings;
        settings.label = label;
        settings.cutoffV = 3.0;
        settings.openCircuitV = 4.15;
        settings.startMs = kStartMs;
        settings.logName = logName;
        ASSERT_EQ(capacity::WriteNewFile(capacity::CapacityFilesFor(Folder(), logName).settings,
                                         capacity::SettingsJson(settings)),
                  "");
        std::string error;
        auto data = log::DataFile::Create(log::DataFilePath(Folder(), logName), kStartMs, false, error);
        ASSERT_TRUE(data) << error;
        for (int i = 0; i < rows; ++i) {
            protocol::Measurement m;
            m.acceptedMs = kStartMs + 500 * (i + 1);
            m.voltage10mV = static_cast<std::uint16_t>(400 - i);
            m.currentMa = 1000;
            m.capacityMah = static_cast<std::uint32_t>(i * 10);
            m.outputOn = true;
            const auto mark = marks.find(i);
            ASSERT_TRUE(data->Append(m, mark == marks.end() ? std::string() : mark->second));
        }
    }

    QTemporaryDir dir_;
};

TEST_F(RecoveryTest, AnUnfinishedTestIsFoundReadAndWrittenOnce) {
    LeaveTest("a_2027-01-01_10时00分00秒", 20);
    LeaveTest("b_2027-01-02_10时00分00秒", 3);
    // A finished test has its summary.
    LeaveTest("c_2027-01-03_10时00分00秒", 3);
    ASSERT_EQ(capacity::WriteNewFile(capacity::CapacityFilesFor(Folder(), "c_2027-01-03_10时00分00秒").summary, "{}"),
              "");
    // A link is not ours to follow.
    ASSERT_EQ(
        ::symlink((Folder() + "/a_2027-01-01_10时00分00秒.test.json").c_str(), (Folder() + "/d.test.json").c_str()), 0);

    const std::vector<std::string> found = FindUnfinishedRuns(Folder());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::filesystem::path(found[0]).filename(), "a_2027-01-01_10时00分00秒.test.json");

    RecoveredRun test;
    std::string error;
    ASSERT_TRUE(RecoverRun(found[0], test, error)) << error;
    EXPECT_EQ(test.readings.size(), 20u);
    EXPECT_EQ(test.summary.reason, capacity::StopReason::kInterrupted);
    EXPECT_DOUBLE_EQ(test.summary.capacityAh, 0.19);
    EXPECT_DOUBLE_EQ(test.summary.settings.openCircuitV, 4.15);
    EXPECT_DOUBLE_EQ(test.summary.endVoltageV.value(), 3.81);

    int reports = 0;
    const QStringList problems = WriteRunResults(test.files, test.summary, test.readings,
                                                 [&](const capacity::CapacityFiles&, const capacity::Summary& s,
                                                     const std::vector<protocol::Measurement>& readings) {
                                                     ++reports;
                                                     EXPECT_EQ(s.readings, readings.size());
                                                     return QString();
                                                 });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(' ').toStdString();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(FindUnfinishedRuns(Folder()).size(), 1u);
    // A second write never replaces the first.
    EXPECT_EQ(WriteRunResults(test.files, test.summary, test.readings, nullptr).size(), 1);
}

// A test still running elsewhere (a second window, loadctl) holds its settings file: it is not unfinished, and
// nobody else reads it back or writes its results.
TEST_F(RecoveryTest, ATestHeldByItsRunnerIsNeitherOfferedNorTaken) {
    const std::string logName = "a_2027-01-01_10时00分00秒";
    LeaveTest(logName, 5);
    const std::string settings = capacity::CapacityFilesFor(Folder(), logName).settings;
    const int runner = ::open(settings.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(runner, 0);
    ASSERT_EQ(::flock(runner, LOCK_EX | LOCK_NB), 0);

    EXPECT_TRUE(FindUnfinishedRuns(Folder()).empty());
    RecoveredRun test;
    std::string error;
    EXPECT_FALSE(RecoverRun(settings, test, error));
    EXPECT_EQ(error, "该测试仍在另一个程序中运行");
    EXPECT_FALSE(std::filesystem::exists(capacity::CapacityFilesFor(Folder(), logName).summary));

    ::close(runner); // the runner crashed, or ended without its summary
    ASSERT_EQ(FindUnfinishedRuns(Folder()), std::vector<std::string>{settings});
    ASSERT_TRUE(RecoverRun(settings, test, error)) << error;
    // While this one writes the results, the test is held for everyone else.
    const int other = ::open(settings.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
}

// A report that failed: the summary says so (a field added, every other one as before), the test is offered
// for its report alone, and once that is written the summary says so too and nothing is offered.
TEST_F(RecoveryTest, AFailedReportIsKeptInTheSummaryAndWrittenAgain) {
    const std::string logName = "cell_2027-01-01_10时00分00秒";
    LeaveTest(logName, 8);
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(Folder(), logName);
    RecoveredRun test;
    std::string error;
    ASSERT_TRUE(RecoverRun(files.settings, test, error)) << error;
    const QStringList failed =
        WriteRunResults(test.files, test.summary, test.readings,
                        [](const capacity::CapacityFiles&, const capacity::Summary&,
                           const std::vector<protocol::Measurement>&) { return QStringLiteral("disk full"); });
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("disk full")));
    test.lock.Release();

    std::string text;
    ASSERT_TRUE(capacity::ReadSmallFile(files.summary, text, error));
    EXPECT_NE(text.find("\"report_missing\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"stop_reason\": \"interrupted\""), std::string::npos) << text;
    EXPECT_TRUE(FindUnfinishedRuns(Folder()).empty());
    const std::vector<RunToFinish> runs = FindRunsToFinish(Folder());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].path, files.summary);
    EXPECT_TRUE(runs[0].reportOnly);

    // A kill while the report was drawn left part of its page under a temporary name.
    ASSERT_EQ(
        capacity::WriteNewFile(Folder() + "/." + std::filesystem::path(files.pdf).filename().string() + ".part-AbC123",
                               "%PDF-1.4 cut"),
        "");
    RecoveredRun again;
    ASSERT_TRUE(RecoverRunToFinish(runs[0], again, error)) << error;
    EXPECT_EQ(again.summary.reason, capacity::StopReason::kInterrupted);
    EXPECT_EQ(again.readings.size(), 8u);
    int reports = 0;
    EXPECT_TRUE(FinishRun(runs[0], again,
                          [&](const capacity::CapacityFiles&, const capacity::Summary&,
                              const std::vector<protocol::Measurement>&) {
                              ++reports;
                              return QString();
                          })
                    .isEmpty());
    EXPECT_EQ(reports, 1);
    again.lock.Release();
    std::string after;
    ASSERT_TRUE(capacity::ReadSmallFile(files.summary, after, error));
    EXPECT_NE(after.find("\"report_missing\": false"), std::string::npos) << after;
    EXPECT_EQ(after.substr(0, after.find("\"report_missing\"")), text.substr(0, text.find("\"report_missing\"")))
        << "only the field changes";
    EXPECT_TRUE(FindRunsToFinish(Folder()).empty());
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
}

TEST_F(RecoveryTest, WhatCannotBeReadIsSaid) {
    RecoveredRun test;
    std::string error;
    ASSERT_EQ(capacity::WriteNewFile(Folder() + "/bad.test.json", "{ not json"), "");
    EXPECT_FALSE(RecoverRun(Folder() + "/bad.test.json", test, error));
    EXPECT_EQ(error, "测试设置已损坏：not JSON");

    // Settings naming another log than their own file name.
    LeaveTest("real", 2);
    std::filesystem::copy_file(Folder() + "/real.test.json", Folder() + "/other.test.json");
    EXPECT_FALSE(RecoverRun(Folder() + "/other.test.json", test, error));
    EXPECT_EQ(error, "测试设置与文件名不符");

    // Settings without their data file.
    std::filesystem::remove(log::DataFilePath(Folder(), "real"));
    EXPECT_FALSE(RecoverRun(Folder() + "/real.test.json", test, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(RecoveryTest, ALogNameLeavingTheFolderIsRefused) {
    capacity::CapacitySettings settings;
    settings.logName = "../x";
    ASSERT_EQ(capacity::WriteNewFile(Folder() + "/x.test.json", capacity::SettingsJson(settings)), "");
    RecoveredRun test;
    std::string error;
    EXPECT_FALSE(RecoverRun(Folder() + "/x.test.json", test, error));
    EXPECT_EQ(error, "测试设置中的记录名无效");
}

// A program cut short is found as a test is, by the same code the window's offer and loadctl recover use, and
// its summary says the step the data file last marked; its report written again keeps that section.
TEST_F(RecoveryTest, AProgramCutShortIsFinishedInterruptedAtTheStepItReached) {
    const std::string name = "p_2027-01-04_10时00分00秒";
    LeaveTest(name, 12, "p",
              {{0, "test_start step_start:1"}, {5, "step_end:1 step_start:2"}, {9, "step_end:2 step_start:3"}});
    std::vector<capacity::ProgramProblem> problems;
    const std::optional<capacity::Program> program = capacity::ReadProgramJson(
        R"({"format": "loadpanel-program", "version": 1, "name": "p", "steps": [
            {"kind": "cc", "current_a": 1, "until": {"time_s": 2}}, {"kind": "rest", "until": {"time_s": 2}},
            {"kind": "cp", "power_w": 4, "until": {"time_s": 2}}]})",
        problems);
    ASSERT_TRUE(program);
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(Folder(), name);
    ASSERT_EQ(capacity::WriteNewFile(ProgramFileFor(files), capacity::ProgramJson(*program)), "");

    const std::vector<RunToFinish> runs = FindRunsToFinish(Folder());
    ASSERT_EQ(runs.size(), 1u);
    RecoveredRun test;
    std::string error;
    ASSERT_TRUE(RecoverRunToFinish(runs[0], test, error)) << error;
    ASSERT_TRUE(test.program);
    EXPECT_TRUE(test.program->interrupted);
    EXPECT_EQ(test.program->endStep, 2);
    // The report fails, so it is left to write again.
    const QStringList written =
        FinishRun(runs[0], test,
                  [](const capacity::CapacityFiles&, const capacity::Summary&,
                     const std::vector<protocol::Measurement>&) { return QStringLiteral("no report today"); });
    EXPECT_EQ(written.size(), 1);
    const auto stored = [&files] {
        std::string text;
        std::string why;
        EXPECT_TRUE(capacity::ReadSmallFile(files.summary, text, why)) << why;
        std::optional<capacity::StoredSummary> summary = capacity::ReadSummaryJson(text, why);
        EXPECT_TRUE(summary) << why;
        return summary.value_or(capacity::StoredSummary());
    };
    const capacity::StoredSummary first = stored();
    EXPECT_EQ(first.reason, capacity::StopReason::kInterrupted);
    ASSERT_TRUE(first.program);
    EXPECT_EQ(first.program->endStep, 2);
    EXPECT_EQ(first.program->cause, capacity::EndCause::kNone);
    EXPECT_EQ(first.program->program.steps.size(), 3u);

    test = RecoveredRun(); // its lock released, as at the next start
    const std::vector<RunToFinish> again = FindRunsToFinish(Folder());
    ASSERT_EQ(again.size(), 1u);
    ASSERT_TRUE(again[0].reportOnly);
    RecoveredRun report;
    ASSERT_TRUE(RecoverRunToFinish(again[0], report, error)) << error;
    EXPECT_TRUE(FinishRun(again[0], report,
                          [](const capacity::CapacityFiles& f, const capacity::Summary&,
                             const std::vector<protocol::Measurement>&) {
                              return QString::fromStdString(capacity::WriteNewFile(f.html, "report"));
                          })
                    .isEmpty());
    const capacity::StoredSummary second = stored();
    ASSERT_TRUE(second.program);
    EXPECT_EQ(second.program->endStep, 2);
    EXPECT_FALSE(second.reportMissing);
    EXPECT_TRUE(FindRunsToFinish(Folder()).empty());
}

} // namespace
} // namespace loadpanel::runcontrol

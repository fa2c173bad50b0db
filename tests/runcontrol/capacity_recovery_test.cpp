// A test a crash left behind: found by its settings without a summary, read back from its data file, and
// written out so it is not offered again.
#include "capacity_recovery.h"
#include "capacity_results.h"
#include "data_file.h"
#include "new_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace loadpanel::runcontrol {
namespace {

constexpr std::int64_t kStartMs = 1'800'000'000'000;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Folder() const { return dir_.path().toStdString(); }

    // A test's settings and `rows` readings of its data file, as a crash leaves them.
    void LeaveTest(const std::string& logName, int rows, const std::string& label = "cell") {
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
            ASSERT_TRUE(data->Append(m, ""));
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

} // namespace
} // namespace loadpanel::runcontrol

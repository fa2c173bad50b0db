/*
 * Exercises the data file, a CSV with one row a reading, from both ends. The fixture's tests write
 * through DataFile, then compare the bytes or read them back with Python's csv module or with
 * ReadDataFile. The parameterised tests hand ready-made texts to ParseDataFile, many of them a
 * good row with one field replaced. Elapsed time is counted from kBegan, and the fixture sets a
 * zone eight hours east, so a UTC instant and its written local time are easy to tell apart.
 */
#include "data_file.h"
#include "data_file_reader.h"
#include "journal_recovery.h"
#include "log_format.h"
#include "log_test_support.h"
#include "workbook_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace loadpanel::log {
namespace {

constexpr std::int64_t kBegan = 1767604023000; // 2026-01-05 09:07:03 UTC
// Thirteen columns, ended by a bare line feed; the tests compare it byte for byte.
constexpr const char* kHeader = "time,elapsed_s,current_a,voltage_v,power_w,capacity_ah,energy_wh,resistance_mohm,"
                                "temperature_c,discharge_time_s,status,output,event\n";

// Every field is a whole number in the module's small units, while the file has amperes, volts and
// so on: 1234 mA is written as 1.234, 1205 steps of 10 mV as 12.05 and 66036 mAh as 66.036. Only
// the time differs from call to call.
protocol::Measurement Sample(std::int64_t ms) {
    protocol::Measurement m;
    m.acceptedMs = ms;
    m.currentMa = 1234;
    m.voltage10mV = 1205;
    m.powerMw = 14870;
    m.capacityMah = 66036;
    m.energyMwh = 789;
    m.resistanceMohm = 85;
    m.temperatureC = 31;
    m.dischargeSeconds = 3723;
    m.status = 0;
    m.outputOn = true;
    return m;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CST-8", 1); // eight hours east, no summer time
        tzset();
    }
    // The zone is set for the whole process, so it is put back for the tests that follow.
    void TearDown() override { UseUtc(); }

    // A failure is recorded with its reason but does not stop the test, as a helper with a return
    // value cannot use ASSERT. Callers therefore need their own ASSERT_NE before they use the
    // pointer.
    std::unique_ptr<DataFile> Create(const std::string& path) {
        std::string error;
        auto file = DataFile::Create(path, kBegan, true, error);
        EXPECT_NE(file, nullptr) << error;
        return file;
    }

    TempFolder folder_;
};

// Reads the file while it is still open for writing, so header and rows must have reached it by
// the time Create and Append return, not when the object is destroyed.
TEST_F(DataFileTest, HeaderThenOneRowAReadingAsNumbers) {
    const std::string path = DataFilePath(folder_.path(), "2026-01-05_17时07分03秒");
    EXPECT_EQ(path, folder_ / "2026-01-05_17时07分03秒.data.csv");
    auto file = Create(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadWholeFile(path), kHeader); // the header is there before any reading

    ASSERT_TRUE(file->Append(Sample(kBegan + 250), "output_on"));
    // 61 005 ms after 17:07:03 is 17:08:04.005, with 61.005 in the elapsed column. The small
    // values, 5 mA and 7 steps of 10 mV, must keep their leading zeros: 0.005 and 0.07.
    protocol::Measurement tripped = Sample(kBegan + 61'005);
    tripped.status = 1;
    tripped.outputOn = false;
    tripped.currentMa = 5;
    tripped.voltage10mV = 7;
    ASSERT_TRUE(file->Append(tripped, "trip_uvlo"));
    // An empty event still has its column, so the row ends with a comma.
    ASSERT_TRUE(file->Append(Sample(kBegan + 61'505), ""));
    EXPECT_TRUE(file->ok());
    EXPECT_EQ(ReadWholeFile(path), std::string(kHeader) +
                                       "2026-01-05T17:07:03.250+08:00,0.250,1.234,12.05,14.870,66.036,0.789,85,31,"
                                       "3723,0,1,output_on\n"
                                       "2026-01-05T17:08:04.005+08:00,61.005,0.005,0.07,14.870,66.036,0.789,85,31,"
                                       "3723,1,0,trip_uvlo\n"
                                       "2026-01-05T17:08:04.505+08:00,61.505,1.234,12.05,14.870,66.036,0.789,85,31,"
                                       "3723,0,1,\n");
}

TEST_F(DataFileTest, PythonsCsvModuleReadsItAsNumbers) {
    const std::string path = folder_ / "run.data.csv";
    auto file = Create(path);
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 3; ++i) {
        protocol::Measurement m = Sample(kBegan + i * 500);
        // Gives 12.00, 11.99 and 11.98 V, so mixed-up rows would be noticed.
        m.voltage10mV = static_cast<std::uint16_t>(1200 - i);
        file->Append(m, i == 2 ? "test_stop" : "");
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(READ_DATA_CSV_SCRIPT), QString::fromStdString(path)});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray header = root.value("header").toArray();
    ASSERT_EQ(header.size(), 13);
    EXPECT_EQ(header[0].toString(), "time");
    EXPECT_EQ(header[12].toString(), "event");
    const QJsonArray rows = root.value("rows").toArray();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row.value("ms").toDouble(), static_cast<double>(kBegan + i * 500));
        // The offset written in the time, +08:00, in seconds: 28 800.
        EXPECT_EQ(row.value("offset_s").toDouble(), 8 * 3600.0);
        const QJsonArray n = row.value("numbers").toArray();
        // The thirteen columns less time, status, output and event, which the script reports by
        // themselves.
        ASSERT_EQ(n.size(), 9);
        EXPECT_DOUBLE_EQ(n[0].toDouble(), i * 0.5);
        EXPECT_DOUBLE_EQ(n[1].toDouble(), 1.234);
        EXPECT_DOUBLE_EQ(n[2].toDouble(), 12.0 - i * 0.01);
        EXPECT_DOUBLE_EQ(n[3].toDouble(), 14.87);
        EXPECT_DOUBLE_EQ(n[4].toDouble(), 66.036);
        EXPECT_DOUBLE_EQ(n[5].toDouble(), 0.789);
        EXPECT_DOUBLE_EQ(n[6].toDouble(), 85);
        EXPECT_DOUBLE_EQ(n[7].toDouble(), 31);
        EXPECT_DOUBLE_EQ(n[8].toDouble(), 3723);
        EXPECT_EQ(row.value("status").toInt(), 0);
        EXPECT_EQ(row.value("output").toInt(), 1);
        EXPECT_EQ(row.value("event").toString(), i == 2 ? "test_stop" : "");
    }
}

// Compares whole numbers field by field, so writing with decimals and parsing again must not lose
// the last digit. The error from the file is zero, not merely small.
TEST_F(DataFileTest, ReadsBackWhatItWrote) {
    const std::string path = folder_ / "back.data.csv";
    auto file = Create(path);
    ASSERT_NE(file, nullptr);
    std::vector<protocol::Measurement> written;
    for (int i = 0; i < 50; ++i) {
        // Steps of 499 ms make the milliseconds differ from row to row.
        protocol::Measurement m = Sample(kBegan + i * 499);
        // The largest, 49 × 1311 = 64 239, still fits the 16 bits of the field; one step more than
        // 49 would too, but 50 × 1311 is already 65 550.
        m.currentMa = static_cast<std::uint16_t>(i * 1311);
        m.capacityMah = static_cast<std::uint32_t>(i) * 100'003u;
        m.status = i == 40 ? 4 : 0;
        m.outputOn = i % 3 != 0;
        written.push_back(m);
        file->Append(m, "");
    }
    std::vector<protocol::Measurement> read;
    std::string error;
    ASSERT_TRUE(ReadDataFile(path, read, error)) << error;
    // Has to stop the test when the sizes differ, because the loop indexes both lists.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].acceptedMs, written[i].acceptedMs);
        EXPECT_EQ(read[i].currentMa, written[i].currentMa);
        EXPECT_EQ(read[i].voltage10mV, written[i].voltage10mV);
        EXPECT_EQ(read[i].powerMw, written[i].powerMw);
        EXPECT_EQ(read[i].capacityMah, written[i].capacityMah);
        EXPECT_EQ(read[i].energyMwh, written[i].energyMwh);
        EXPECT_EQ(read[i].resistanceMohm, written[i].resistanceMohm);
        EXPECT_EQ(read[i].temperatureC, written[i].temperatureC);
        EXPECT_EQ(read[i].dischargeSeconds, written[i].dischargeSeconds);
        EXPECT_EQ(read[i].status, written[i].status);
        EXPECT_EQ(read[i].outputOn, written[i].outputOn);
    }
}

// A disk full for a while: the rows it refused wait and go first once it takes them again, so the file has every
// reading once, in order, and reads back whole.
TEST_F(DataFileTest, AFolderFullForAWhileLosesNoRow) {
    // A small file system that the test can fill up and free again; where one cannot be had, the
    // next line skips the test.
    SmallDisk disk("1m");
    SKIP_WITHOUT(disk);
    const std::string path = disk.path() + "/full.data.csv";
    auto file = Create(path);
    ASSERT_NE(file, nullptr);
    int next = 0;
    // The counter moves on even when the row is refused, so it ends as the number of readings
    // offered, and reading n always has the time kBegan + 500 n.
    const auto append = [&] { return file->Append(Sample(kBegan + 500 * next++), ""); };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(append());
    }
    disk.Fill();
    // Stops at the first refusal. The bound keeps the loop from running on if the disk never gets
    // full, and the assertion after it reports that case.
    while (next < 5000 && append()) { // the file's last page still takes a few rows
    }
    ASSERT_LT(next, 5000) << "the full disk took every row";
    EXPECT_FALSE(file->ok());
    // Together with the row that ended the loop, 31 rows are now waiting.
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(append());
    }
    disk.Free();
    // A single call has to write the 31 waiting rows and then its own; only then does it return
    // true and ok recover.
    EXPECT_TRUE(append());
    EXPECT_TRUE(file->ok());

    std::vector<protocol::Measurement> read;
    std::string error;
    ASSERT_TRUE(ReadDataFile(path, read, error)) << error;
    ASSERT_EQ(read.size(), static_cast<std::size_t>(next));
    for (int i = 0; i < next; ++i) {
        // Row i must carry the time of reading i, which would show a lost, doubled or misplaced
        // row at once.
        EXPECT_EQ(read[static_cast<std::size_t>(i)].acceptedMs, kBegan + 500 * i) << "row " << i;
    }
}

// Create must refuse an existing name and leave what is there unchanged. The link is a case of its
// own: opening it for writing would reach the target, a file outside the name that was asked for.
TEST_F(DataFileTest, NeverWritesIntoAFileOrLinkThatIsThere) {
    const std::string taken = folder_ / "taken.data.csv";
    WriteWholeFile(taken, "someone's\n");
    std::string error;
    EXPECT_EQ(DataFile::Create(taken, kBegan, true, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadWholeFile(taken), "someone's\n");

    const std::string target = folder_ / "target";
    WriteWholeFile(target, "precious\n");
    const std::string link = folder_ / "link.data.csv";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(DataFile::Create(link, kBegan, true, error), nullptr);
    EXPECT_EQ(ReadWholeFile(target), "precious\n");
}

TEST_F(DataFileTest, AnEventThatIsNoWordOfOursIsAProgrammingError) {
    auto file = Create(folder_ / "events.data.csv");
    ASSERT_NE(file, nullptr);
    // "trip" is only the beginning of known words, and the comma in "gap,clear" would add a column
    // to the row. Both are refused by an exception, not by a false return, which stands for a
    // failed write.
    EXPECT_THROW(file->Append(Sample(kBegan), "trip"), std::invalid_argument);
    EXPECT_THROW(file->Append(Sample(kBegan), "gap,clear"), std::invalid_argument);
    for (const char* word :
         {"output_on", "output_off", "trip_uvlo", "trip_opp", "trip_otp", "clear", "gap", "test_start", "test_stop"}) {
        EXPECT_TRUE(file->Append(Sample(kBegan), word)) << word;
    }
    // A program's steps, counted from 1, and several words of one row joined by single spaces.
    for (const char* word : {"step_start:1", "step_end:12", "test_start step_start:1", "step_end:2 step_start:3",
                             "step_end:3 test_stop"}) {
        EXPECT_TRUE(file->Append(Sample(kBegan), word)) << word;
    }
    // In turn: a step of 0, no number, a letter, a leading zero, a space at the end, two spaces
    // between words, an unknown word after a good one, and an unknown word with a number.
    for (const char* word : {"step_start:0", "step_start:", "step_start:x", "step_end:03", "step_start:1 ",
                             "step_end:1  test_stop", "step_start:1 trip", "step_stop:1"}) {
        EXPECT_THROW(file->Append(Sample(kBegan), word), std::invalid_argument) << word;
    }
}

// A data file also ends in .csv, so recovery has to tell it from a journal by the longer ending,
// or it would turn it into a workbook named .data.xlsx. A new log must in turn give way to the
// data file's name.
TEST_F(DataFileTest, RecoveryLeavesADataFileAloneAndANewLogDoesNotTakeItsName) {
    UseUtc();
    const std::string name = FormatLogFileName(kMonday);
    const std::string data = DataFilePath(folder_.path(), name);
    WriteWholeFile(data, kHeader);
    EXPECT_TRUE(RecoverJournals({folder_.path()}).empty());
    EXPECT_EQ(ReadWholeFile(data), kHeader);
    EXPECT_FALSE(FileExists(folder_ / (name + ".data.xlsx")));

    WorkbookLog log(folder_.path(), {folder_ / "fallback", false});
    log.BeginLog(kMonday);
    // No workbook or journal of that name is there; the data file alone makes the log move on to
    // the suffix _2.
    EXPECT_EQ(log.LogFileName(), name + "_2");
    log.SaveLog();
}

// One text and the verdict expected of the parser. The message is compared whole, and the count of
// readings matters only when the message is empty.
struct ReadCase {
    // Also used as the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::string text;
    const char* message; // empty: read without error
    std::size_t readings;
};

// Found by GoogleTest by its name and signature; a failing case is printed as its name and not as
// the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kRow = "2026-01-05T17:07:03.250+08:00,0.250,1.234,12.05,14.870,66.036,0.789,85,31,3723,0,1,\n";

// Cuts the line end off, steps over as many commas as the column's number, replaces the text up to
// the next comma and puts the line end back. With column 3 and "12.051" the 12.05 is replaced. For
// column 12, the empty event, there is no further comma, so the value is added at the end. Columns
// run from 0 to 12: at 13 the search fails, npos + 1 wraps to 0 and the time would be overwritten.
std::string WithField(std::size_t column, const std::string& value) {
    std::string row = kRow.substr(0, kRow.size() - 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < column; ++i) {
        start = row.find(',', start) + 1;
    }
    const std::size_t end = row.find(',', start);
    return row.replace(start, (end == std::string::npos ? row.size() : end) - start, value) + "\n";
}

class DataFileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DataFileReadTest, JudgesTheFile) {
    // Starts with one reading in the list, so the test also shows that the parser clears what the
    // caller passes in, on success as on failure.
    std::vector<protocol::Measurement> readings{protocol::Measurement{}};
    std::string error;
    const bool ok = ParseDataFile(GetParam().text, readings, error);
    if (std::string(GetParam().message).empty()) {
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(readings.size(), GetParam().readings);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, GetParam().message);
        EXPECT_TRUE(readings.empty()); // nothing half-read
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DataFileReadTest,
    ::testing::Values(
        ReadCase{"Ours", kHeader + kRow + kRow, "", 2}, ReadCase{"HeaderOnly", kHeader, "", 0},
        ReadCase{"CrLfLineEnds",
                 "time,elapsed_s,current_a,voltage_v,power_w,capacity_ah,energy_wh,resistance_mohm,"
                 "temperature_c,discharge_time_s,status,output,event\r\n" +
                     kRow,
                 "", 1},
        ReadCase{"ALastLineCutShortByACrashIsLeftOut", kHeader + kRow + kRow.substr(0, 40), "", 1},
        ReadCase{"Empty", "", "不是本程序的数据文件：第 1 行不是数据文件的表头。", 0},
        ReadCase{"TheWorkbooksJournal", "\xEF\xBB\xBF序号,时间,电流\r\n1,x,y\r\n",
                 "不是本程序的数据文件：第 1 行不是数据文件的表头。", 0},
        ReadCase{"AColumnMissing", kHeader + kRow + kRow.substr(0, kRow.rfind(',', kRow.size() - 2)) + "\n",
                 "数据文件已损坏：第 3 行有 12 列，应有 13 列。", 0},
        ReadCase{"ABadNumber", kHeader + WithField(3, "12,5"), "数据文件已损坏：第 2 行有 14 列，应有 13 列。", 0},
        ReadCase{"ANumberWithTooManyDecimals", kHeader + kRow + WithField(3, "12.051"),
                 "数据文件已损坏：第 3 行的 voltage_v 不对。", 0},
        ReadCase{"ANegativeCurrent", kHeader + WithField(2, "-1.000"), "数据文件已损坏：第 2 行的 current_a 不对。", 0},
        ReadCase{"ACurrentPastTheRegister", kHeader + WithField(2, "65.536"),
                 "数据文件已损坏：第 2 行的 current_a 不对。", 0},
        ReadCase{"ATimeWithoutOffset", kHeader + WithField(0, "2026-01-05T17:07:03.250"),
                 "数据文件已损坏：第 2 行的 time 不对。", 0},
        ReadCase{"ATimeInUtc", kHeader + WithField(0, "2026-01-05T09:07:03Z"), "", 1},
        ReadCase{"AnOutputOfTwo", kHeader + WithField(11, "2"), "数据文件已损坏：第 2 行的 output 不对。", 0},
        ReadCase{"AnUnknownEvent", kHeader + WithField(12, "boom"), "数据文件已损坏：第 2 行的 event 不对。", 0},
        ReadCase{"AnEmptyLine", kHeader + kRow + "\n" + kRow, "数据文件已损坏：第 3 行有 1 列，应有 13 列。", 0}),
    [](const auto& param) { return std::string(param.param.name); });

// 17:07:03.250 at +08:00 and 09:07:03.250 in UTC are the same instant, so both must give kBegan +
// 250, whatever zone the process is in.
TEST(DataFileReadTimeTest, TheOffsetIsTakenIntoAccount) {
    std::vector<protocol::Measurement> east, utc;
    std::string error;
    ASSERT_TRUE(ParseDataFile(kHeader + WithField(0, "2026-01-05T17:07:03.250+08:00"), east, error)) << error;
    ASSERT_TRUE(ParseDataFile(kHeader + WithField(0, "2026-01-05T09:07:03.250Z"), utc, error)) << error;
    ASSERT_EQ(east.size(), 1u);
    ASSERT_EQ(utc.size(), 1u);
    EXPECT_EQ(east[0].acceptedMs, kBegan + 250);
    EXPECT_EQ(utc[0].acceptedMs, kBegan + 250);
}

TEST(DataFileOpenTest, AFileThatCannotBeReadIsNamed) {
    TempFolder folder;
    std::vector<protocol::Measurement> readings;
    std::string error;
    EXPECT_FALSE(ReadDataFile(folder / "missing.data.csv", readings, error));
    EXPECT_EQ(error, "无法打开数据文件：" + (folder / "missing.data.csv") + "（No such file or directory）");
    // A folder gets a reason of its own, "不是文件", where the missing file above has the system's
    // error text.
    EXPECT_FALSE(ReadDataFile(folder.path(), readings, error));
    EXPECT_EQ(error, "无法打开数据文件：" + folder.path() + "（不是文件）");
}

} // namespace
} // namespace loadpanel::log

// A log from header to saved workbook, read back with openpyxl: layout, journal, names and rollover.

#include "csv_record.h"
#include "log_format.h"
#include "log_messages.h"
#include "log_test_support.h"
#include "workbook_log.h"
#include "xlsx_dump.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace loadpanel::log;
namespace fs = std::filesystem;

namespace {

// Each test gets two separate folders: logs are written to folder_, while documents_ is only
// handed over through Options(). Keeping them apart lets a test compare the full list of files in
// folder_ with exactly what a log should leave there.
class LogFolder : public testing::Test {
protected:
    // The tests compare against clock times written out as literals, so the zone must be fixed
    // before a log formats kMonday.
    void SetUp() override { UseUtc(); }
    WorkbookLogOptions Options() const { return FallingBackTo(documents_); }

    TempFolder folder_;
    TempFolder documents_;
};

TEST_F(LogFolder, SavedWorkbookHasTheHeaderTheRowsAndTheTimeStampedName) {
    WorkbookLog log(folder_.path(), Options());
    // BeginLog hands back a result only when it had to save a log that was still open, so the
    // first call gives nothing.
    EXPECT_FALSE(log.BeginLog(kMonday).has_value());
    ASSERT_TRUE(log.IsOpen());
    // Row 1 is the header and LogRow is the row to be written next: 2 after BeginLog, 5 after
    // three readings.
    EXPECT_EQ(log.LogRow(), 2);
    EXPECT_EQ(log.LogFileName(), kMondayName);
    EXPECT_EQ(log.LogPath(), folder_ / (kMondayName + ".xlsx"));
    for (int i = 1; i <= 3; ++i) {
        // An append gives a result only when it fills the workbook. The times are in seconds, so
        // reading 1 is stamped 09:07:04, one second after kMonday.
        EXPECT_FALSE(log.AppendLogRow(SampleRow(i), kMonday + i).has_value());
    }
    EXPECT_EQ(log.LogRow(), 5);
    EXPECT_FALSE(FileExists(log.LogPath())) << "the workbook appears only when saved";

    const SaveResult saved = log.SaveLog();
    EXPECT_EQ(saved.status, SaveStatus::Saved);
    EXPECT_EQ(saved.path, folder_ / (kMondayName + ".xlsx"));
    EXPECT_TRUE(saved.journalPath.empty());
    EXPECT_TRUE(SaveProblemText(saved).empty()) << "a normal save needs no message";
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{kMondayName + ".xlsx"}) << "no journal or part file";

    const XlsxDump dump = DumpXlsx(saved.path);
    EXPECT_EQ(dump.sheets.size(), 1u);
    // An assertion that stops the test, because rows[1] to rows[3] are indexed below: header plus
    // three readings make 4 rows.
    ASSERT_EQ(dump.maxRow, 4);
    EXPECT_EQ(dump.rows[0], ExpectedHeader());
    EXPECT_EQ(dump.rows[1][0], "n:1") << "row 2 holds running number 1, as a number";
    EXPECT_EQ(dump.rows[1], ExpectedCells(1, "2026-01-05 09时:07分:04秒", SampleRow(1)));
    EXPECT_EQ(dump.rows[2], ExpectedCells(2, "2026-01-05 09时:07分:05秒", SampleRow(2)));
    EXPECT_EQ(dump.rows[3], ExpectedCells(3, "2026-01-05 09时:07分:06秒", SampleRow(3)));
    // Index 0 is the running number and index 1 the time, so the reading's own texts begin at
    // index 2. The literals here pin the exact text without going through ExpectedCells.
    EXPECT_EQ(dump.rows[1][2], "s:1.234A");
    EXPECT_EQ(dump.rows[1][5], "s:31℃");
    EXPECT_EQ(dump.rows[1][9], "s: 01:02:03");
}

TEST_F(LogFolder, JournalHoldsEveryRowOnDiskAsSoonAsItIsAppended) {
    WorkbookLog log(folder_.path(), Options());
    log.BeginLog(kMonday);
    ASSERT_EQ(log.JournalPath(), folder_ / (kMondayName + ".csv"));
    // Reads and decodes the file afresh on every call while the log is still open, so a row held
    // back in memory would be missed at once.
    auto onDisk = [&] { return Fields(DecodeJournal(ReadWholeFile(log.JournalPath()))); };
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0], std::vector<std::string>(LogHeader().begin(), LogHeader().end()));
    for (int i = 1; i <= 3; ++i) {
        log.AppendLogRow(SampleRow(i), kMonday);
        const auto records = onDisk();
        // The header is a record too: after the second append the journal holds 3 records.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(i) + 1);
        const LogRowTexts row = SampleRow(i);
        std::vector<std::string> expected{std::to_string(i), "2026-01-05 09时:07分:03秒"};
        expected.insert(expected.end(), row.cells.begin(), row.cells.end());
        EXPECT_EQ(records.back(), expected);
    }
    EXPECT_TRUE(log.JournalOk());
    // Copied before SaveLog closes the log, so the check below does not depend on what JournalPath
    // gives afterwards.
    const std::string journal = log.JournalPath();
    EXPECT_TRUE(log.SaveLog().ok());
    EXPECT_FALSE(FileExists(journal)) << "a saved log needs no journal";
}

// Files put into the folder beforehand, with their extensions, and the name the log should then
// take, without one.
struct TakenCase {
    std::vector<std::string> existing;
    std::string expectedName;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as TakenCase.
void PrintTo(const TakenCase& c, std::ostream* out) {
    *out << c.existing.size() << " taken, expect " << c.expectedName;
}

class NameTaken : public LogFolder, public testing::WithParamInterface<TakenCase> {};

TEST_P(NameTaken, ALogGetsTheNextFreeSuffixAndLeavesOtherFilesAlone) {
    for (const std::string& file : GetParam().existing) {
        // The content is a marker: it is compared again after the save, which shows a file that
        // was overwritten as well as one that was removed.
        WriteWholeFile(folder_ / file, "keep");
    }
    WorkbookLog log(folder_.path(), Options());
    log.BeginLog(kMonday);
    EXPECT_EQ(log.LogFileName(), GetParam().expectedName);
    log.AppendLogRow(SampleRow(1), kMonday);
    const SaveResult saved = log.SaveLog();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.path, folder_ / (GetParam().expectedName + ".xlsx"));
    EXPECT_EQ(DumpXlsx(saved.path).maxRow, 2);
    for (const std::string& file : GetParam().existing) {
        EXPECT_EQ(ReadWholeFile(folder_ / file), "keep") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Existing, NameTaken,
                         testing::Values(TakenCase{{}, kMondayName},
                                         TakenCase{{kMondayName + ".xlsx"}, kMondayName + "_2"},
                                         TakenCase{{kMondayName + ".csv"}, kMondayName + "_2"},
                                         TakenCase{{kMondayName + ".xlsx", kMondayName + "_2.csv"}, kMondayName + "_3"},
                                         TakenCase{{kMondayName + "_2.xlsx"}, kMondayName}));

// The first log has left a workbook and the second has only its journal so far. The third must
// step over both kinds of file to arrive at _3.
TEST_F(LogFolder, LogsBegunInTheSameSecondNeverShareAName) {
    WorkbookLog first(folder_.path(), Options());
    first.BeginLog(kMonday);
    ASSERT_TRUE(first.SaveLog().ok());
    WorkbookLog second(folder_.path(), Options());
    second.BeginLog(kMonday);
    WorkbookLog third(folder_.path(), Options()); // while the second is still filling
    third.BeginLog(kMonday);
    EXPECT_EQ(second.LogFileName(), kMondayName + "_2");
    EXPECT_EQ(third.LogFileName(), kMondayName + "_3");
}

TEST_F(LogFolder, ANamedLogTakesItsNameAndTheNextFreeSuffix) {
    WorkbookLog first(folder_.path(), Options());
    first.BeginLog(kMonday, "cell_a1");
    EXPECT_EQ(first.LogFileName(), "cell_a1");
    first.AppendLogRow(SampleRow(1), kMonday + 1);
    ASSERT_TRUE(first.SaveLog().ok());
    WorkbookLog second(folder_.path(), Options());
    second.BeginLog(kMonday, "cell_a1");
    EXPECT_EQ(second.LogFileName(), "cell_a1_2");
    // Saved without a single reading, and the workbook is still expected in the folder.
    second.SaveLog();
    EXPECT_EQ(FilesIn(folder_.path()), (std::vector<std::string>{"cell_a1.xlsx", "cell_a1_2.xlsx"}));
    EXPECT_EQ(DumpXlsx(folder_ / "cell_a1.xlsx").rows[1], ExpectedCells(1, "2026-01-05 09时:07分:04秒", SampleRow(1)));
}

// One object is reused here: the second BeginLog saves the open log, returns that result and
// starts over at row 2. The new name comes from the time passed in, 09:07:03 plus 60 seconds,
// hence 09时08分03秒.
TEST_F(LogFolder, BeginningANewLogSavesTheOneStillOpen) {
    WorkbookLog log(folder_.path(), Options());
    log.BeginLog(kMonday);
    log.AppendLogRow(SampleRow(1), kMonday + 1);
    const std::optional<SaveResult> previous = log.BeginLog(kMonday + 60);
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->status, SaveStatus::Saved);
    EXPECT_EQ(previous->path, folder_ / (kMondayName + ".xlsx"));
    const XlsxDump dump = DumpXlsx(previous->path);
    ASSERT_EQ(dump.maxRow, 2);
    EXPECT_EQ(dump.rows[1], ExpectedCells(1, "2026-01-05 09时:07分:04秒", SampleRow(1)));
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(log.LogFileName(), "2026-01-05_09时08分03秒");
    EXPECT_EQ(log.LogRow(), 2);
}

// The inner block ends the log's life before the folder is inspected, so the destructor alone has
// to do the saving.
TEST_F(LogFolder, AnOpenLogIsSavedWhenTheObjectGoes) {
    {
        WorkbookLog log(folder_.path(), Options());
        log.BeginLog(kMonday);
        log.AppendLogRow(SampleRow(1), kMonday);
    }
    EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{kMondayName + ".xlsx"});
    EXPECT_EQ(DumpXlsx(folder_ / (kMondayName + ".xlsx")).maxRow, 2);
}

// Covers both closed states: a log never begun and one already saved. SaveLog closes the log, so a
// second call throws just as it does before BeginLog.
TEST_F(LogFolder, UsingALogThatIsNotOpenIsAProgrammingError) {
    WorkbookLog log(folder_.path(), Options());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_THROW(log.AppendLogRow(SampleRow(1), kMonday), std::logic_error);
    EXPECT_THROW(log.SaveLog(), std::logic_error);
    log.BeginLog(kMonday);
    log.SaveLog();
    EXPECT_THROW(log.SaveLog(), std::logic_error);
}

// 65533 rows with a sync after each: on tmpfs that costs nothing, so the test stays quick.
std::string FastFolderBase() {
    return FileExists("/dev/shm") ? "/dev/shm" : std::string();
}

// Rollover happens inside AppendLogRow: the append that fills the workbook saves it, opens the
// next one and returns the save's result. The folders are made here instead of by the fixture so
// that they can sit on the faster base.
TEST(LogRollover, AtRow65535TheWorkbookIsSavedAndTheNextReadingLandsInRow2OfANewOne) {
    UseUtc();
    TempFolder folder(FastFolderBase());
    TempFolder documents(FastFolderBase());
    WorkbookLogOptions options;
    options.fallbackFolder = documents.path();
    WorkbookLog log(folder.path(), options);
    log.BeginLog(kMonday);
    // Two rows of the limit hold no reading: the header in row 1 and row 65535 itself, which
    // triggers the change.
    const int perWorkbook = kLogRowLimit - 2; // rows 2..65534
    ASSERT_EQ(perWorkbook, 65533);
    std::optional<SaveResult> full;
    int reading = 1;
    // The break keeps reading at the number that filled the workbook. Had no append reported a
    // save, full would be empty and the assertion after the loop would stop the test.
    for (; reading <= perWorkbook; ++reading) {
        full = log.AppendLogRow(SampleRow(reading), kMonday + reading);
        if (full) {
            break;
        }
    }
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(reading, perWorkbook) << "the workbook closes with its 65533rd reading, not before";
    EXPECT_EQ(full->status, SaveStatus::Saved);
    EXPECT_EQ(full->path, folder / (kMondayName + ".xlsx"));
    // The new workbook is named after the moment of the change: kMonday + 65533 s = 2026-01-06 03:19:16.
    ASSERT_TRUE(log.IsOpen());
    EXPECT_EQ(log.LogFileName(), "2026-01-06_03时19分16秒");
    EXPECT_EQ(log.LogRow(), 2);
    // This is reading 65534, stamped one second after the rollover. In the new workbook its
    // running number starts again at 1, though the sample texts are still those of 65534.
    log.AppendLogRow(SampleRow(reading + 1), kMonday + reading + 1);
    const SaveResult second = log.SaveLog();
    ASSERT_TRUE(second.ok());

    // Only the first two rows and the last one are fetched, so rows[2] is sheet row 65534, not row
    // 3. maxRow still gives the height of the whole sheet.
    const XlsxDump first = DumpXlsx(full->path, 2, 1);
    EXPECT_EQ(first.maxRow, 65534);
    ASSERT_EQ(first.rows.size(), 3u);
    EXPECT_EQ(first.rows[0], ExpectedHeader());
    EXPECT_EQ(first.rows[1], ExpectedCells(1, "2026-01-05 09时:07分:04秒", SampleRow(1)));
    EXPECT_EQ(first.rows[2], ExpectedCells(65533, "2026-01-06 03时:19分:16秒", SampleRow(65533)));
    const XlsxDump next = DumpXlsx(second.path);
    ASSERT_EQ(next.maxRow, 2);
    EXPECT_EQ(next.rows[0], ExpectedHeader());
    EXPECT_EQ(next.rows[1], ExpectedCells(1, "2026-01-06 03时:19分:17秒", SampleRow(65534)));
    EXPECT_EQ(FilesIn(folder.path()),
              (std::vector<std::string>{"2026-01-05_09时07分03秒.xlsx", "2026-01-06_03时19分16秒.xlsx"}));
}

} // namespace

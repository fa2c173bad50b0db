// Full and read-only disks, on a real tmpfs: no reading is lost, and no loss is reported as a good save.

#include "csv_record.h"
#include "journal_recovery.h"
#include "log_format.h"
#include "log_messages.h"
#include "log_test_support.h"
#include "workbook_log.h"
#include "xlsx_dump.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace loadpanel::log;
namespace fs = std::filesystem;

namespace {

// Every reading 1..count, in order, under the header.
void ExpectRows(const std::string& workbook, int count) {
    const XlsxDump dump = DumpXlsx(workbook);
    ASSERT_EQ(dump.maxRow, count + 1) << workbook;
    EXPECT_EQ(dump.rows[0], ExpectedHeader());
    for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(dump.rows[static_cast<std::size_t>(i)], ExpectedCells(i, FormatLogTime(kMonday + i), SampleRow(i)))
            << "row " << i + 1;
    }
}

// The journal text a log of `count` readings writes.
std::string JournalOf(int count) {
    std::string text = "\xEF\xBB\xBF";
    const auto& header = LogHeader();
    AppendCsvRecord(text, std::vector<std::string_view>(header.begin(), header.end()));
    for (int i = 1; i <= count; ++i) {
        const std::string number = std::to_string(i);
        const std::string time = FormatLogTime(kMonday + i);
        const LogRowTexts row = SampleRow(i);
        std::vector<std::string_view> fields{number, time};
        fields.insert(fields.end(), row.cells.begin(), row.cells.end());
        AppendCsvRecord(text, fields);
    }
    return text;
}

class FullDisk : public testing::Test {
protected:
    void SetUp() override { UseUtc(); }
    WorkbookLogOptions Options() const { return FallingBackTo(documents_); }
    // Appends readings first..last; returns the notices they gave, in order.
    std::vector<JournalNotice> Append(WorkbookLog& log, int first, int last) {
        std::vector<JournalNotice> notices;
        for (int i = first; i <= last; ++i) {
            log.AppendLogRow(SampleRow(i), kMonday + i);
            if (const JournalNotice notice = log.TakeJournalNotice(); notice != JournalNotice::None) {
                notices.push_back(notice);
            }
        }
        return notices;
    }

    TempFolder folder_;
    TempFolder documents_;
};

// The system temp folder full: libxlsxwriter's temp files are not there, so neither the save nor the recovery
// notices (before, the save said "saved" over a workbook whose parts were empty, and the journal went).
TEST_F(FullDisk, AFullTempFolderHarmsNeitherTheSaveNorTheRecovery) {
    SmallDisk tmp("256k");
    SKIP_WITHOUT(tmp);
    tmp.Fill();
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string restore = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);

    WorkbookLog log(folder_.path(), Options());
    log.BeginLog(kMonday);
    Append(log, 1, 400);
    const SaveResult saved = log.SaveLog();
    WriteWholeFile(folder_ / "2026-01-05_10时00分00秒.csv", JournalOf(400));
    const std::vector<RecoveredJournal> recovered = RecoverJournals({folder_.path()});
    oldTmp != nullptr ? setenv("TMPDIR", restore.c_str(), 1) : unsetenv("TMPDIR");

    EXPECT_EQ(saved.status, SaveStatus::Saved) << saved.error;
    ExpectRows(saved.path, 400);
    ASSERT_EQ(WorkbooksOf(recovered), std::vector<std::string>{folder_ / "2026-01-05_10时00分00秒.xlsx"});
    ExpectRows(recovered[0].workbooks[0], 400);
    EXPECT_EQ(FilesIn(folder_.path()),
              (std::vector<std::string>{"2026-01-05_09时07分03秒.xlsx", "2026-01-05_10时00分00秒.xlsx"}));
}

// The log folder full for a while, then free: the rows the journal refused wait in memory and go to disk with the
// next reading; the operator hears once of each change. A crash after that loses nothing.
TEST_F(FullDisk, ALogFolderFullForAWhileLosesNoReading) {
    SmallDisk disk("1m");
    SKIP_WITHOUT(disk);
    WorkbookLog log(disk.path(), Options());
    log.BeginLog(kMonday);
    EXPECT_EQ(log.TakeJournalNotice(), JournalNotice::None);
    EXPECT_TRUE(Append(log, 1, 20).empty());

    disk.Fill();
    // The journal's last page still takes a few rows; the first refused one is told, and nothing after it.
    int reading = 21;
    for (; reading < 200 && Append(log, reading, reading).empty(); ++reading) {
    }
    ASSERT_LT(reading, 200) << "the full disk took every row";
    EXPECT_FALSE(log.JournalOk());
    const std::string journal = log.JournalPath();
    EXPECT_NE(JournalNoticeText(JournalNotice::WritesFailing, journal).find(journal), std::string::npos);
    EXPECT_TRUE(Append(log, reading + 1, reading + 40).empty()) << "told once";
    EXPECT_EQ(DecodeJournal(ReadWholeFile(journal)).size(), static_cast<std::size_t>(reading))
        << "cut back to whole records";

    disk.Free();
    const int last = reading + 41;
    EXPECT_EQ(Append(log, last, last), std::vector<JournalNotice>{JournalNotice::WritesWorkAgain});
    EXPECT_TRUE(log.JournalOk());
    EXPECT_EQ(ReadWholeFile(journal), JournalOf(last)) << "every reading on disk, in order, nothing doubled";

    // The sheet's own temp file missed rows while the disk was full; the save rebuilds them from the journal.
    const SaveResult saved = log.SaveLog();
    EXPECT_EQ(saved.status, SaveStatus::Saved) << saved.error;
    ExpectRows(saved.path, last);
    EXPECT_EQ(FilesIn(disk.path()), std::vector<std::string>{kMondayName + ".xlsx"});
}

// Full at the save: the workbook that cannot be written whole there goes to the fallback folder, read back, and
// the log folder keeps neither a broken workbook nor a journal to be recovered twice.
TEST_F(FullDisk, ALogFolderFullAtTheSaveSendsTheWholeWorkbookToTheFallback) {
    SmallDisk disk("1m");
    SKIP_WITHOUT(disk);
    WorkbookLog log(disk.path(), Options());
    log.BeginLog(kMonday);
    Append(log, 1, 300);
    disk.Fill();
    const SaveResult saved = log.SaveLog();
    EXPECT_EQ(saved.status, SaveStatus::SavedToFallback) << saved.error;
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(saved.path, documents_ / (kMondayName + ".xlsx"));
    EXPECT_NE(SaveProblemText(saved).find(saved.path), std::string::npos);
    ExpectRows(saved.path, 300);
    EXPECT_TRUE(saved.journalPath.empty());
    EXPECT_TRUE(FilesIn(disk.path()).empty());
}

// Recovery into a full folder makes nothing, keeps the journal whole and says so; freed, it recovers.
TEST_F(FullDisk, RecoveryIntoAFullFolderKeepsTheJournalForTheNextStart) {
    SmallDisk disk("1m");
    SKIP_WITHOUT(disk);
    const std::string journal = disk / (kMondayName + ".csv");
    WriteWholeFile(journal, JournalOf(300));
    disk.Fill();
    const std::vector<RecoveredJournal> refused = RecoverJournals({disk.path()});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].error.empty());
    EXPECT_TRUE(refused[0].workbooks.empty());
    EXPECT_NE(RecoveredText(refused).find(journal), std::string::npos);
    EXPECT_EQ(FilesIn(disk.path()), std::vector<std::string>{kMondayName + ".csv"});
    EXPECT_EQ(ReadWholeFile(journal), JournalOf(300));

    disk.Free();
    const std::vector<RecoveredJournal> recovered = RecoverJournals({disk.path()});
    ASSERT_EQ(WorkbooksOf(recovered), std::vector<std::string>{disk / (kMondayName + ".xlsx")});
    ExpectRows(recovered[0].workbooks[0], 300);
    EXPECT_EQ(FilesIn(disk.path()), std::vector<std::string>{kMondayName + ".xlsx"});
}

// No folder takes a journal: the operator hears at once that the readings are only in memory; the journal is
// tried again with each reading and, once a folder takes it, holds them all.
TEST_F(FullDisk, WithNoWritableFolderTheLogWarnsAtOnceAndKeepsTryingTheJournal) {
    SmallDisk disk("1m");
    SKIP_WITHOUT(disk);
    fs::create_directory(disk / "logs");
    fs::create_directory(disk / "documents");
    ASSERT_TRUE(disk.SetReadOnly(true));
    WorkbookLogOptions options;
    options.fallbackFolder = disk / "documents";
    WorkbookLog log(disk / "logs", options);
    log.BeginLog(kMonday);
    EXPECT_EQ(log.TakeJournalNotice(), JournalNotice::NotCreated);
    EXPECT_TRUE(log.JournalPath().empty());
    EXPECT_FALSE(JournalNoticeText(JournalNotice::NotCreated, "").empty());
    EXPECT_TRUE(Append(log, 1, 3).empty()) << "told once";

    ASSERT_TRUE(disk.SetReadOnly(false));
    EXPECT_EQ(Append(log, 4, 4), std::vector<JournalNotice>{JournalNotice::WritesWorkAgain});
    EXPECT_EQ(log.JournalPath(), disk / ("logs/" + kMondayName + ".csv"));
    EXPECT_EQ(ReadWholeFile(log.JournalPath()), JournalOf(4));
    const SaveResult saved = log.SaveLog();
    EXPECT_EQ(saved.status, SaveStatus::Saved) << saved.error;
    ExpectRows(saved.path, 4);
}

} // namespace

// Saves the log folder refuses lose nothing: the workbook goes to the fallback folder, the journal stays.
// Tests run as root, where permission bits stop nothing; a folder is made unwritable by putting a regular file
// where it, or its parent, should be.

#include "app_folder.h"
#include "csv_record.h"
#include "journal_recovery.h"
#include "log_format.h"
#include "log_messages.h"
#include "log_test_support.h"
#include "workbook_log.h"
#include "xlsx_dump.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace loadpanel::log;
namespace fs = std::filesystem;

namespace {

// Puts a WorkbookLog in front of folders that go away or refuse files, and checks that the
// SaveResult, the files left on disk and the problem text agree. The usual path is BeginLog, three
// appended readings, then SaveLog, with the folder blocked either before the log begins or midway.
// scratch_ and documents_ are new for each test, since googletest builds a fresh fixture object
// every time. Further tests cover recovery from both folders and how ChooseAppFolder picks a
// folder, which needs no log at all.
class FailedSave : public testing::Test {
protected:
    // The log's file name is built from the clock time, so without a fixed zone kMondayName would
    // match only on machines in one zone.
    void SetUp() override { UseUtc(); }

    // The number i picks both the sample row and the second after kMonday, so ExpectThreeRows can
    // rebuild the same cells without being handed them.
    void AppendThree(WorkbookLog& log) {
        for (int i = 1; i <= 3; ++i) {
            log.AppendLogRow(SampleRow(i), kMonday + i);
        }
    }

    void ExpectThreeRows(const std::string& workbook) {
        const XlsxDump dump = DumpXlsx(workbook);
        // Four is the header plus three readings. The ASSERT keeps the loop below from indexing
        // rows that are not there, but it leaves only this helper: the calling test runs on.
        ASSERT_EQ(dump.maxRow, 4) << workbook;
        EXPECT_EQ(dump.rows[0], ExpectedHeader());
        for (int i = 1; i <= 3; ++i) {
            // rows[0] is the header, so reading 1, stamped kMonday + 1, is at rows[1].
            EXPECT_EQ(dump.rows[static_cast<std::size_t>(i)],
                      ExpectedCells(i, FormatLogTime(kMonday + i), SampleRow(i)));
        }
    }

    TempFolder scratch_;
    TempFolder documents_;
};

TEST_F(FailedSave, AFolderThatGoesAwayMidLogSendsTheWorkbookToTheFallbackAndItIsNeverRecoveredTwice) {
    const std::string folder = scratch_ / "logs";
    fs::create_directory(folder);
    // Takes the workbook's first name in the fallback before the save, which must then move on to
    // the "_2" name and leave this text as it is.
    WriteWholeFile(documents_ / (kMondayName + ".xlsx"), "an older workbook");
    WorkbookLogOptions options;
    options.fallbackFolder = documents_.path();
    WorkbookLog log(folder, options);
    log.BeginLog(kMonday);
    // The journal has to start in the log folder; had it begun in the fallback, moving the folder
    // away below would prove nothing about it.
    ASSERT_EQ(log.JournalPath(), folder + "/" + kMondayName + ".csv");
    AppendThree(log);
    fs::rename(folder, folder + ".gone"); // an unplugged drive, a removed share
    WriteWholeFile(folder, "not a folder");

    const SaveResult result = log.SaveLog();
    EXPECT_EQ(result.status, SaveStatus::SavedToFallback);
    // ok() is false although no row is lost: a workbook that landed in another folder is still
    // something the operator has to be told.
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.rowsLost, 0u);
    EXPECT_EQ(result.path, documents_ / (kMondayName + "_2.xlsx")) << "the fallback does not overwrite either";
    // The journal's name now stands for nothing (its folder is a file): it could not be removed.
    EXPECT_EQ(result.journalPath, folder + "/" + kMondayName + ".csv");
    EXPECT_EQ(ReadWholeFile(documents_ / (kMondayName + ".xlsx")), "an older workbook");
    ExpectThreeRows(result.path);
    EXPECT_NE(SaveProblemText(result).find(result.path), std::string::npos) << "the operator learns where it went";
    const std::string keptJournal = folder + ".gone/" + kMondayName + ".csv";
    // Header plus three rows: the journal moved along with the renamed folder, and the save left
    // its records whole.
    EXPECT_EQ(DecodeJournal(ReadWholeFile(keptJournal)).size(), 4u);

    // Once the folder is back, the journal the save left behind is found done, not made into a second copy.
    fs::remove(folder);
    // The regular file has to be removed first, because a directory cannot be renamed onto a file.
    fs::rename(folder + ".gone", folder);
    EXPECT_TRUE(log.RecoverJournals().empty());
    // An empty recovery list would also fit a journal that was merely overlooked. That the journal
    // is gone, and that no workbook appears beside it, shows it was recognised as already saved.
    EXPECT_FALSE(FileExists(folder + "/" + kMondayName + ".csv"));
    EXPECT_FALSE(FileExists(folder + "/" + kMondayName + ".xlsx"));
    ExpectThreeRows(result.path);
}

TEST_F(FailedSave, AFallbackSaveRemovesTheJournalItCanReach) {
    const std::string folder = scratch_ / "logs";
    fs::create_directory(folder);
    WorkbookLogOptions options;
    options.fallbackFolder = documents_.path();
    WorkbookLog log(folder, options);
    log.BeginLog(kMonday);
    AppendThree(log);
    // The folder still takes the journal's removal, but no new file: a workbook's name is taken by a folder.
    fs::create_directory(folder + "/" + kMondayName + ".xlsx");
    const SaveResult result = log.SaveLog();
    EXPECT_EQ(result.status, SaveStatus::SavedToFallback);
    // An empty journalPath means no journal remains; the test above, where the removal fails, gets
    // the path instead.
    EXPECT_TRUE(result.journalPath.empty());
    EXPECT_FALSE(FileExists(folder + "/" + kMondayName + ".csv"));
    ExpectThreeRows(result.path);
    EXPECT_TRUE(log.RecoverJournals().empty()) << "nothing left to recover twice";
}

TEST_F(FailedSave, AFolderUnwritableFromTheStartKeepsTheJournalInTheFallback) {
    WriteWholeFile(scratch_ / "file", "x");
    // "file" is a regular file, so no "logs" folder can be created beneath it.
    const std::string folder = scratch_ / "file/logs";
    WorkbookLogOptions options;
    options.fallbackFolder = documents_ / "fallback"; // created when needed
    WorkbookLog log(folder, options);
    log.BeginLog(kMonday);
    // The journal moves to the fallback as soon as the log begins, not only when it is saved.
    ASSERT_EQ(log.JournalPath(), documents_ / ("fallback/" + kMondayName + ".csv"));
    AppendThree(log);
    const SaveResult result = log.SaveLog();
    // The status is measured against the log folder that was asked for, so this counts as a
    // fallback save even though journal and workbook were in the fallback all along.
    EXPECT_EQ(result.status, SaveStatus::SavedToFallback);
    EXPECT_EQ(result.path, documents_ / ("fallback/" + kMondayName + ".xlsx"));
    EXPECT_TRUE(result.journalPath.empty()) << "the workbook was read back whole, so its journal went";
    EXPECT_FALSE(FileExists(documents_ / ("fallback/" + kMondayName + ".csv")));
    ExpectThreeRows(result.path);
}

TEST_F(FailedSave, WhenNoFolderTakesTheWorkbookTheSaveSaysSo) {
    WriteWholeFile(scratch_ / "file", "x");
    WorkbookLogOptions options;
    // Both folders lie under the same regular file, so neither can be created and the readings
    // exist only in memory.
    options.fallbackFolder = scratch_ / "file/documents";
    WorkbookLog log(scratch_ / "file/logs", options);
    log.BeginLog(kMonday);
    EXPECT_TRUE(log.JournalPath().empty());
    EXPECT_FALSE(log.JournalOk());
    AppendThree(log);
    const SaveResult result = log.SaveLog();
    EXPECT_EQ(result.status, SaveStatus::Failed);
    EXPECT_TRUE(result.path.empty());
    EXPECT_FALSE(result.error.empty());
    // A failed save still closes the log.
    EXPECT_FALSE(log.IsOpen());
    // All three rows count as lost because no journal holds them either; the message below takes
    // its 3 from this count.
    EXPECT_EQ(result.rowsLost, 3u);
    EXPECT_EQ(SaveProblemText(result), "记录文件保存失败！\n3 条读数未能写入任何文件，已丢失。");
}

TEST_F(FailedSave, TheLogRecoversJournalsInBothFolders) {
    const std::string folder = scratch_ / "logs";
    fs::create_directory(folder);
    // Two columns instead of the usual header: recovery takes the columns the journal has.
    WriteWholeFile(folder + "/" + kMondayName + ".csv", "序号,时间\r\n1,t\r\n");
    WriteWholeFile(documents_ / "2026-01-05_10时00分00秒.csv", "序号,时间\r\n1,t\r\n");
    WorkbookLogOptions options;
    options.fallbackFolder = documents_.path();
    // Recovery needs no BeginLog and works on a const log.
    const WorkbookLog log(folder, options);
    // The comparison depends on order: journals of the log folder come before those of the
    // fallback.
    EXPECT_EQ(
        WorkbooksOf(log.RecoverJournals()),
        (std::vector<std::string>{folder + "/" + kMondayName + ".xlsx", documents_ / "2026-01-05_10时00分00秒.xlsx"}));
    const XlsxDump dump = DumpXlsx(folder + "/" + kMondayName + ".xlsx");
    // "n:" marks a number cell and "s:" a text cell, so the row number must come back as a number
    // while "t" stays text.
    EXPECT_EQ(dump.rows, (std::vector<std::vector<std::string>>{{"s:序号", "s:时间"}, {"n:1", "s:t"}}));
}

TEST_F(FailedSave, WhenTheFallbackRefusesTooTheJournalKeepsEveryRowAndIsNamed) {
    const std::string folder = scratch_ / "logs";
    fs::create_directory(folder);
    WriteWholeFile(scratch_ / "file", "x");
    WorkbookLogOptions options;
    options.fallbackFolder = scratch_ / "file/documents";
    WorkbookLog log(folder, options);
    log.BeginLog(kMonday);
    AppendThree(log);
    // Nothing is put in the folder's place here, so its path is simply missing, and the save is
    // expected to fail rather than create it again.
    fs::rename(folder, folder + ".gone");
    const SaveResult result = log.SaveLog();
    EXPECT_EQ(result.status, SaveStatus::Failed);
    // This is the path the log knew; the file itself now lies under ".gone", where the last check
    // reads its header and three rows.
    EXPECT_EQ(result.journalPath, folder + "/" + kMondayName + ".csv");
    EXPECT_NE(SaveProblemText(result).find(result.journalPath), std::string::npos);
    EXPECT_EQ(DecodeJournal(ReadWholeFile(folder + ".gone/" + kMondayName + ".csv")).size(), 4u);
}

struct FolderCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* executableDir; // under the scratch folder; "file" is a regular file there
    bool usesExecutableDir;
};

// googletest finds this through the argument's namespace, so it has to stay beside FolderCase;
// without it a failure would print raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.executableDir;
}

class AppFolderChoice : public testing::TestWithParam<FolderCase> {};

TEST_P(AppFolderChoice, TheExecutablesFolderIfWritableElseLoadpanelInDocuments) {
    TempFolder scratch;
    WriteWholeFile(scratch / "file", "x");
    fs::create_directory(scratch / "bin");
    const std::string executableDir = scratch / GetParam().executableDir;
    const std::string documents = scratch / "documents";
    const std::string chosen = ChooseAppFolder(executableDir, documents);
    if (GetParam().usesExecutableDir) {
        EXPECT_EQ(chosen, executableDir);
        // Choosing the executable's folder must not create the documents folder as a side effect.
        EXPECT_FALSE(FileExists(documents));
    } else {
        // "documents" does not exist beforehand, so the choice has to create both levels.
        EXPECT_EQ(chosen, documents + "/loadpanel");
        EXPECT_TRUE(fs::is_directory(chosen)) << "created from the start";
        EXPECT_TRUE(IsWritableFolder(chosen));
    }
    EXPECT_TRUE(fs::is_empty(scratch / "bin")) << "the probe leaves nothing behind";
}

// "nowhere" could be created, as its parent is writable, yet it is expected to be passed over: a
// missing executable folder does not count as writable.
INSTANTIATE_TEST_SUITE_P(Folders, AppFolderChoice,
                         testing::Values(FolderCase{"Writable", "bin", true},
                                         FolderCase{"UnderARegularFile", "file/bin", false},
                                         FolderCase{"Missing", "nowhere", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace

// Crash safety: a log killed before its save comes back from its journal, row for row, in the saved layout.

#include "journal_recovery.h"
#include "log_format.h"
#include "log_test_support.h"
#include "workbook_log.h"
#include "xlsx_dump.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace loadpanel::log;

namespace {

const std::string kMondayName = "2026-01-05_09时07分03秒";

class Recovery : public testing::Test {
protected:
    void SetUp() override { UseUtc(); }
    WorkbookLogOptions Options() const {
        WorkbookLogOptions options;
        options.fallbackFolder = documents_.path();
        return options;
    }

    // Runs `body` in a child process; `body` reports progress through the pipe it gets.
    pid_t StartChild(const std::function<void(int)>& body, int& readEnd) {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            try {
                body(fds[1]);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        readEnd = fds[0];
        return child;
    }

    TempFolder folder_;
    TempFolder documents_;
};

TEST_F(Recovery, ALogKilledMidwayIsRecoveredWithEveryRowAppendedBeforeTheKill) {
    const WorkbookLogOptions options = Options();
    const std::string folder = folder_.path();
    int progress = -1;
    const pid_t child = StartChild(
        [&](int out) {
            WorkbookLog log(folder, options);
            log.BeginLog(kMonday);
            for (int i = 1;; ++i) {
                log.AppendLogRow(SampleRow(i), kMonday + i);
                if (::write(out, &i, sizeof i) != sizeof i) {
                    ::_exit(3);
                }
            }
        },
        progress);
    ASSERT_GT(child, 0);
    int appended = 0;
    while (appended < 300) {
        int value = 0;
        if (::read(progress, &value, sizeof value) != sizeof value) {
            break;
        }
        appended = value;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    ASSERT_EQ(appended, 300);
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".xlsx")));
    ASSERT_TRUE(FileExists(folder_ / (kMondayName + ".csv")));

    const std::vector<std::string> recovered = RecoverJournals(folder_.path());
    ASSERT_EQ(recovered, std::vector<std::string>{folder_ / (kMondayName + ".xlsx")});
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".csv")));
    const XlsxDump dump = DumpXlsx(recovered[0]);
    ASSERT_GE(dump.maxRow, appended + 1) << "a row whose append returned is never lost";
    EXPECT_EQ(dump.rows[0], ExpectedHeader());
    for (int i = 1; i < dump.maxRow; ++i) {
        ASSERT_EQ(dump.rows[static_cast<std::size_t>(i)], ExpectedCells(i, FormatLogTime(kMonday + i), SampleRow(i)))
            << "row " << i + 1;
    }
}

TEST_F(Recovery, ARecoveredWorkbookMatchesTheOneASaveWouldHaveWritten) {
    // Texts that a careless CSV would split or merge.
    const std::vector<LogRowTexts> rows{
        SampleRow(1), LogRowTexts{{"say \"1\"A", "a,b", "line\nbreak", "\r\n", " edge ", "", "\"", " 01:02:03"}},
        SampleRow(3)};
    const WorkbookLogOptions options = Options();
    const std::string folder = folder_.path();
    int progress = -1;
    const pid_t child = StartChild(
        [&](int) {
            WorkbookLog log(folder, options);
            log.BeginLog(kMonday);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                log.AppendLogRow(rows[i], kMonday + static_cast<std::time_t>(i));
            }
            ::_exit(0); // gone before the log could save, as in a crash
        },
        progress);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TempFolder savedFolder;
    WorkbookLog log(savedFolder.path(), options);
    log.BeginLog(kMonday);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        log.AppendLogRow(rows[i], kMonday + static_cast<std::time_t>(i));
    }
    const SaveResult saved = log.SaveLog();
    ASSERT_TRUE(saved.ok());

    const std::vector<std::string> recovered = RecoverJournals(folder_.path());
    ASSERT_EQ(recovered.size(), 1u);
    const XlsxDump fromJournal = DumpXlsx(recovered[0]);
    const XlsxDump fromSave = DumpXlsx(saved.path);
    EXPECT_EQ(fromJournal.sheets, fromSave.sheets);
    EXPECT_EQ(fromJournal.rows, fromSave.rows);
    ASSERT_EQ(fromJournal.rows.size(), 4u);
    // An empty text is an empty cell either way; a carriage return is stored escaped, as _x000D_.
    EXPECT_EQ(fromJournal.rows[2],
              (std::vector<std::string>{"n:2", "s:" + FormatLogTime(kMonday + 1), "s:say \"1\"A", "s:a,b",
                                        "s:line\nbreak", "s:_x000D_\n", "s: edge ", "e:", "s:\"", "s: 01:02:03"}));
}

TEST_F(Recovery, JournalsThatAreNotOrphansAreLeftAlone) {
    WorkbookLog running(folder_.path(), Options());
    running.BeginLog(kMonday);
    running.AppendLogRow(SampleRow(1), kMonday);
    const std::string paired = "2026-01-05_10时00分00秒";
    WriteWholeFile(folder_ / (paired + ".xlsx"), "a saved workbook");
    WriteWholeFile(folder_ / (paired + ".csv"), "a kept journal\r\n");
    WriteWholeFile(folder_ / "notes.csv", "operator,notes\r\n");

    EXPECT_TRUE(RecoverJournals(folder_.path()).empty());
    EXPECT_TRUE(FileExists(running.JournalPath())) << "the running log's journal is held by its lock";
    EXPECT_FALSE(FileExists(running.LogPath()));
    EXPECT_EQ(ReadWholeFile(folder_ / (paired + ".xlsx")), "a saved workbook");
    EXPECT_EQ(ReadWholeFile(folder_ / (paired + ".csv")), "a kept journal\r\n");
    EXPECT_EQ(ReadWholeFile(folder_ / "notes.csv"), "operator,notes\r\n");
    EXPECT_TRUE(RecoverJournals(folder_ / "missing").empty());
}

} // namespace

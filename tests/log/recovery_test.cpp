// Crash safety: a log killed before its save comes back from its journal, row for row, in the saved layout.

#include "journal_recovery.h"
#include "log_format.h"
#include "log_messages.h"
#include "log_test_support.h"
#include "workbook_check.h"
#include "workbook_log.h"
#include "xlsx_dump.h"
#include "xlsx_sheet.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace loadpanel::log;

namespace {

// Log and fallback folder are separate temp folders, and both outlive a child that is killed, so
// the parent can recover what the child left behind.
class Recovery : public testing::Test {
protected:
    void SetUp() override { UseUtc(); }
    WorkbookLogOptions Options() const { return FallingBackTo(documents_); }

    // Runs `body` in a child process; `body` reports progress through the pipe it gets.
    pid_t StartChild(const std::function<void(int)>& body, int& readEnd) {
        int fds[2];
        // On this path readEnd stays unset. Callers check that the returned pid is positive before
        // they read from the pipe, which also covers a failed fork.
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // The child holds copies of the test runner's stack and of the fixture. Nothing may
            // unwind or return past this point, or the child would carry on running tests and its
            // copy of the fixture would delete the parent's folders; _exit skips the destructors.
            // Status 2 tells an exception from a normal end.
            try {
                body(fds[1]);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now, so a read reports end of file once the
        // child is gone instead of blocking. The caller owns this descriptor and closes it.
        readEnd = fds[0];
        return child;
    }

    TempFolder folder_;
    TempFolder documents_;
};

// The child appends rows without end and reports each number through the pipe; the parent kills it
// after hearing of row 300, then recovers the folder and compares the workbook with freshly built
// expected cells.
TEST_F(Recovery, ALogKilledMidwayIsRecoveredWithEveryRowAppendedBeforeTheKill) {
    const WorkbookLogOptions options = Options();
    const std::string folder = folder_.path();
    int progress = -1;
    const pid_t child = StartChild(
        [&](int out) {
            // The log is built inside the child, so its open journal belongs to the process that
            // gets killed and not to the parent that recovers it.
            WorkbookLog log(folder, options);
            log.BeginLog(kMonday);
            for (int i = 1;; ++i) {
                log.AppendLogRow(SampleRow(i), kMonday + i);
                // The number goes out after the append has returned, so reading 300 in the parent
                // proves that rows 1 to 300 were accepted. Reporting first would make the promise
                // checked below too strong.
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
        // A short read means the child ended early. Leaving the loop lets the assertions below
        // report it instead of reading forever.
        if (::read(progress, &value, sizeof value) != sizeof value) {
            break;
        }
        appended = value;
    }
    ::kill(child, SIGKILL);
    // Waiting comes before recovery: once the child is reaped, its descriptors are closed and its
    // lock on the journal is gone. The status also shows whether SIGKILL ended it or one of its
    // own exits did.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
    ASSERT_EQ(appended, 300);
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".xlsx")));
    ASSERT_TRUE(FileExists(folder_ / (kMondayName + ".csv")));

    const std::vector<std::string> recovered = WorkbooksOf(RecoverJournals({folder_.path()}));
    ASSERT_EQ(recovered, std::vector<std::string>{folder_ / (kMondayName + ".xlsx")});
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".csv")));
    const XlsxDump dump = DumpXlsx(recovered[0]);
    // The child keeps appending between its 300th report and the kill, so the exact count is
    // unknown. With the header, 300 reported rows need at least 301 sheet rows.
    ASSERT_GE(dump.maxRow, appended + 1) << "a row whose append returned is never lost";
    EXPECT_EQ(dump.rows[0], ExpectedHeader());
    // Index 0 is the header, so reading i sits at index i, which is sheet row i + 1. The loop runs
    // to the end of the sheet and so checks the rows beyond 300 too.
    for (int i = 1; i < dump.maxRow; ++i) {
        ASSERT_EQ(dump.rows[static_cast<std::size_t>(i)], ExpectedCells(i, FormatLogTime(kMonday + i), SampleRow(i)))
            << "row " << i + 1;
    }
}

// The same rows take two routes, once through an abandoned journal and once through a normal save,
// and the two workbooks have to agree in sheets and cells.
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
    // Status 0 shows that the loop appended all the rows; an exception would have ended the child
    // with 2.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Both logs begin at the same second and so get the same file name; a second folder keeps them
    // apart.
    TempFolder savedFolder;
    WorkbookLog log(savedFolder.path(), options);
    log.BeginLog(kMonday);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        log.AppendLogRow(rows[i], kMonday + static_cast<std::time_t>(i));
    }
    const SaveResult saved = log.SaveLog();
    ASSERT_TRUE(saved.ok());

    const std::vector<std::string> recovered = WorkbooksOf(RecoverJournals({folder_.path()}));
    ASSERT_EQ(recovered.size(), 1u);
    const XlsxDump fromJournal = DumpXlsx(recovered[0]);
    const XlsxDump fromSave = DumpXlsx(saved.path);
    EXPECT_EQ(fromJournal.sheets, fromSave.sheets);
    EXPECT_EQ(fromJournal.rows, fromSave.rows);
    // The header and three readings. Index 2 is the reading with the awkward texts, spelled out
    // below because comparing the two workbooks alone would miss a change that both routes share.
    ASSERT_EQ(fromJournal.rows.size(), 4u);
    // An empty text is an empty cell either way; a carriage return is stored escaped, as _x000D_.
    EXPECT_EQ(fromJournal.rows[2],
              (std::vector<std::string>{"n:2", "s:" + FormatLogTime(kMonday + 1), "s:say \"1\"A", "s:a,b",
                                        "s:line\nbreak", "s:_x000D_\n", "s: edge ", "e:", "s:\"", "s: 01:02:03"}));
}

// Covers a journal still in use, a CSV with a foreign header and one already set aside as kept.
// None of them may be converted, renamed or changed.
TEST_F(Recovery, JournalsThatAreNotOrphansAreLeftAlone) {
    // This log stays open and unsaved for the whole test, so its journal looks just like one left
    // by a crash except for the lock.
    WorkbookLog running(folder_.path(), Options());
    running.BeginLog(kMonday);
    running.AppendLogRow(SampleRow(1), kMonday);
    WriteWholeFile(folder_ / "notes.csv", "operator,notes\r\n");
    WriteWholeFile(folder_ / "2026-01-05_10时00分00秒.kept.csv", "序号\r\n1\r\n");

    EXPECT_TRUE(RecoverJournals({folder_.path()}).empty());
    EXPECT_TRUE(FileExists(running.JournalPath())) << "the running log's journal is held by its lock";
    EXPECT_FALSE(FileExists(running.LogPath()));
    EXPECT_EQ(ReadWholeFile(folder_ / "notes.csv"), "operator,notes\r\n");
    EXPECT_EQ(ReadWholeFile(folder_ / "2026-01-05_10时00分00秒.kept.csv"), "序号\r\n1\r\n") << "kept, not again";
    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_TRUE(RecoverJournals({folder_ / "missing"}).empty());
}

// Damaged journals: every row that can be read is recovered, and a journal that could not be carried over
// exactly is kept under a name that is not recovered again, the operator told how many rows were affected.
struct DamagedCase {
    const char* name;
    // The raw bytes of the file, header line included.
    std::string journal;
    std::vector<std::vector<std::string>> rows; // as openpyxl reads the workbook; empty: only `rowCount` is known
    // Counts the header, so two readings make 3.
    int rowCount;
    // Rows that could not be carried over exactly. Zero means that no kept copy is expected.
    std::size_t altered;
};

// GoogleTest finds this by its name and parameter types and uses it to show the case in its
// output, instead of dumping the struct's bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedJournalRecovery : public testing::TestWithParam<DamagedCase> {
protected:
    void SetUp() override { UseUtc(); }
    TempFolder folder_;
};

// Two columns are enough for recovery to accept a journal. The second one matters: a CSV starting
// with 序号,备注 is left alone in a test further down.
const std::string kHeaderLine = "序号,时间\r\n";
const std::vector<std::string> kHeaderCells{"s:序号", "s:时间"};

// Writes the damaged bytes under a journal's name, recovers the folder, then checks the workbook,
// the count of altered rows, the operator's message and what became of the journal.
TEST_P(DamagedJournalRecovery, EveryReadableRowIsRecoveredAndADamagedJournalIsKept) {
    const DamagedCase& c = GetParam();
    const std::string journal = folder_ / (kMondayName + ".csv");
    WriteWholeFile(journal, c.journal);
    const std::vector<RecoveredJournal> recovered = RecoverJournals({folder_.path()});
    ASSERT_EQ(recovered.size(), 1u);
    const RecoveredJournal& result = recovered[0];
    EXPECT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.workbooks, std::vector<std::string>{folder_ / (kMondayName + ".xlsx")});
    const XlsxDump dump = DumpXlsx(result.workbooks[0]);
    EXPECT_EQ(dump.maxRow, c.rowCount);
    if (!c.rows.empty()) {
        EXPECT_EQ(dump.rows, c.rows);
    }
    EXPECT_EQ(result.altered, c.altered);
    // The original name is gone either way: the journal is removed when it was carried over
    // exactly, and renamed when it was not.
    EXPECT_FALSE(FileExists(journal));
    const std::string text = RecoveredText(recovered);
    EXPECT_NE(text.find(result.workbooks[0]), std::string::npos);
    if (c.altered == 0) {
        EXPECT_TRUE(result.keptAs.empty());
    } else {
        EXPECT_EQ(result.keptAs, folder_ / (kMondayName + ".kept.csv"));
        EXPECT_EQ(ReadWholeFile(result.keptAs), c.journal) << "kept as it was";
        // The leading space keeps a longer number from matching: for 2 altered rows, "12 行"
        // contains "2 行" but not " 2 行".
        EXPECT_NE(text.find(" " + std::to_string(c.altered) + " 行"), std::string::npos) << text;
        EXPECT_NE(text.find(result.keptAs), std::string::npos);
    }
    // A second run finds nothing, because the journal was removed or now has a kept name, which
    // recovery passes over.
    EXPECT_TRUE(RecoverJournals({folder_.path()}).empty()) << "recovered once, not at every start";
}

const std::string kU = "\xEF\xBF\xBD"; // U+FFFD

// The altered count is per row, not per byte: \xff\xfe becomes two replacement characters but
// counts once. A stray quote ends with its own line, so rows 1 and 3 count and rows 2 and 4 stay
// whole. A last row without a line end is recovered yet counted, as its text may be incomplete.
// 40000 characters are cut to 32767, the most an Excel cell holds. The random bytes are given an
// explicit length because they contain a null.
INSTANTIATE_TEST_SUITE_P(
    Journals, DamagedJournalRecovery,
    testing::Values(
        DamagedCase{"Intact", kHeaderLine + "1,a\r\n2,b\r\n", {kHeaderCells, {"n:1", "s:a"}, {"n:2", "s:b"}}, 3, 0},
        DamagedCase{"InvalidUtf8",
                    kHeaderLine + "1,\xff\xfe\r\n2,b\r\n",
                    {kHeaderCells, {"n:1", "s:" + kU + kU}, {"n:2", "s:b"}},
                    3,
                    1},
        DamagedCase{
            "RandomBytesAfterTheHeader", kHeaderLine + std::string("\x93\x00\xfe,\x01\"\r\n\x80", 10), {}, 3, 2},
        DamagedCase{"StrayQuotesDropNothingAfterThem",
                    kHeaderLine + "1,\"12V\r\n2,b\r\n3,c\"d\r\n4,e\r\n",
                    {kHeaderCells, {"n:1", "s:12V"}, {"n:2", "s:b"}, {"n:3", "s:c\"d"}, {"n:4", "s:e"}},
                    5,
                    2},
        DamagedCase{
            "LastRowCutShort", kHeaderLine + "1,a\r\n2,b", {kHeaderCells, {"n:1", "s:a"}, {"n:2", "s:b"}}, 3, 1},
        DamagedCase{"AFieldLongerThanACell",
                    kHeaderLine + "1," + std::string(40000, 'x') + "\r\n2,b\r\n",
                    {kHeaderCells, {"n:1", "s:" + std::string(32767, 'x')}, {"n:2", "s:b"}},
                    3,
                    1}),
    [](const testing::TestParamInfo<DamagedCase>& tested) { return std::string(tested.param.name); });

// Every log the program writes has a journal of its name: the window's time-stamped one, a labelled capacity
// test's, a watch's --output NAME (one module or several). Each is known by its header, not its name.
TEST_F(Recovery, EveryJournalIsRecoveredWhateverItsNameAndNoOtherCsvIsTaken) {
    // The reading has three fields under a header of ten, so a row shorter than the header still
    // has to be recovered.
    const std::string journal = "\xEF\xBB\xBF序号,时间,电流,电压,功率,温度,内阻,容量,能量,放电时间\r\n1,t,0.100A\r\n";
    const std::vector<std::string> names{kMondayName, "cellA_" + kMondayName, "run", "h_a1", "电池 1"};
    for (const std::string& name : names) {
        // Besides the time-stamped name there are a prefixed one, two plain ones and one with a
        // space and non-ASCII letters.
        WriteWholeFile(folder_ / (name + ".csv"), journal);
    }
    // Files that are not journals, some under a journal's name: a watch's lines, a data file, a user's CSV.
    const std::map<std::string, std::string> others{
        {kMondayName + "_2.csv", "time,address,current_a\n2026-01-05T09:07:03Z,1,0.1\n"},
        {kMondayName + ".data.csv", "time,elapsed_s,current_a,voltage_v\n"},
        {"notes.csv", "\xEF\xBB\xBF序号,备注\r\n1,x\r\n"},
        {"cut.csv", "\xEF\xBB\xBF"},
    };
    for (const auto& [name, text] : others) {
        WriteWholeFile(folder_ / name, text);
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        expected.push_back(folder_ / (name + ".xlsx"));
    }
    // The comparison below is exact, so recovery has to report the workbooks in the byte order of
    // their paths, not in the order the folder lists them.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(WorkbooksOf(RecoverJournals({folder_.path()})), expected);
    for (const std::string& name : names) {
        EXPECT_FALSE(FileExists(folder_ / (name + ".csv"))) << name;
        // The header and one reading.
        EXPECT_EQ(DumpXlsx(folder_ / (name + ".xlsx")).maxRow, 2) << name;
    }
    for (const auto& [name, text] : others) {
        EXPECT_EQ(ReadWholeFile(folder_ / name), text) << name << " is not a journal";
    }
}

// A byte order mark alone has no header to be known by. Under a time-stamped name such a file is
// removed, while cut.csv in the test above holds the same three bytes and stays.
TEST_F(Recovery, AJournalWithNothingInItIsRemoved) {
    WriteWholeFile(folder_ / (kMondayName + ".csv"), "\xEF\xBB\xBF");
    EXPECT_TRUE(RecoverJournals({folder_.path()}).empty());
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".csv")));
}

// More rows than a sheet holds: split over workbooks under free names, the header repeated.
TEST_F(Recovery, AJournalLongerThanASheetIsSplitOverWorkbooks) {
    // The header and kSheetRowLimit + 2 readings. The first workbook takes the header and readings
    // 1 to kSheetRowLimit - 1; the last three readings go to the second one under a repeated
    // header, which makes four rows there.
    const long total = kSheetRowLimit + 3; // with the header
    std::string text = kHeaderLine;
    for (long i = 1; i < total; ++i) {
        text += std::to_string(i) + ",t\r\n";
    }
    WriteWholeFile(folder_ / (kMondayName + ".csv"), text);
    // No workbook is called _2, but a CSV is. A name counts as taken when either file exists, so
    // the second part has to become _3.
    WriteWholeFile(folder_ / (kMondayName + "_2.csv"), "a journal of its own\r\n"); // its name is not free
    const std::vector<RecoveredJournal> recovered = RecoverJournals({folder_.path()});
    // Just the first result is examined, so the test does not depend on how the extra CSV is
    // treated.
    ASSERT_GE(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].workbooks,
              (std::vector<std::string>{folder_ / (kMondayName + ".xlsx"), folder_ / (kMondayName + "_3.xlsx")}));
    // Counts the journal's own rows; the header repeated in the second workbook is not added.
    EXPECT_EQ(recovered[0].rows, static_cast<std::size_t>(total));
    EXPECT_EQ(recovered[0].altered, 0u);
    ASSERT_EQ(recovered[0].workbooks.size(), 2u);
    EXPECT_EQ(CountWorkbookRows(recovered[0].workbooks[0]), kSheetRowLimit);
    const XlsxDump second = DumpXlsx(recovered[0].workbooks[1]);
    EXPECT_EQ(second.rows, (std::vector<std::vector<std::string>>{kHeaderCells,
                                                                  {"n:" + std::to_string(kSheetRowLimit), "s:t"},
                                                                  {"n:" + std::to_string(kSheetRowLimit + 1), "s:t"},
                                                                  {"n:" + std::to_string(kSheetRowLimit + 2), "s:t"}}));
    EXPECT_FALSE(FileExists(folder_ / (kMondayName + ".csv")));
}

// A journal beside a workbook of its name: done when that workbook holds all its rows (a save that finished
// and left its journal behind), else recovered under a free name without touching the workbook.
struct BesideCase {
    const char* name;
    int workbookRows; // readings in the workbook already there; -1: a file that is not a workbook
    // Whether the journal should yield a second workbook; if not, it is simply removed.
    bool recovered;
};

void PrintTo(const BesideCase& c, std::ostream* out) {
    *out << c.name;
}

class JournalBesideWorkbook : public testing::TestWithParam<BesideCase> {
protected:
    void SetUp() override { UseUtc(); }
    TempFolder folder_;
    TempFolder documents_;
};

// Puts a workbook in place, then a journal of three readings with the same base name, and checks
// which of the two outcomes follows. The existing workbook must keep its bytes in both.
TEST_P(JournalBesideWorkbook, IsDoneWhenTheWorkbookHoldsItsRowsElseRecoveredUnderAFreeName) {
    const BesideCase& c = GetParam();
    const std::string workbook = folder_ / (kMondayName + ".xlsx");
    const std::string journal = folder_ / (kMondayName + ".csv");
    // The header line and the given number of readings: journalOf(3) makes four rows.
    auto journalOf = [](int readings) {
        std::string text = kHeaderLine;
        for (int i = 1; i <= readings; ++i) {
            text += std::to_string(i) + ",t\r\n";
        }
        return text;
    };
    if (c.workbookRows < 0) {
        WriteWholeFile(workbook, "not a workbook");
    } else {
        // The workbook is made by recovering a shorter or equal journal, so it has the layout
        // recovery itself writes. That run also removes the journal, which frees the name for the
        // one written below.
        WriteWholeFile(journal, journalOf(c.workbookRows));
        ASSERT_EQ(WorkbooksOf(RecoverJournals({folder_.path()})), std::vector<std::string>{workbook});
    }
    const std::string before = ReadWholeFile(workbook);
    WriteWholeFile(journal, journalOf(3));

    // The journal has 4 rows. A workbook of 3 readings also has 4, so the journal is done; one of
    // 1 reading has 2, so the journal is recovered as _2. A file that is no workbook is handled
    // like the shorter one.
    const std::vector<RecoveredJournal> recovered = RecoverJournals({folder_.path(), documents_.path()});
    EXPECT_FALSE(FileExists(journal));
    EXPECT_EQ(ReadWholeFile(workbook), before) << "the workbook there is never touched";
    if (!c.recovered) {
        EXPECT_TRUE(recovered.empty()) << "no duplicate, nothing to tell";
        EXPECT_FALSE(FileExists(folder_ / (kMondayName + "_2.xlsx")));
        return;
    }
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].workbooks, std::vector<std::string>{folder_ / (kMondayName + "_2.xlsx")});
    EXPECT_TRUE(recovered[0].besideShorterWorkbook);
    EXPECT_NE(RecoveredText(recovered).find("同名工作簿已存在"), std::string::npos);
    // All three readings and the header are in the new workbook, not just the rows the old one
    // lacked.
    EXPECT_EQ(CountWorkbookRows(folder_ / (kMondayName + "_2.xlsx")), 4);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, JournalBesideWorkbook,
                         testing::Values(BesideCase{"HoldingEveryRow", 3, false},
                                         BesideCase{"HoldingFewerRows", 1, true}, BesideCase{"NotAWorkbook", -1, true}),
                         [](const testing::TestParamInfo<BesideCase>& tested) {
                             // GoogleTest appends this to the test's name, so the names must be
                             // unique in the suite and free of spaces and punctuation.
                             return std::string(tested.param.name);
                         });

} // namespace

#pragma once
// The measurement log: one workbook being filled, row by row, with a crash-safe journal beside it.
//
//   WorkbookLog log(ChooseAppFolder(exeDir, DocumentsFolder()));   // app_folder.h
//   log.RecoverJournals();                            // at start-up: unsaved logs of a crashed run
//   log.BeginLog(std::time(nullptr));                 // header written, LogRow() == 2
//   log.AppendLogRow(LogRowOf(reading), std::time(nullptr));   // one row per decoded reply; rolls over at 65535
//   log.TakeJournalNotice();                          // after each of those: tell the operator what changed
//   SaveResult r = log.SaveLog();                     // <folder>/<LogFileName>.xlsx appears here
//
// Every row is also appended to <folder>/<LogFileName>.csv and synced to disk, so a crash loses at most the
// row being written; RecoverJournals turns such a journal into its workbook at the next start. A row the disk
// refuses waits in memory and is written before the next one. A journal goes only once the workbook made from
// it has been read back whole. A save the folder refuses goes to the fallback folder, rebuilt from the journal.
// log_messages.h has the operator's texts for all of it.

#include "journal_recovery.h"
#include "log_messages.h"
#include "log_row.h"
#include "save_result.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

class CsvJournal;
class StagedWorkbook;

struct WorkbookLogOptions {
    std::string fallbackFolder; // where a refused workbook goes; empty: DocumentsFolder()
    bool syncEachRow = true;    // fdatasync the journal after every row; off only for benchmarks
};

class WorkbookLog {
public:
    explicit WorkbookLog(std::string appFolder, WorkbookLogOptions options = {});
    ~WorkbookLog(); // an open log is saved, never dropped
    WorkbookLog(const WorkbookLog&) = delete;
    WorkbookLog& operator=(const WorkbookLog&) = delete;

    // Starts a workbook named after `now`, or fileName when given (a name without folder or extension), with
    // "_2", "_3", ... when the name is taken, and writes its header; LogRow() becomes 2. A log still open is saved
    // first, and that save's result is returned. When no journal can be made the log still begins, its rows in
    // memory only, and TakeJournalNotice says so. A fileName that is not a plain name (IsPlainName) is a caller's
    // fault and throws std::invalid_argument.
    std::optional<SaveResult> BeginLog(std::time_t now, const std::string& fileName = {});
    // A name that stays inside the log folder: not empty, no folder separator or NUL, not "." or "..".
    static bool IsPlainName(const std::string& name);

    // Writes row LogRow() (running number, time of `now`, the texts) and advances LogRow(). When LogRow()
    // reaches 65535 the workbook is saved and a new one begun at `now`; the save's result is returned then.
    std::optional<SaveResult> AppendLogRow(const LogRowTexts& row, std::time_t now);

    // Writes <folder>/<LogFileName>.xlsx and closes the log (the journal is removed once the file is there).
    SaveResult SaveLog();

    // What changed in the journal since the last call: once when writes start failing (or no journal could be
    // made), once when they work again.
    JournalNotice TakeJournalNotice();

    bool IsOpen() const;
    int LogRow() const;                     // next row to fill; 2 right after the header
    const std::string& LogFileName() const; // without folder or extension
    std::string LogPath() const;            // <folder>/<LogFileName>.xlsx
    std::string JournalPath() const;        // empty when no journal could be made
    bool JournalOk() const;                 // true while every row is on disk in the journal
    const std::string& AppFolder() const { return appFolder_; }
    const std::string& FallbackFolder() const { return options_.fallbackFolder; }

    // Start-up repair in the log folder and the fallback folder (journal_recovery.h).
    std::vector<RecoveredJournal> RecoverJournals() const;

private:
    void CreateJournal();
    void WriteJournal();
    std::string JournalText() const;
    SaveResult SaveToFallback(SaveResult result, const std::string& journalText);
    void Close();

    std::string appFolder_;
    WorkbookLogOptions options_;
    std::unique_ptr<StagedWorkbook> staged_;
    std::unique_ptr<CsvJournal> journal_;
    std::string baseName_;  // the name from the time the log began; logFileName_ adds "_n" when it was taken
    std::string givenName_; // the caller's name for the log, empty for one named after the time
    int nameNumber_ = 1;
    std::string logFileName_;
    std::string unjournalled_;         // records the journal has not taken yet, in its own form
    std::size_t unjournalledRows_ = 0; // readings among them
    bool journalWorking_ = true;       // as last told
    JournalNotice notice_ = JournalNotice::None;
    int logRow_ = 0;
    bool open_ = false;
    std::time_t timeTextOf_ = 0;
    std::string timeText_;
    std::vector<std::string_view> fields_; // reused by every row
};

} // namespace loadpanel::log

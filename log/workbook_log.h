#pragma once
// The measurement log: one workbook being filled, row by row, with a crash-safe journal beside it.
//
//   WorkbookLog log(ChooseAppFolder(exeDir, DocumentsFolder()));   // app_folder.h
//   log.RecoverJournals();                            // at start-up: unsaved logs of a crashed run
//   log.BeginLog(std::time(nullptr));                 // header written, LogRow() == 2
//   log.AppendLogRow(LogRowOf(reading), std::time(nullptr));   // one row per decoded reply; rolls over at 65535
//   SaveResult r = log.SaveLog();                     // <folder>/<LogFileName>.xlsx appears here
//
// Every row is also appended to <folder>/<LogFileName>.csv and synced to disk, so a crash loses at most the
// row being written; RecoverJournals turns such a journal into its workbook at the next start. A save the
// folder refuses goes to the fallback folder, rebuilt from the journal, which is then kept until a save
// succeeds. log_messages.h has the operator's texts for both.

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
class XlsxSheet;

struct WorkbookLogOptions {
    std::string fallbackFolder; // where a refused workbook goes; empty: DocumentsFolder()
    std::string tmpFolder;      // where libxlsxwriter keeps its row file while filling; empty: the system temp
    bool syncEachRow = true;    // fdatasync the journal after every row; off only for benchmarks
};

class WorkbookLog {
public:
    explicit WorkbookLog(std::string appFolder, WorkbookLogOptions options = {});
    ~WorkbookLog(); // an open log is saved, never dropped
    WorkbookLog(const WorkbookLog&) = delete;
    WorkbookLog& operator=(const WorkbookLog&) = delete;

    // Starts a workbook named after `now` (with "_2", "_3", ... when the name is taken) and writes its header;
    // LogRow() becomes 2. A log still open is saved first, and that save's result is returned. A `baseName`
    // names the workbook instead of the time, here and at each rollover.
    std::optional<SaveResult> BeginLog(std::time_t now, const std::string& baseName = "");

    // Writes row LogRow() (running number, time of `now`, the texts) and advances LogRow(). When LogRow()
    // reaches 65535 the workbook is saved and a new one begun at `now`; the save's result is returned then.
    std::optional<SaveResult> AppendLogRow(const LogRowTexts& row, std::time_t now);

    // Writes <folder>/<LogFileName>.xlsx and closes the log (the journal is removed once the file is there).
    SaveResult SaveLog();

    bool IsOpen() const;
    int LogRow() const;                     // next row to fill; 2 right after the header
    const std::string& LogFileName() const; // without folder or extension
    std::string LogPath() const;            // <folder>/<LogFileName>.xlsx
    const std::string& JournalPath() const; // empty when no journal could be written
    bool JournalOk() const;                 // false once a journal write failed
    const std::string& AppFolder() const { return appFolder_; }
    const std::string& FallbackFolder() const { return options_.fallbackFolder; }

    // Start-up repair in the log folder and the fallback folder; returns the paths of the workbooks made.
    std::vector<std::string> RecoverJournals() const;

private:
    SaveResult SaveToFallback(SaveResult result);
    void Close();

    std::string appFolder_;
    WorkbookLogOptions options_;
    std::unique_ptr<XlsxSheet> sheet_;
    std::unique_ptr<CsvJournal> journal_;
    std::string logFileName_;
    std::string baseName_; // empty: workbooks are named after the time they begin
    std::string journalPath_;
    int logRow_ = 0;
    bool open_ = false;
    std::time_t timeTextOf_ = 0;
    std::string timeText_;
    std::vector<std::string_view> fields_; // reused by every row
};

} // namespace loadpanel::log

/*
 * Keeps one log at a time in two forms: a staged workbook and a CSV journal that is written with
 * every row. BeginLog picks a free name, opens both and writes the header; AppendLogRow adds to
 * both; SaveLog finishes the workbook and closes the log. If finishing fails, the workbook is
 * rebuilt from the journal's text, first in the log folder and then in the fallback folder.
 * Records that the journal has not taken wait in unjournalled_, so that buffer must not be cleared
 * before they are written or the log closes.
 */
#include "workbook_log.h"

#include "app_folder.h"
#include "csv_journal.h"
#include "csv_record.h"
#include "data_file.h"
#include "journal_workbook.h"
#include "log_format.h"
#include "own_files.h"
#include "staged_workbook.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace loadpanel::log {

namespace fs = std::filesystem;

namespace {

std::string InFolder(const std::string& folder, const std::string& file) {
    return (fs::path(folder) / file).string();
}

// The workbook, the journal and the data file share one base name, so a name is free only when
// none of the three is there.
bool NameTaken(const std::string& folder, const std::string& name) {
    return PathTaken(InFolder(folder, name + ".xlsx")) || PathTaken(InFolder(folder, name + ".csv")) ||
           PathTaken(DataFilePath(folder, name));
}

} // namespace

WorkbookLog::WorkbookLog(std::string appFolder, WorkbookLogOptions options)
    : appFolder_(std::move(appFolder)), options_(std::move(options)) {
    if (options_.fallbackFolder.empty()) {
        options_.fallbackFolder = DocumentsFolder();
    }
}

WorkbookLog::~WorkbookLog() {
    if (!IsOpen()) {
        return;
    }
    // An exception that left a destructor would end the program.
    try {
        SaveLog();
    } catch (...) {
        // The journal is still on disk; the next start recovers it.
    }
}

void WorkbookLog::CreateJournal() {
    const bool sync = options_.syncEachRow;
    CsvJournal::CreateError error = CsvJournal::CreateError::None;
    std::string message;
    // The search starts at the number used last, so a retry does not go back to 1. With "run.csv"
    // present, base name "run" gives "run_2".
    for (int n = nameNumber_;; ++n) {
        const std::string name = NumberedName(baseName_, n);
        if (NameTaken(appFolder_, name)) {
            continue;
        }
        journal_ = CsvJournal::Create(InFolder(appFolder_, name + ".csv"), sync, error, message);
        if (error == CsvJournal::CreateError::Refused) {
            // The log folder takes no files now; keep the rows safe where the refused workbook will go.
            std::error_code ignored;
            fs::create_directories(options_.fallbackFolder, ignored);
            if (NameTaken(options_.fallbackFolder, name)) {
                continue;
            }
            journal_ = CsvJournal::Create(InFolder(options_.fallbackFolder, name + ".csv"), sync, error, message);
        }
        // NameTaken here means the name was taken after the check above, so the next number is
        // tried. Every other outcome settles the name, even a refusal by both folders, since the
        // workbook needs a name without a journal too.
        if (error != CsvJournal::CreateError::NameTaken) {
            logFileName_ = name;
            nameNumber_ = n;
            return;
        }
    }
}

void WorkbookLog::WriteJournal() {
    if (!journal_) {
        CreateJournal(); // tried again with every reading
    }
    // The whole buffer goes in one call and is cleared only on success, so waiting rows are sent
    // before newer ones.
    const bool written = journal_ && journal_->Write(unjournalled_);
    if (written) {
        unjournalled_.clear();
        unjournalledRows_ = 0;
    }
    // A notice is made only when the outcome changes: three failed writes in a row give one
    // notice, not three.
    if (written != journalWorking_) {
        journalWorking_ = written;
        notice_ = written ? JournalNotice::WritesWorkAgain
                          : (journal_ ? JournalNotice::WritesFailing : JournalNotice::NotCreated);
    }
}

std::string WorkbookLog::JournalText() const {
    // The waiting rows are newer than those in the journal, so they come last.
    return (journal_ ? journal_->ReadAll() : std::string()) + unjournalled_;
}

bool WorkbookLog::IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<SaveResult> WorkbookLog::BeginLog(std::time_t now, const std::string& fileName) {
    if (!fileName.empty() && !IsPlainName(fileName)) {
        throw std::invalid_argument("BeginLog: a file name, not a path");
    }
    std::optional<SaveResult> previous;
    if (IsOpen()) {
        // The open log is saved first, because its name and row counter are overwritten below.
        previous = SaveLog();
    }
    givenName_ = fileName;
    baseName_ = fileName.empty() ? FormatLogFileName(now) : fileName;
    nameNumber_ = 1;
    CreateJournal();
    staged_ = StagedWorkbook::Create(appFolder_);
    open_ = true;
    // Row 1 is the header and data starts at row 2, so a reading's number is its row less 1.
    logRow_ = 1;
    const auto& header = LogHeader();
    if (staged_) {
        for (int column = 1; column <= kLogColumns; ++column) {
            staged_->Sheet().WriteString(logRow_, column, header[static_cast<std::size_t>(column - 1)]);
        }
    }
    // The header waits in the buffer like a row but is not counted in unjournalledRows_, which
    // counts readings only.
    AppendCsvRecord(unjournalled_, std::vector<std::string_view>(header.begin(), header.end()));
    WriteJournal();
    if (!journal_) {
        notice_ = JournalNotice::NotCreated; // told for every log that begins so, whatever was told before
    }
    logRow_ = 2;
    return previous;
}

std::optional<SaveResult> WorkbookLog::AppendLogRow(const LogRowTexts& row, std::time_t now) {
    if (!IsOpen()) {
        throw std::logic_error("AppendLogRow without an open log");
    }
    const int number = logRow_ - 1;
    const std::string numberText = std::to_string(number);
    if (now != timeTextOf_ || timeText_.empty()) {
        timeText_ = FormatLogTime(now); // polled twice a second, so a text often serves two rows
        timeTextOf_ = now;
    }
    const std::string& time = timeText_;
    if (staged_) {
        XlsxSheet& sheet = staged_->Sheet();
        sheet.WriteNumber(logRow_, 1, number);
        sheet.WriteString(logRow_, 2, time);
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            // Cell 0 goes to column 3 and cell 7 to column 10.
            sheet.WriteString(logRow_, static_cast<int>(i) + 3, row.cells[i]);
        }
    }
    // The journal record has the same ten fields in the same order as the sheet, as a workbook may
    // be rebuilt from it.
    fields_.assign({numberText, time});
    fields_.insert(fields_.end(), row.cells.begin(), row.cells.end());
    AppendCsvRecord(unjournalled_, fields_);
    ++unjournalledRows_;
    WriteJournal();
    ++logRow_;
    // After row 65534, which holds reading 65533, the counter reaches 65535 and the log rolls
    // over.
    if (logRow_ != kLogRowLimit) {
        return std::nullopt;
    }
    SaveResult full = SaveLog();
    // SaveLog has closed the log, so this call has no earlier result to return.
    BeginLog(now, givenName_); // a named log keeps its name through the rollover, as NAME_2
    return full;
}

SaveResult WorkbookLog::SaveLog() {
    if (!IsOpen()) {
        throw std::logic_error("SaveLog without an open log");
    }
    const std::string target = LogPath();
    const bool sync = options_.syncEachRow;
    std::string error = staged_ ? staged_->Finish(target, sync) : std::string("no workbook could be made there");
    staged_.reset();
    std::string journalText;
    if (!error.empty()) {
        // The sheet's temp file may have missed rows while the disk was full; the journal and memory hold them all.
        journalText = JournalText();
        // A successful rebuild clears the error and counts as a normal save; a failed one keeps
        // the first reason.
        if (WriteWorkbookFromJournal(journalText, target, sync).empty()) {
            error.clear();
        }
    }
    SaveResult result;
    if (error.empty()) {
        result.status = SaveStatus::Saved;
        result.path = target;
        // The journal goes only now that the workbook has its final name.
        if (journal_) {
            journal_->Remove();
        }
    } else {
        result.error = error;
        result = SaveToFallback(result, journalText);
    }
    // Must come last: SaveToFallback still needs the journal and the waiting rows.
    Close();
    return result;
}

SaveResult WorkbookLog::SaveToFallback(SaveResult result, const std::string& journalText) {
    result.status = SaveStatus::Failed;
    const std::string& folder = options_.fallbackFolder;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    std::string path;
    // The empty path forces a first pass. For log "run_2" it tries "run_2.xlsx", then
    // "run_2_2.xlsx".
    for (int n = 1; path.empty() || PathTaken(path); ++n) {
        path = InFolder(folder, NumberedName(logFileName_, n) + ".xlsx");
    }
    if (WriteWorkbookFromJournal(journalText, path, options_.syncEachRow).empty()) {
        // Read back whole: nothing may be recovered from the journal again. Where it cannot be removed (its folder
        // gone or read-only), recovery finds this workbook and removes the journal then.
        result.status = SaveStatus::SavedToFallback;
        result.path = path;
        if (journal_ && !journal_->Remove()) {
            result.journalPath = journal_->path();
        }
        return result;
    }
    // A last try to put the waiting rows on disk before the log closes.
    if (!unjournalled_.empty()) {
        // Must come before the path and the count are read: it may create a missing journal, and
        // success sets the count of lost rows to 0.
        WriteJournal();
    }
    result.journalPath = JournalPath();
    result.rowsLost = unjournalledRows_;
    return result;
}

void WorkbookLog::Close() {
    staged_.reset();
    journal_.reset();
    unjournalled_.clear();
    unjournalledRows_ = 0;
    open_ = false;
}

JournalNotice WorkbookLog::TakeJournalNotice() {
    const JournalNotice notice = notice_;
    // Taking the notice clears it, so it is told once; a newer one replaces a notice not yet
    // taken.
    notice_ = JournalNotice::None;
    return notice;
}

std::vector<RecoveredJournal> WorkbookLog::RecoverJournals() const {
    // Both folders are searched because CreateJournal may have put a journal in either.
    return log::RecoverJournals({appFolder_, options_.fallbackFolder});
}

bool WorkbookLog::IsOpen() const {
    return open_;
}
int WorkbookLog::LogRow() const {
    return logRow_;
}
const std::string& WorkbookLog::LogFileName() const {
    return logFileName_;
}
std::string WorkbookLog::LogPath() const {
    return InFolder(appFolder_, logFileName_ + ".xlsx");
}

std::string WorkbookLog::JournalPath() const {
    return journal_ ? journal_->path() : std::string();
}

bool WorkbookLog::JournalOk() const {
    // True only when a journal exists and nothing is waiting to be written to it.
    return journal_ && unjournalled_.empty();
}

} // namespace loadpanel::log

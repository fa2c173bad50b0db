#include "workbook_log.h"

#include "app_folder.h"
#include "csv_journal.h"
#include "data_file.h"
#include "fs_sync.h"
#include "journal_recovery.h"
#include "journal_workbook.h"
#include "log_format.h"
#include "xlsx_sheet.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace loadpanel::log {

namespace fs = std::filesystem;

namespace {

std::string InFolder(const std::string& folder, const std::string& file) {
    return (fs::path(folder) / file).string();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool NameTaken(const std::string& folder, const std::string& name) {
    return Exists(InFolder(folder, name + ".xlsx")) || Exists(InFolder(folder, name + ".csv")) ||
           Exists(DataFilePath(folder, name));
}

std::string Candidate(const std::string& base, int n) {
    return n == 1 ? base : base + "_" + std::to_string(n);
}

} // namespace

WorkbookLog::WorkbookLog(std::string appFolder, WorkbookLogOptions options)
    : appFolder_(std::move(appFolder)), options_(std::move(options)) {
    if (options_.fallbackFolder.empty()) {
        options_.fallbackFolder = DocumentsFolder();
    }
    if (options_.tmpFolder.empty()) {
        std::error_code ignored;
        options_.tmpFolder = fs::temp_directory_path(ignored).string();
    }
}

WorkbookLog::~WorkbookLog() {
    if (!IsOpen()) {
        return;
    }
    try {
        SaveLog();
    } catch (...) {
        // The journal is still on disk; the next start recovers it.
    }
}

std::optional<SaveResult> WorkbookLog::BeginLog(std::time_t now, const std::string& baseName) {
    std::optional<SaveResult> previous;
    if (IsOpen()) {
        previous = SaveLog();
    }
    baseName_ = baseName;
    const std::string base = baseName_.empty() ? FormatLogFileName(now) : baseName_;
    const bool sync = options_.syncEachRow;
    CsvJournal::CreateError error = CsvJournal::CreateError::None;
    std::string message;
    for (int n = 1;; ++n) {
        const std::string name = Candidate(base, n);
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
        if (error != CsvJournal::CreateError::NameTaken) {
            logFileName_ = name;
            break;
        }
    }
    journalPath_ = journal_ ? journal_->path() : std::string();
    sheet_ = XlsxSheet::Create(PartPath(LogPath()), options_.tmpFolder);
    open_ = true;
    logRow_ = 1;
    const auto& header = LogHeader();
    for (int column = 1; column <= kLogColumns; ++column) {
        if (sheet_) {
            sheet_->WriteString(logRow_, column, header[static_cast<std::size_t>(column - 1)]);
        }
    }
    if (journal_) {
        journal_->Append(std::vector<std::string_view>(header.begin(), header.end()));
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
    if (sheet_) {
        sheet_->WriteNumber(logRow_, 1, number);
        sheet_->WriteString(logRow_, 2, time);
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            sheet_->WriteString(logRow_, static_cast<int>(i) + 3, row.cells[i]);
        }
    }
    if (journal_) {
        fields_.assign({numberText, time});
        fields_.insert(fields_.end(), row.cells.begin(), row.cells.end());
        journal_->Append(fields_);
    }
    ++logRow_;
    if (logRow_ != kLogRowLimit) {
        return std::nullopt;
    }
    SaveResult full = SaveLog();
    BeginLog(now, baseName_);
    return full;
}

SaveResult WorkbookLog::SaveLog() {
    if (!IsOpen()) {
        throw std::logic_error("SaveLog without an open log");
    }
    const std::string target = LogPath();
    std::string error;
    if (sheet_) {
        error = sheet_->Close();
        sheet_.reset();
        error = error.empty() ? CommitFile(PartPath(target), target, options_.syncEachRow) : error;
        if (!error.empty()) {
            std::remove(PartPath(target).c_str());
        }
    } else if (journal_) {
        error = WriteWorkbookFromJournal(journal_->ReadAll(), target, options_.tmpFolder, options_.syncEachRow);
    } else {
        error = "no copy of the rows";
    }
    SaveResult result;
    if (error.empty()) {
        result.status = SaveStatus::Saved;
        result.path = target;
        if (journal_) {
            journal_->Remove();
        }
    } else {
        result.error = error;
        result = SaveToFallback(result);
    }
    Close();
    return result;
}

SaveResult WorkbookLog::SaveToFallback(SaveResult result) {
    result.status = SaveStatus::Failed;
    if (!journal_) {
        return result;
    }
    result.journalPath = journal_->path();
    result.complete = journal_->ok();
    const std::string& folder = options_.fallbackFolder;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    std::string path;
    for (int n = 1; path.empty() || Exists(path); ++n) {
        path = InFolder(folder, Candidate(logFileName_, n) + ".xlsx");
    }
    if (WriteWorkbookFromJournal(journal_->ReadAll(), path, options_.tmpFolder, options_.syncEachRow).empty()) {
        result.status = SaveStatus::SavedToFallback;
        result.path = path;
    }
    return result;
}

void WorkbookLog::Close() {
    sheet_.reset();
    journal_.reset();
    journalPath_.clear();
    open_ = false;
}

std::vector<std::string> WorkbookLog::RecoverJournals() const {
    std::vector<std::string> recovered = log::RecoverJournals(appFolder_);
    if (fs::path(options_.fallbackFolder) != fs::path(appFolder_)) {
        const std::vector<std::string> more = log::RecoverJournals(options_.fallbackFolder);
        recovered.insert(recovered.end(), more.begin(), more.end());
    }
    return recovered;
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

const std::string& WorkbookLog::JournalPath() const {
    return journalPath_;
}

bool WorkbookLog::JournalOk() const {
    return journal_ && journal_->ok();
}

} // namespace loadpanel::log
